// The duplicates screens: starting a scan and following its progress, then
// the groups with one copy kept per group, and sending the extras away.
import { api, picUrl, ROUTES } from './api.js';
import { appendHtml, byId, elementOf, hide, html, setHtml, showScreen, toast } from './dom.js';
import { confirmBox } from './confirm.js';
import { showDone } from './done.js';
import { kindIcon, num } from './format.js';
import { chosenPath, goHome, scanOptions } from './home.js';
import { date, sz, t, tHtml } from './lang.js';
import { isClosed } from './shell.js';
import { watchBatch } from './undo.js';

const PAGE = 150; // groups rendered per page
const POLL_MS = 300;
const RETRY_MS = 1500;
const SAMPLE_MS = 400; // replies closer than this leave the speed meter alone

let groups = [];
let groupById = new Map();
const keep = new Map(); // group id -> index of the copy to keep
let shown = 0;
let scanFiles = 0;
let scanSecs = 0;
let keepRule = 'old'; // lasts across scans while the page is open
let polling = 0; // each scan's poll loop carries its number; older loops stop
const rate = { has: false, t: 0, files: 0, bytes: 0, fps: 0, bps: 0 };

// ------------------------------------------------------------ scan and progress

async function startScan() {
  const path = chosenPath();
  if (!path) return;
  const { skipSystem, look } = scanOptions();
  try {
    await api(ROUTES.scanStart, { path, skipSystem, minSize: 0, look });
  } catch (e) {
    toast(e.message);
    return;
  }
  byId('scan-where').textContent = path;
  byId('scan-title').textContent = t('scan_t');
  byId('scan-bar').style.width = '3%';
  byId('scan-count').textContent = t('starting');
  hide(byId('btn-cancel'), false);
  Object.assign(rate, { has: false, t: 0, files: 0, bytes: 0, fps: 0, bps: 0 });
  showScreen('scan');
  poll(++polling);
}

// Smooths files and bytes per second over samples at least SAMPLE_MS apart.
function sampleRate(t, files, bytes) {
  const due = !rate.has || t - rate.t >= SAMPLE_MS;
  if (rate.has && due) {
    const dt = (t - rate.t) / 1000;
    const fps = (files - rate.files) / dt;
    const bps = (bytes - rate.bytes) / dt;
    rate.fps = rate.fps ? rate.fps / 2 + fps / 2 : fps;
    rate.bps = rate.bps ? rate.bps / 2 + bps / 2 : bps;
  }
  if (due) Object.assign(rate, { has: true, t, files, bytes });
}

async function poll(gen) {
  if (gen !== polling || isClosed()) return;
  let s;
  try {
    s = await api(ROUTES.scanStatus);
  } catch (e) {
    toast(e.message);
    setTimeout(() => poll(gen), RETRY_MS);
    return;
  }
  if (gen !== polling || isClosed()) return;
  const now = s.now || Date.now();
  const files = s.files || 0;
  sampleRate(now, files, s.hashedBytes || 0);
  const secs = t('secs', { n: Math.max(0, (now - (s.started || now)) / 1000).toFixed(0) });
  const bar = byId('scan-bar');
  switch (s.phase) {
    case 'listing':
      bar.style.width = Math.min(30, 3 + 5 * Math.log10(1 + files)) + '%';
      showCount(
        tHtml('scan_found', { n: num(files), s: sz(s.bytes) }),
        `${t('files_sec', { n: num(Math.max(0, Math.round(rate.fps))) })} · ${secs}`,
      );
      break;
    case 'hashing': {
      byId('scan-title').textContent = t('hash_t');
      const part = s.toHash ? (70 * (s.hashed || 0)) / s.toHash : 70;
      bar.style.width = (30 + part).toFixed(1) + '%';
      showCount(
        tHtml('scan_cmp', { n: num(files), d: num(s.hashed), t: num(s.toHash) }),
        `${t('scan_read', { s: sz(Math.max(0, rate.bps)) })} · ${secs}`,
      );
      break;
    }
    case 'pictures': {
      byId('scan-title').textContent = t('pic_t');
      const part = s.picTotal ? (40 * (s.picDone || 0)) / s.picTotal : 40;
      bar.style.width = (60 + part).toFixed(1) + '%';
      showCount(
        tHtml('scan_pics', { n: num(files), d: num(s.picDone), t: num(s.picTotal) }),
        `${picWays(s)} · ${secs}`,
      );
      break;
    }
    case 'done':
      scanFiles = files;
      scanSecs = Math.max(0, ((s.finished || 0) - (s.started || 0)) / 1000);
      showGroups(s);
      return;
    case 'cancelled':
      toast(t('scan_stopped'));
      goHome();
      return;
  }
  setTimeout(() => poll(gen), POLL_MS);
}

// How the pictures so far were read: the cheaper ways first.
function picWays(s) {
  const ways = [
    [s.picThumb, 'pw_thumb'],
    [s.picDc, 'pw_dc'],
    [s.picFull, 'pw_full'],
    [s.picFailed, 'pw_fail'],
  ].filter(([n]) => n > 0);
  if (!ways.length) return t('pic_way');
  return ways.map(([n, what]) => t(what, { n: num(n) })).join(' · ');
}

function showCount(first, second) {
  setHtml(byId('scan-count'), html`${first}<br>${second}`);
}

// ------------------------------------------------------------ groups

function defaultKeep(g) {
  if (g.look) return 0; // the server puts the best version of a picture first
  const f = g.files;
  const better =
    keepRule === 'short'
      ? (a, b) => a.path.length < b.path.length || (a.path.length === b.path.length && a.mtime < b.mtime)
      : (a, b) => a.mtime < b.mtime || (a.mtime === b.mtime && a.path.length < b.path.length);
  let best = 0;
  for (let i = 1; i < f.length; i++) if (better(f[i], f[best])) best = i;
  return best;
}

function showGroups(s) {
  groups = s.groups || [];
  groupById = new Map(groups.map((g) => [String(g.id), g]));
  keep.clear();
  for (const g of groups) keep.set(String(g.id), defaultKeep(g));
  byId('d-files').textContent = num(scanFiles);
  byId('d-groups').textContent = num(groups.length);
  byId('d-space').textContent = sz(s.wasted || 0);
  const took = scanSecs < 10 ? scanSecs.toFixed(1) : Math.round(scanSecs);
  byId('d-time').textContent = [scanSecs ? t('checked_in', { n: took }) : '', notChecked(s)].filter(Boolean).join(' ');
  byId('d-list').replaceChildren();
  shown = 0;
  if (!groups.length) emptyState(s.wasted || 0);
  renderMore();
  updateRecycle();
  showScreen('dupes');
}

// What the scan could not look at: files it could not read, folders it could
// not open. Said plainly, so "no duplicates" is never taken for more than it is.
function notChecked(s) {
  const parts = [];
  if (s.errors > 0) parts.push(t('nc_files', { n: num(s.errors) }));
  if (s.unreadable > 0) parts.push(t('nc_dirs', { n: num(s.unreadable) }));
  if (!parts.length) return '';
  const what = parts.length > 1 ? t('nc_both', { a: parts[0], b: parts[1] }) : parts[0];
  return t('not_checked', { what });
}

function emptyState(wasted) {
  byId('d-space').textContent = sz(wasted);
  setHtml(
    byId('d-list'),
    html`<div class="card empty"><div class="big">✨</div><h3>${t('none_h')}</h3><p class="muted">${t('none_t')}</p></div>`,
  );
}

function renderMore() {
  const end = Math.min(groups.length, shown + PAGE);
  appendHtml(byId('d-list'), groups.slice(shown, end).map(groupHtml));
  shown = end;
  hide(byId('d-more'), shown >= groups.length);
}

function groupHead(g, files) {
  if (g.look) {
    return html`<div class="ghead"><b>${t('same_pic')}</b><span class="muted">${t('versions', { n: files.length })}</span></div><div class="gnote muted">${t('look_note')}</div>`;
  }
  const first = files[0] || {};
  const title = html`<b>${kindIcon(first.kind)} <bdi>${first.name}</bdi></b>`;
  const count = t('copies_each', { n: files.length, s: sz(g.size) });
  return html`<div class="ghead">${title}<span class="muted">${count}</span></div>`;
}

function fileBody(g, f) {
  const name = html`<span class="fname"><bdi>${f.name}</bdi></span>`;
  const dir = html`<bdi>${f.dir}</bdi>`;
  if (!g.look) return html`<span class="fmain">${name}<span class="fdir">${dir} · ${date(f.mtime)}</span></span>`;
  const thumb = html`<span class="thumb" aria-hidden="true"><img loading="lazy" alt="" src="${picUrl(f.path)}"></span>`;
  const dims = html`<b class="fdim"><bdi>${f.w}×${f.h}</bdi> · ${sz(f.size)}</b>`;
  return html`${thumb}<span class="fmain">${name}${dims}<span class="fdir">${dir}</span></span>`;
}

function groupHtml(g) {
  const k = keep.get(String(g.id));
  const files = g.files || [];
  const rows = files.map((f, i) => {
    const kept = i === k;
    const tag = kept
      ? html`<span class="tag tkeep">${t('keep_tag')}</span>`
      : html`<span class="tag trec">${t('rec_tag')}</span>`;
    return html`<div class="frow${kept ? ' keep' : ''}" tabindex="0" data-i="${i}">${fileBody(g, f)}<button class="show" type="button">${t('show')}</button>${tag}</div>`;
  });
  return html`<div class="card group${g.look ? ' look' : ''}" data-id="${g.id}">${groupHead(g, files)}${rows}</div>`;
}

function setRule(rule) {
  keepRule = rule;
  byId('rule-old').classList.toggle('on', rule === 'old');
  byId('rule-short').classList.toggle('on', rule === 'short');
  for (const g of groups) keep.set(String(g.id), defaultKeep(g));
  const before = shown;
  byId('d-list').replaceChildren();
  shown = 0;
  if (!groups.length) emptyState(0);
  do renderMore();
  while (shown < before && shown < groups.length);
  updateRecycle();
}

// Every copy but the kept one, group by group in list order.
function removalList() {
  const out = [];
  for (const g of groups) {
    const k = keep.get(String(g.id));
    (g.files || []).forEach((f, i) => {
      if (i !== k) out.push(f);
    });
  }
  return out;
}

const totalSize = (files) => files.reduce((a, f) => a + (Number(f.size) || 0), 0);

function updateRecycle() {
  const list = removalList();
  const b = byId('btn-recycle');
  b.disabled = !list.length;
  b.textContent = list.length ? t('rec_btn', { n: num(list.length), s: sz(totalSize(list)) }) : t('rec_none');
}

function groupOf(row) {
  const card = row.closest('.group');
  return card ? groupById.get(card.dataset.id) : undefined;
}

// Makes the row its group's keep choice and redraws only that group.
function keepRow(row) {
  const g = groupOf(row);
  if (!g) return;
  const i = Number(row.dataset.i);
  keep.set(String(g.id), i);
  const fresh = elementOf(groupHtml(g));
  row.closest('.group').replaceWith(fresh);
  const again = fresh.querySelector(`.frow[data-i="${i}"]`);
  if (again && document.activeElement === document.body) again.focus({ preventScroll: true });
  updateRecycle();
}

function onListClick(e) {
  const row = e.target.closest('.frow');
  if (!row) return;
  if (e.target.closest('.show')) {
    const f = groupOf(row)?.files[Number(row.dataset.i)];
    if (f) api(ROUTES.reveal, { path: f.path }).catch(() => {});
    return;
  }
  keepRow(row);
}

function onListKey(e) {
  const row = e.target.classList?.contains('frow') ? e.target : null;
  if (row && (e.key === 'Enter' || e.key === ' ')) {
    e.preventDefault();
    keepRow(row);
  }
}

// ------------------------------------------------------------ removal

async function doRecycle() {
  const list = removalList();
  if (!list.length) return;
  const ok = await confirmBox(
    t('rec_h', { n: num(list.length) }),
    t('rec_t', { s: sz(totalSize(list)) }),
    list.map((f) => f.path),
    t('rec_ok'),
  );
  if (!ok) return;
  const b = byId('btn-recycle');
  b.disabled = true;
  b.textContent = t('rec_busy');
  let r;
  // A large removal takes a while: the button counts the files as they go.
  const stop = watchBatch((st) => {
    b.textContent = 'Moving to Recycle Bin… ' + num(st.done) + ' of ' + num(st.total);
  });
  try {
    r = await api(ROUTES.recycle, { paths: list.map((f) => f.path) });
  } catch (e) {
    toast(e.message);
    updateRecycle();
    return;
  } finally {
    stop();
  }
  const moved = (r.recycled || []).length;
  if (!moved) {
    showDone({
      big: t('rec_nothing'),
      text: t('rec_nothing_t'),
      failed: r.failed,
      undo: false,
      nothingDone: true,
    });
    return;
  }
  let text = t('rec_done', { n: num(moved) });
  if (r.parked) text += ' ' + t('rec_parked', { n: num(r.parked) });
  showDone({ big: t('freed', { s: sz(r.freed || 0) }), text, failed: r.failed, undo: (r.recycled || []).length > 0 });
}

// ------------------------------------------------------------ wiring

export function startDupes() {
  byId('btn-dupes').addEventListener('click', startScan);
  byId('btn-cancel').addEventListener('click', () => api(ROUTES.scanCancel).catch(() => {}));
  byId('rule-old').addEventListener('click', () => setRule('old'));
  byId('rule-short').addEventListener('click', () => setRule('short'));
  byId('d-more').addEventListener('click', renderMore);
  byId('btn-recycle').addEventListener('click', doRecycle);
  const dl = byId('d-list');
  dl.addEventListener('click', onListClick);
  dl.addEventListener('keydown', onListKey);
  // A preview that cannot be served leaves the placeholder behind the image.
  dl.addEventListener(
    'error',
    (e) => {
      if (e.target.tagName === 'IMG') e.target.remove();
    },
    true,
  );
}
