// The Screenshots cleaner: screenshots older than a chosen age, oldest
// first, all ticked at first, sent to the Trash on confirmation.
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
  removeSelected,
  row,
  selectAllButton,
  selectedSize,
  setGo,
  setSelectAllLabel,
  showBusy,
  showView,
  store,
  sz,
  t,
  toggleAll,
} from './shell.js';

const DAY_MS = 24 * 3600 * 1000;
const ROWS = 300;
const AGES = [
  [7, 'd7'],
  [30, 'd30'],
  [90, 'd90'],
  [365, 'd365'],
];
const DEFAULT_DAYS = 30;

function storedDays() {
  const d = parseInt(load(KEYS.scDays), 10);
  return Number.isFinite(d) && d >= 0 ? d : DEFAULT_DAYS;
}

function second(x, now) {
  const days = Math.max(0, Math.floor((now - x.mtime) / DAY_MS));
  return html`${fmtDate(x.mtime)} · ${t('days_n', { n: days })}`;
}

function render(s, bytes) {
  const ages = AGES.map(
    ([d, key]) =>
      html`<button class="${s.days === d ? 'on' : ''}" type="button" data-act="days" data-days="${d}">${t(key)}</button>`,
  );
  const found = s.items.length ? t('sc_found', { n: num(s.items.length), s: sz(bytes) }) : t('sc_none');
  const now = Date.now();
  const list = s.items.length
    ? html`<div class="v12-bar">${selectAllButton()}</div>
        <div id="v12-list">${s.view.slice(0, ROWS).map((x, i) => row(x, i, second(x, now)))}</div>`
    : '';
  showView(html`<div class="card v12-sum">
      <h1 class="h">📸 ${t('sc')}</h1>
      <div class="v12-bar">
        <span>${t('days_h')}</span>
        <div class="seg" role="group">${ages}</div>
      </div>
      <p class="lead" id="v12-found">${found}</p>
      <p class="v12-note">${t('sc_note')}</p>
    </div>
    ${list}${bottomButton()}`);
  s.refresh();
}

function refresh(s) {
  const n = s.sel.size;
  if (!s.items.length) setGo(t('sc_none'), false);
  else if (!n) setGo(t('tick'), false);
  else setGo(t('to_trash', { n, s: sz(selectedSize()) }), true);
  setSelectAllLabel();
}

function act(s, name, el) {
  if (name === 'days') {
    const d = Number(el.dataset.days);
    store(KEYS.scDays, d);
    return open({ days: d });
  }
  if (name === 'all') return toggleAll();
  if (name === 'go') return removeSelected();
}

async function open(options = {}) {
  const days = Number.isFinite(options.days) ? options.days : storedDays();
  showBusy(t('loading'));
  let r;
  try {
    r = await api(ROUTES.screens, { days });
  } catch (e) {
    return fail(e);
  }
  const items = (Array.isArray(r.items) ? r.items : []).sort((a, b) => a.mtime - b.mtime);
  const s = newTool('sc', { items, view: items, days, sel: new Set(items.map((x) => x.path)) });
  s.refresh = () => refresh(s);
  s.act = (name, el) => act(s, name, el);
  render(s, r.bytes);
}

registerTool('sc', open);
