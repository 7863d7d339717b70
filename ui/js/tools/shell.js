// The frame the tool views share: the tools block on the home screen, the
// tools screen, list rows with their selection, and how the tools take part
// in the page's confirm, done and Undo flow. A view registers itself with
// registerTool(kind, open) and is opened only once registered; the shell
// knows no view.
import { ROUTES } from '../api.js';
import { confirmBox } from '../confirm.js';
import { byId, elementOf, focusHeading, html, setHtml, toast } from '../dom.js';
import { showDone } from '../done.js';
import { num } from '../format.js';
import { currentLang, date, load, onWords, setLang, store, sz, t } from '../lang.js';
import { sendBatch } from '../undo.js';
import { LANGS } from './words.js';

// The page's language and formats, which the views take from here.
export { currentLang, load, num, store, sz, t };
export const fmtDate = date;

export const KEYS = Object.freeze({ lang: 'halvo.tl', scDays: 'halvo.scDays', dlAuto: 'halvo.dlAuto' });

// The tools' part in the shared flow: their dialog lists names, not paths,
// and at most 300 of them; their done card counts failures in their own
// words, shows fewer, and undoes without asking again.
const TOOL_CONFIRM = Object.freeze({ maxRows: 300, more: (n) => '… +' + n, paths: false });
const TOOL_DONE = Object.freeze({ failHead: 'failed', maxFailures: 6, askUndo: false });
const OPEN_FROM_QUERY_MS = 900;
const AUTO_DOWNLOADS_MS = 1500;

const TILES = [
  { kind: 'wa', icon: '💬' },
  { kind: 'sc', icon: '📸' },
  { kind: 'dl', icon: '⬇️' },
  { kind: 'ext', icon: '💽' },
];
const LANG_LABEL = { en: 'EN', yi: 'ייִדיש', he: 'עברית' };
const CAT_ICON = {
  video: '🎬',
  voice: '🎤',
  images: '🖼️',
  image: '🖼️',
  docs: '📄',
  audio: '🎵',
  gifs: '🎞️',
  stickers: '🙂',
  other: '📦',
};

// ------------------------------------------------------------ formats

export function catIcon(cat) {
  return Object.hasOwn(CAT_ICON, cat) ? CAT_ICON[cat] : '📄';
}

// ------------------------------------------------------------ tool state

const tools = new Map(); // kind -> open(options)

// The current tool view: kind, items, view (rows in display order; a
// checkbox's data-i indexes it), sel (a set of paths) and refresh (redraws
// the bottom button); views add their own fields.
export const tool = { kind: '', items: [], view: [], sel: new Set(), refresh() {}, act() {} };

// Makes the record of a newly opened view.
export function newTool(kind, fields) {
  for (const k of Object.keys(tool)) delete tool[k];
  Object.assign(tool, { kind, items: [], view: [], sel: new Set(), refresh() {}, act() {} }, fields);
  return tool;
}

export function registerTool(kind, open) {
  tools.set(kind, open);
}

export function openTool(kind, options) {
  const open = tools.get(kind);
  if (open) open(options || {});
}

// ------------------------------------------------------------ screens

export function goHome() {
  byId('brand').click();
}

// A failure in a tool view: back home with the sentence.
export function fail(e) {
  goHome();
  toast(e && e.message ? e.message : String(e));
}

// The attributes that tell a view's controls apart, so that a control keeps
// the focus when its view is drawn anew (a category chip, "Show more").
const CONTROL_KEYS = ['data-i', 'data-cat', 'data-sort', 'data-days', 'data-path', 'data-act'];

function controlSelector(el) {
  if (!el || el === document.body) return null;
  if (el.id) return '#' + CSS.escape(el.id);
  const key = CONTROL_KEYS.find((k) => el.hasAttribute(k));
  return key ? `[${key}="${CSS.escape(el.getAttribute(key))}"]` : null;
}

// Replaces the tools screen with a back button and the view, and shows it.
// A new view puts focus on its heading; the same view drawn again keeps it
// on the control that was used.
export function showView(view) {
  const screen = byId('screen-v12');
  const again = screen.classList.contains('active') && screen.contains(document.activeElement);
  const sel = again ? controlSelector(document.activeElement) : null;
  setHtml(screen, html`<button class="back v12-back" type="button" data-act="home">${t('back')}</button>${view}`);
  for (const s of document.querySelectorAll('#app > .screen')) s.classList.toggle('active', s === screen);
  window.scrollTo(0, 0);
  const same = sel && screen.querySelector(sel);
  if (same) same.focus({ preventScroll: true });
  else focusHeading();
}

// The busy view; its count line, bar and stop slot are v12-pc, v12-pb, v12-pstop.
export function showBusy(title) {
  showView(html`<div class="card center v12-busy">
    <div class="ring" aria-hidden="true"></div>
    <h1 id="v12-pt" class="h">${title}</h1>
    <div id="v12-pc" class="muted count"></div>
    <div class="bar"><div id="v12-pb"></div></div>
    <div id="v12-pstop"></div>
  </div>`);
}

// ------------------------------------------------------------ confirm and done

// Asks; resolves true for OK, false for Cancel. Lines are plain text.
export function ask({ title, text, lines = [], ok }) {
  return confirmBox({ title, text, lines, ok, ...TOOL_CONFIRM });
}

// The done card after a tool's batch: `big` says what happened, `text` more
// (by default that Undo puts it back); `action` is a button of the tool's.
export function showDoneView({ big, text = t('done_t'), failed, undo, action }) {
  showDone({ big, text, failed, undo, action, ...TOOL_DONE });
}

// ------------------------------------------------------------ rows and selection

// One list row: checkbox, category icon (or the one given), name, the tool's
// second line, size.
export function row(item, i, second, icon) {
  const on = tool.sel.has(item.path);
  return html`<label class="v12-row">
    <input class="v12-ck" type="checkbox" data-i="${i}" ${on ? html`checked` : ''} />
    <span class="v12-ic" aria-hidden="true">${icon || catIcon(item.cat)}</span>
    <span class="v12-main"><span class="v12-name"><bdi>${item.name}</bdi></span><small>${second}</small></span>
    <span class="v12-size">${sz(item.size)}</span>
  </label>`;
}

export function selectedItems() {
  return tool.items.filter((x) => tool.sel.has(x.path));
}

export function selectedSize() {
  return selectedItems().reduce((a, x) => a + (Number(x.size) || 0), 0);
}

// The bottom bar's primary button.
export function bottomButton() {
  return html`<div class="bottom"><button id="v12-go" class="primary" type="button" data-act="go"></button></div>`;
}

// The select-all button of a view; its label follows the selection.
export function selectAllButton() {
  return html`<button id="v12-all" class="ghost small" type="button" data-act="all">${t('sel_all')}</button>`;
}

export function setSelectAllLabel() {
  const b = byId('v12-all');
  if (b) b.textContent = allSelected() ? t('sel_none') : t('sel_all');
}

// Sets the bottom button's label and whether it can be pressed.
export function setGo(label, enabled) {
  const b = byId('v12-go');
  if (!b) return;
  b.textContent = label;
  b.disabled = !enabled;
}

// True when every row of the view is selected.
export function allSelected() {
  return tool.view.length > 0 && tool.view.every((x) => tool.sel.has(x.path));
}

// Selects every row of the view, or clears them all when all were selected.
export function toggleAll() {
  const clear = allSelected();
  for (const x of tool.view) {
    if (clear) tool.sel.delete(x.path);
    else tool.sel.add(x.path);
  }
  for (const ck of document.querySelectorAll('#screen-v12 .v12-ck')) ck.checked = !clear;
  tool.refresh();
}

// ------------------------------------------------------------ removal

// Sends the selection to the Recycle Bin after asking.
export async function removeSelected() {
  const chosen = selectedItems();
  if (!chosen.length) return;
  const yes = await ask({
    title: t('c_trash_h', { n: chosen.length }),
    text: t('c_trash_t', { s: sz(selectedSize()) }),
    lines: chosen.map((x) => x.name + ' · ' + sz(x.size)),
  });
  if (!yes) return;
  showBusy(t('loading'));
  try {
    const r = await sendBatch(ROUTES.toolRecycle, { paths: chosen.map((x) => x.path) }, showProgress);
    const moved = (r.recycled || []).length;
    const n = num(moved);
    // Undo only when this batch moved something: else it would revert an earlier one.
    showDoneView({ big: t('done_trash', { n, s: sz(r.freed) }), failed: r.failed, undo: moved > 0 });
  } catch (e) {
    fail(e);
  }
}

// A long removal counts its files in the busy view.
function showProgress(st) {
  const c = byId('v12-pc');
  const b = byId('v12-pb');
  if (!c || !b || !st.total) return;
  c.textContent = num(st.done) + ' / ' + num(st.total);
  b.style.width = Math.min(100, (100 * st.done) / st.total) + '%';
}

// ------------------------------------------------------------ the tools block

// A title that may wrap after a maqaf as it may after a hyphen, so that a
// Yiddish compound ("WhatsApp־רייניקער") stays inside its tile.
function breakable(text) {
  return text.split('\u05be').map((part, i) => (i ? html`\u05be<wbr />${part}` : part));
}

function renderBlock() {
  const langs = LANGS.map(
    (l) =>
      html`<button class="v12-lang${l === currentLang() ? ' on' : ''}" type="button" data-lang="${l}" lang="${l}">
        ${LANG_LABEL[l]}
      </button>`,
  );
  const tiles = TILES.map(
    ({ kind, icon }) =>
      html`<button class="v12-tile v12-${kind}" type="button" data-tool="${kind}">
        <span class="v12-ti" aria-hidden="true">${icon}</span><b>${breakable(t(kind))}</b><small>${t(kind + '_s')}</small>
      </button>`,
  );
  setHtml(
    byId('v12-home'),
    html`<div class="v12-head"><h2>✨ ${t('new_h')}</h2><div class="v12-langs">${langs}</div></div>
      <div class="v12-tiles">${tiles}</div>`,
  );
}

function onClick(e) {
  const el = e.target.closest('[data-lang], [data-tool], [data-act]');
  if (!el) return;
  if (el.dataset.lang) return setLang(el.dataset.lang);
  if (el.dataset.tool) return openTool(el.dataset.tool);
  if (!el.closest('#screen-v12')) return;
  const act = el.dataset.act;
  if (act === 'home') goHome();
  else tool.act(act, el);
}

function onChange(e) {
  const ck = e.target.closest('#screen-v12 .v12-ck');
  if (!ck) return;
  const item = tool.view[Number(ck.dataset.i)];
  if (!item) return;
  if (ck.checked) tool.sel.add(item.path);
  else tool.sel.delete(item.path);
  tool.refresh();
}

function build() {
  const homeScreen = byId('screen-home');
  const block = elementOf(html`<section id="v12-home" class="card v12-home"></section>`);
  const heading = homeScreen.querySelector('.title');
  if (heading) homeScreen.insertBefore(block, heading);
  else homeScreen.append(block);

  const screen = elementOf(html`<section id="screen-v12" class="screen"></section>`);
  byId('app').insertBefore(screen, byId('app').querySelector('.ver'));
}

// Builds the block and the screen, then opens the tool the address asks
// for, or the Downloads sort when it is to run at every start.
export function startTools(param) {
  build();
  renderBlock();
  onWords(renderBlock);
  document.addEventListener('click', onClick);
  document.addEventListener('change', onChange);
  const asked = param('v12');
  if (TILES.some((x) => x.kind === asked)) {
    setTimeout(() => openTool(asked), OPEN_FROM_QUERY_MS);
  } else if (load(KEYS.dlAuto) === '1') {
    setTimeout(() => {
      if (byId('screen-home').classList.contains('active')) openTool('dl', { auto: true });
    }, AUTO_DOWNLOADS_MS);
  }
}
