// The organize screens: the source and destination, the preview grouped by
// kind (music by singer) with switches, the confirmation of every move, and
// the progress of the moves up to the done screen.
import { api, ROUTES } from './api.js';
import { byId, hide, html, pathHtml, setHtml, showScreen, toast } from './dom.js';
import { confirmBox } from './confirm.js';
import { showDone } from './done.js';
import { kindIcon, num } from './format.js';
import { chosenPath, scanOptions } from './home.js';
import { iso, sz, t, tHtml } from './lang.js';
import { openPicker } from './picker.js';
import { isClosed } from './shell.js';

const KINDS = ['Pictures', 'Videos', 'Music', 'Documents', 'Other'];
const ROWS_PER_KIND = 200;
const POLL_MS = 300;
const RETRY_MS = 1000;

let destination = '';
let moves = []; // the last preview's moves, in the order received
let off = new Set(); // ids of the moves switched off
let polling = 0; // each batch's poll loop carries its number; older loops stop
const speed = { has: false, now: 0, bytes: 0, bps: 0 };

function enter() {
  destination = chosenPath();
  setHtml(byId('o-src'), pathHtml(destination));
  setHtml(byId('o-dest'), pathHtml(destination));
  showScreen('orgsetup');
}

function changeDest() {
  openPicker(t('dest_pick'), destination, (p) => {
    destination = p;
    setHtml(byId('o-dest'), pathHtml(p));
  });
}

async function preview() {
  const b = byId('btn-preview');
  b.disabled = true;
  b.textContent = t('prev_busy');
  try {
    const r = await api(ROUTES.orgPreview, {
      source: chosenPath(),
      dest: destination,
      subfolders: byId('opt-sub').checked,
      skipSystem: scanOptions().skipSystem,
    });
    moves = r.moves || [];
    off = new Set(moves.filter((m) => m.kind === 'Other').map((m) => m.id));
    render();
    showScreen('orgprev');
  } catch (e) {
    toast(e.message);
  } finally {
    b.disabled = false;
    b.textContent = t('preview_btn');
  }
}

// ------------------------------------------------------------ preview

function byKind() {
  const out = new Map(KINDS.map((k) => [k, []]));
  for (const m of moves) if (out.has(m.kind)) out.get(m.kind).push(m);
  return out;
}

// The target as seen from the destination, when it lies there.
function shownTarget(to) {
  if (!destination || !to.startsWith(destination)) return to;
  let rest = to.slice(destination.length);
  if (rest.startsWith('/') || rest.startsWith('\\')) rest = rest.slice(1);
  return rest;
}

function stats(kinds) {
  const singers = new Set(kinds.get('Music').map((m) => m.singer));
  const folders = KINDS.filter((k) => kinds.get(k).length).length;
  setHtml(
    byId('o-stats'),
    html`<div><b>${num(moves.length)}</b><small>${t('o_files')}</small></div><div><b>${num(singers.size)}</b><small>${t('o_singers')}</small></div><div><b class="grad">${num(folders)}</b><small>${t('o_folders')}</small></div>`,
  );
}

function rowHtml(m) {
  const box = html`<input type="checkbox" data-id="${m.id}"${off.has(m.id) ? '' : html` checked`} />`;
  const from = tHtml('from', { p: m.from }, { p: 'path' });
  const to = tHtml('to', { p: shownTarget(m.to) }, { p: 'path' });
  const main = html`<span class="fmain"><span class="fname"><bdi>${m.name}</bdi></span><span class="fdir">${from}</span><span class="fdir">${to}</span></span>`;
  return html`<label class="frow orow">${box}${main}<span class="osize">${sz(m.size)}</span></label>`;
}

function kindHtml(kind, list) {
  const total = list.reduce((a, m) => a + (Number(m.size) || 0), 0);
  const on = list.every((m) => !off.has(m.id));
  const name = t('k_' + kind);
  const sw = html`<input class="sw" type="checkbox" role="switch" data-kind="${kind}" aria-label="${name}"${on ? html` checked` : ''} />`;
  const count = t('kind_n', { n: num(list.length), s: sz(total) });
  const head = html`<div class="ghead ohead"><span><b>${kindIcon(kind)} ${name}</b><span class="muted"> · ${count}</span></span>${sw}</div>`;
  const rows = [];
  let singer = null;
  for (const m of list.slice(0, ROWS_PER_KIND)) {
    if (kind === 'Music' && m.singer !== singer) rows.push(html`<div class="osinger">🎤 <bdi>${m.singer}</bdi></div>`);
    singer = m.singer;
    rows.push(rowHtml(m));
  }
  const more = list.length - ROWS_PER_KIND;
  const tail =
    more > 0
      ? html`<div class="gnote muted omore">${t('kind_more', { n: num(more), kind: name.toLowerCase() })}</div>`
      : '';
  return html`<div class="card group okind" data-kind="${kind}">${head}${rows}${tail}</div>`;
}

function render() {
  const kinds = byKind();
  stats(kinds);
  const list = byId('o-list');
  if (!moves.length) {
    setHtml(
      list,
      html`<div class="card empty"><div class="big">✨</div><h3>${t('neat_h')}</h3><p class="muted">${t('neat_t')}</p></div>`,
    );
  } else {
    setHtml(
      list,
      KINDS.filter((k) => kinds.get(k).length).map((k) => kindHtml(k, kinds.get(k))),
    );
  }
  updateMove();
}

const chosen = () => moves.filter((m) => !off.has(m.id));

function updateMove() {
  const n = chosen().length;
  const b = byId('btn-move');
  b.disabled = !n;
  b.textContent = n ? t('move_btn', { n: num(n) }) : t('move_none');
}

function onListChange(e) {
  const t = e.target;
  if (t.dataset.kind) {
    for (const m of moves) {
      if (m.kind !== t.dataset.kind) continue;
      if (t.checked) off.delete(m.id);
      else off.add(m.id);
    }
    render();
    return;
  }
  if (t.dataset.id) {
    const id = Number(t.dataset.id);
    if (t.checked) off.delete(id);
    else off.add(id);
    updateMove();
  }
}

// ------------------------------------------------------------ moving

async function move() {
  const list = chosen();
  if (!list.length) return;
  const ok = await confirmBox({
    title: t('move_h', { n: num(list.length) }),
    text: t('move_t', { d: iso(destination) }),
    lines: list.map((m) => ({ text: m.from, to: m.to })),
    ok: t('move_ok'),
  });
  if (!ok) return;
  try {
    await api(ROUTES.orgApply, { ids: list.map((m) => m.id) });
  } catch (e) {
    toast(e.message);
    return;
  }
  byId('scan-title').textContent = t('moving_t');
  byId('scan-where').textContent = destination;
  hide(byId('btn-cancel'), true);
  byId('scan-bar').style.width = '0%';
  byId('scan-count').textContent = '';
  Object.assign(speed, { has: false, now: 0, bytes: 0, bps: 0 });
  showScreen('scan');
  poll(++polling);
}

function sampleSpeed(s) {
  if (speed.has && s.now > speed.now) {
    const bps = (s.copyBytes - speed.bytes) / ((s.now - speed.now) / 1000);
    speed.bps = speed.bps ? speed.bps / 2 + bps / 2 : bps;
  }
  Object.assign(speed, { has: true, now: s.now, bytes: s.copyBytes });
}

function progress(s) {
  let part = 1;
  if (s.copyTotal > 0) part = s.copyBytes / s.copyTotal;
  else if (s.total > 0) part = s.done / s.total;
  byId('scan-bar').style.width = Math.min(100, part * 100).toFixed(1) + '%';
  const files = tHtml('o_count', { d: num(s.done), n: num(s.total) }, { d: 'b' });
  const copy =
    s.copyTotal > 0
      ? html`<br>${t('o_copy', { d: sz(s.copyBytes), t: sz(s.copyTotal), s: sz(Math.max(0, speed.bps)) })}`
      : '';
  setHtml(byId('scan-count'), html`${files}${copy}`);
}

function finish(s) {
  const secs = (s.now - s.started) / 1000;
  const shown = secs < 10 ? secs.toFixed(1) : String(Math.round(secs));
  showDone({
    big: t('sorted', { n: num(s.moved) }),
    text: t('sorted_t', { secs: shown, d: iso(destination) }),
    failed: s.failed,
    undo: s.moved > 0,
    nothingDone: !s.moved,
  });
  api(ROUTES.reveal, { path: destination }).catch(() => {});
}

async function poll(gen) {
  if (gen !== polling || isClosed()) return;
  let s;
  try {
    s = await api(ROUTES.orgStatus);
  } catch {
    setTimeout(() => poll(gen), RETRY_MS);
    return;
  }
  if (gen !== polling || isClosed()) return;
  sampleSpeed(s);
  progress(s);
  if (s.finished) {
    finish(s);
    return;
  }
  setTimeout(() => poll(gen), POLL_MS);
}

// ------------------------------------------------------------ wiring

export function startOrganize() {
  byId('btn-org').addEventListener('click', enter);
  byId('btn-dest').addEventListener('click', changeDest);
  byId('btn-preview').addEventListener('click', preview);
  byId('o-back').addEventListener('click', () => showScreen('orgsetup'));
  byId('o-list').addEventListener('change', onListChange);
  byId('btn-move').addEventListener('click', move);
}
