// Sort Downloads: the loose files of Downloads grouped by the folder they
// will go to, all ticked at first, moved on confirmation, with Undo. In
// automatic mode (at start) it shows itself only when there is something to
// sort, and stays silent on errors.
import { api, ROUTES } from '../api.js';
import { html } from '../dom.js';
import {
  KEYS,
  bottomButton,
  fail,
  fmtDate,
  load,
  newTool,
  num,
  registerTool,
  row,
  selectedItems,
  setGo,
  showBusy,
  showDoneView,
  showView,
  ask,
  store,
  t,
} from './shell.js';

const CATS = ['Pictures', 'Videos', 'Documents', 'Music', 'Apps', 'Other'];
const CAT_ICON = { Pictures: '🖼️', Videos: '🎬', Documents: '📄', Music: '🎵', Apps: '📲', Other: '📦' };

function icon(cat) {
  return Object.hasOwn(CAT_ICON, cat) ? CAT_ICON[cat] : '📦';
}

// The rows in display order: one group per category, in the fixed order.
function grouped(items) {
  return CATS.flatMap((c) => items.filter((x) => x.cat === c));
}

function render(s) {
  const groups = [];
  let i = 0;
  for (const cat of CATS) {
    const rows = s.view.filter((x) => x.cat === cat);
    if (!rows.length) continue;
    groups.push(html`<div class="v12-group">
      <h2 class="h3">
        <span aria-hidden="true">${icon(cat)}</span>${t('k_' + cat)}
        <small>${t('arrow')} 📁 <bdi>Downloads/${cat}</bdi> · ${num(rows.length)}</small>
      </h2>
      ${rows.map((x) => row(x, i++, fmtDate(x.mtime), icon(cat)))}
    </div>`);
  }
  const banner = s.auto ? html`<div class="card v12-banner">⬇️ ${t('dl_auto_banner')}</div>` : '';
  const auto = load(KEYS.dlAuto) === '1';
  showView(html`${banner}
    <div class="card v12-sum">
      <h1 class="h">⬇️ ${t('dl')}</h1>
      <p class="v12-note">${t('dl_note')}</p>
      <label class="v12-opt"
        ><span class="opttxt"><b>${t('dl_auto')}</b><small>${t('dl_auto_s')}</small></span
        ><input id="v12-auto" class="sw" type="checkbox" role="switch" data-act="auto" ${auto ? html`checked` : ''}
      /></label>
    </div>
    ${s.view.length ? groups : emptyNote(s)} ${bottomButton()}`);
  s.refresh();
}

// With nothing listed, either the folder is sorted or its files are too new
// to be touched yet; the second must not be called sorted.
function emptyNote(s) {
  if (s.young > 0) return html`<p class="card v12-empty">⏳ ${t('dl_young', { n: num(s.young) })}</p>`;
  return html`<p class="card v12-empty">✨ ${t('dl_none')}</p>`;
}

function refresh(s) {
  const n = s.sel.size;
  const none = !s.items.length && s.young > 0 ? t('dl_none_yet') : t('dl_none');
  setGo(n ? t('dl_btn', { n }) : none, n > 0);
}

async function sort() {
  const chosen = selectedItems();
  if (!chosen.length) return;
  const yes = await ask({
    title: t('dl_c_h', { n: chosen.length }),
    text: t('dl_c_t'),
    lines: chosen.map((x) => x.name + ' ' + t('arrow') + ' 📁 ' + t('k_' + x.cat)),
  });
  if (!yes) return;
  showBusy(t('loading'));
  try {
    const r = await api(ROUTES.dlApply, { paths: chosen.map((x) => x.path) });
    const moved = r.moved || 0;
    showDoneView({ big: t('done_moved', { n: moved }), failed: r.failed, undo: moved > 0 });
  } catch (e) {
    fail(e);
  }
}

function act(s, name, el) {
  if (name === 'auto') return store(KEYS.dlAuto, el.checked ? '1' : '0');
  if (name === 'go') return sort();
}

async function open(options = {}) {
  const auto = Boolean(options.auto);
  if (!auto) showBusy(t('loading'));
  let r;
  try {
    r = await api(ROUTES.dlPreview);
  } catch (e) {
    if (!auto) fail(e);
    return;
  }
  const items = Array.isArray(r.items) ? r.items : [];
  if (auto && !items.length) return;
  const young = Number(r.young) || 0;
  const s = newTool('dl', { items, view: grouped(items), auto, young, sel: new Set(items.map((x) => x.path)) });
  s.refresh = () => refresh(s);
  s.act = (name, el) => act(s, name, el);
  render(s);
}

registerTool('dl', open);
