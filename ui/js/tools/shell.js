// The frame the tool views share: the tools block on the home screen, the
// tools screen and dialog, the language, list rows with their selection, the
// removal and done flows. A view registers itself with registerTool(kind,
// open) and is opened only once registered; the shell knows no view.
import { api } from '../api.js';
import { byId, elementOf, focusHeading, hide, html, setHtml, toast } from '../dom.js';
import { closeDialog as closeModal, onDialogClose, openDialog } from '../dialog.js';
import { currentLang, date, load, onWords, setLang, store, sz, t } from '../lang.js';
import { runUndo, watchBatch } from '../undo.js';
import { LANGS } from './words.js';

// The page's language and formats, which the views take from here.
export { currentLang, load, store, sz, t };
export const fmtDate = date;

export const V12 = Object.freeze({
  whatsapp: '/api/v12/whatsapp',
  screens: '/api/v12/screens',
  dlPreview: '/api/v12/downloads/preview',
  dlApply: '/api/v12/downloads/apply',
  recycle: '/api/v12/recycle',
  drives: '/api/v12/drives',
  backupPlan: '/api/v12/backup/plan',
  backupStart: '/api/v12/backup/start',
  backupStatus: '/api/v12/backup/status',
  backupCancel: '/api/v12/backup/cancel',
  undo: '/api/undo',
  reveal: '/api/reveal',
});

export const KEYS = Object.freeze({ lang: 'halvo.tl', scDays: 'halvo.scDays', dlAuto: 'halvo.dlAuto' });

const DIALOG_MAX_LINES = 300;
const FAILURES_SHOWN = 6;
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

const numFmt = new Intl.NumberFormat('en-US', { maximumFractionDigits: 0 });

export function num(n) {
  return numFmt.format(Number(n) || 0);
}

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

// ------------------------------------------------------------ dialog

let answer = null;
let yes = false; // how the open dialog is being closed

function closeDialog(ok) {
  yes = ok;
  closeModal(byId('v12-modal'));
}

// Asks; resolves true for OK, false for Cancel. Lines are plain text.
export function ask({ title, text, lines = [], ok }) {
  byId('v12-mt').textContent = title;
  byId('v12-mx').textContent = text || '';
  const list = byId('v12-ml');
  const rows = lines.slice(0, DIALOG_MAX_LINES).map((l) => html`<div>${l}</div>`);
  if (lines.length > DIALOG_MAX_LINES) rows.push(html`<div class="more">… +${lines.length - DIALOG_MAX_LINES}</div>`);
  setHtml(list, rows);
  list.scrollTop = 0;
  hide(list, !lines.length);
  byId('v12-mok').textContent = ok || t('confirm');
  byId('v12-mno').textContent = t('cancel');
  closeDialog(false);
  yes = false;
  openDialog(byId('v12-modal'), byId('v12-mno'));
  return new Promise((resolve) => {
    answer = resolve;
  });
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

// ------------------------------------------------------------ removal and done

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
  const stop = watchBatch(showProgress);
  try {
    const r = await api(V12.recycle, { paths: chosen.map((x) => x.path) });
    const moved = (r.recycled || []).length;
    const n = num(moved);
    // Undo only when this batch moved something: else it would revert an earlier one.
    showDoneView({ big: t('done_trash', { n, s: sz(r.freed) }), failed: r.failed, undo: moved > 0 });
  } catch (e) {
    fail(e);
  } finally {
    stop();
  }
}

// A long removal or undo counts its files in the busy view.
function showProgress(st) {
  const c = byId('v12-pc');
  const b = byId('v12-pb');
  if (!c || !b || !st.total) return;
  c.textContent = num(st.done) + ' / ' + num(st.total);
  b.style.width = Math.min(100, (100 * st.done) / st.total) + '%';
}

// The failure box: how many, and the first few with their reason.
export function failureBox(failed) {
  const f = Array.isArray(failed) ? failed : [];
  if (!f.length) return '';
  const lines = f.slice(0, FAILURES_SHOWN).map((x) => html`<br /><bdi dir="ltr">${x.path} — ${x.error}</bdi>`);
  return html`<div class="warn v12-fail">${t('failed', { n: f.length })}${lines}</div>`;
}

export function showDoneView({ big, failed, undo }) {
  showView(html`<div class="card center done v12-done">
    <div class="check" aria-hidden="true">✓</div>
    <h1 class="big">${big}</h1>
    <p class="lead">${t('done_t')}</p>
    ${failureBox(failed)} ${undo ? html`<button class="ghost" type="button" data-act="undo">${t('undo')}</button>` : ''}
    <button class="primary" type="button" data-act="home">${t('done')}</button>
  </div>`);
}

// The busy view replaces the button, so it cannot be pressed twice.
async function undoLast() {
  showBusy(t('loading'));
  try {
    const r = await runUndo({}, showProgress);
    goHome();
    if (r) toast(t('undone', { n: num(r.restored || 0) }));
  } catch (e) {
    fail(e);
  }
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
  else if (act === 'undo') undoLast();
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

  document.body.append(
    elementOf(html`<dialog id="v12-modal" class="modal hidden" aria-labelledby="v12-mt" aria-describedby="v12-mx">
      <div class="sheet">
        <h2 id="v12-mt" class="h3"></h2>
        <p id="v12-mx" class="muted"></p>
        <div id="v12-ml" class="mono" tabindex="0" role="region" aria-labelledby="v12-mt"></div>
        <div class="mbtns">
          <button id="v12-mno" class="ghost" type="button"></button>
          <button id="v12-mok" class="primary" type="button"></button>
        </div>
      </div>
    </dialog>`),
  );
  onDialogClose(byId('v12-modal'), () => {
    const a = answer;
    answer = null;
    if (a) a(yes);
  });
  byId('v12-mok').addEventListener('click', () => closeDialog(true));
  byId('v12-mno').addEventListener('click', () => closeDialog(false));
}

// Builds the block, the screen and the dialog, then opens the tool the
// address asks for, or the Downloads sort when it is to run at every start.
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
