// The WhatsApp cleaner: WhatsApp's media by category, biggest or oldest
// first, forwarded copies tagged, and the ticked ones sent to the Trash.
import { api, ROUTES } from '../api.js';
import { html } from '../dom.js';
import {
  catIcon,
  fail,
  fmtDate,
  newTool,
  num,
  registerTool,
  removeSelected,
  row,
  selectAllButton,
  selectedSize,
  setGo,
  setSelectAllLabel,
  showBusy,
  showView,
  sz,
  t,
  toggleAll,
  bottomButton,
} from './shell.js';

const FIRST_ROWS = 150;
const MORE_ROWS = 300;

function total(items) {
  return items.reduce((a, x) => a + (Number(x.size) || 0), 0);
}

function viewOf(s) {
  const v = s.items.filter((x) => (s.cat === 'all' || x.cat === s.cat) && (!s.onlyDup || x.dup));
  if (s.sort === 'age') v.sort((a, b) => a.mtime - b.mtime);
  else v.sort((a, b) => b.size - a.size);
  return v;
}

function summary(s) {
  const dups = s.items.filter((x) => x.dup);
  return html`<div class="card v12-sum">
    <h1 class="h">💬 ${t('wa')}</h1>
    <div class="stats">
      <div><b>${num(s.items.length)}</b><small>${t('files', { n: s.items.length })}</small></div>
      <div><b class="grad">${sz(total(s.items))}</b><small>WhatsApp</small></div>
      <div><b>${num(dups.length)}</b><small>${t('copy')} · <span class="nobr">${sz(total(dups))}</span></small></div>
    </div>
    ${s.none ? html`<p class="v12-empty">${t('wa_none')}</p>` : ''}
  </div>`;
}

function chips(s) {
  const cats = Object.entries(s.cats || {}).sort((a, b) => (b[1].bytes || 0) - (a[1].bytes || 0));
  const chip = (cat, label) =>
    html`<button class="chip${s.cat === cat ? ' on' : ''}" type="button" data-act="cat" data-cat="${cat}">
      ${label}
    </button>`;
  return html`<div class="v12-chips">
    ${chip('all', html`${t('all')} · ${sz(total(s.items))}`)}
    ${cats.map(([cat, c]) => chip(cat, html`${catIcon(cat)} ${t('c_' + cat)} · ${sz(c.bytes)}`))}
  </div>`;
}

function controls(s) {
  const seg = (key, label) =>
    html`<button class="${s.sort === key ? 'on' : ''}" type="button" data-act="sort" data-sort="${key}">
      ${t(label)}
    </button>`;
  return html`<div class="v12-bar">
      <div class="seg" role="group">${seg('size', 'by_size')}${seg('age', 'by_age')}</div>
      ${selectAllButton()}
    </div>
    <label class="v12-opt"
      ><span>${t('only_dup')}</span
      ><input class="sw" type="checkbox" role="switch" data-act="dup" ${s.onlyDup ? html`checked` : ''}
    /></label>
    <p class="v12-note">${t('wa_note')}</p>`;
}

function second(x) {
  const tags = [
    x.dup ? html`<span class="v12-tag copy">${t('copy')}</span>` : '',
    x.sent ? html`<span class="v12-tag sent">${t('sent')}</span>` : '',
  ];
  return html`${t('c_' + x.cat)} · ${fmtDate(x.mtime)}${tags}`;
}

function render(s, keepScroll) {
  const y = window.scrollY;
  s.view = viewOf(s);
  const rows = s.view.slice(0, s.limit).map((x, i) => row(x, i, second(x)));
  const more =
    s.view.length > s.limit ? html`<button class="ghost" type="button" data-act="more">${t('more')}</button>` : '';
  showView(html`${summary(s)}${chips(s)}${controls(s)}<div id="v12-list">${rows}</div>${more}${bottomButton()}`);
  if (keepScroll) window.scrollTo(0, y);
  s.refresh();
}

function refresh(s) {
  const n = s.sel.size;
  setGo(n ? t('to_trash', { n, s: sz(selectedSize()) }) : t('tick'), n > 0);
  setSelectAllLabel();
}

function act(s, name, el) {
  switch (name) {
    case 'cat':
      s.cat = el.dataset.cat;
      s.limit = FIRST_ROWS;
      return render(s);
    case 'sort':
      s.sort = el.dataset.sort;
      return render(s, true);
    case 'dup':
      s.onlyDup = el.checked;
      if (s.onlyDup) for (const x of s.items) if (x.dup) s.sel.add(x.path);
      return render(s, true);
    case 'more':
      s.limit += MORE_ROWS;
      return render(s, true);
    case 'all':
      return toggleAll();
    case 'go':
      return removeSelected();
  }
}

async function open() {
  showBusy(t('loading'));
  let r;
  try {
    r = await api(ROUTES.whatsapp);
  } catch (e) {
    return fail(e);
  }
  const s = newTool('wa', {
    items: Array.isArray(r.items) ? r.items : [],
    cats: r.cats || {},
    cat: 'all',
    sort: 'size',
    onlyDup: false,
    limit: FIRST_ROWS,
    none: !(r.roots || []).length,
  });
  s.refresh = () => refresh(s);
  s.act = (name, el) => act(s, name, el);
  render(s);
}

registerTool('wa', open);
