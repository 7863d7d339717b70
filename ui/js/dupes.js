// The duplicates screens: starting a scan and following its progress, then
// the groups with one copy kept per group, and sending the extras away.
import { api, picUrl, ROUTES } from './api.js';
import { appendHtml, byId, elementOf, hide, html, pathHtml, setHtml, showScreen, toast } from './dom.js';
import { confirmBox } from './confirm.js';
import { showDone } from './done.js';
import { kindIcon, num } from './format.js';
import { chosenPath, goHome, scanOptions } from './home.js';
import { date, sz, t, tHtml } from './lang.js';
import { isClosed } from './shell.js';
import { watchBatch } from './undo.js';

const PAGE = 150; // groups rendered per page
// The final status reply carries the first groups only; the rest come in
// pages while the user looks at those (one reply of 100,000 sets took the
// browser seconds to read).
const FIRST = 2 * PAGE;
const CHUNK = 2000; // small enough that reading one never holds up a click
const POLL_MS = 300;
const RETRY_MS = 1500;
const SAMPLE_MS = 400; // replies closer than this leave the speed meter alone

let groups = [];
let groupById = new Map();
// Each group carries the user's choice in `g.pick`: k, the index of the copy
// to keep; also, the indices of look-alike versions kept as well (or null);
// skip, true when the user leaves the whole set alone. Held on the group
// itself because a rule switch walks 100,000 of them.
let shown = 0;
let total = 0; // the scan's number of groups; `groups` holds those loaded so far
let loadGen = 0; // each scan's background load carries its number; older loads stop
let moreAsked = false; // "Show more" was pressed before its groups arrived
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
  loadGen++; // the last results' pages stop loading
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
    s = await api(ROUTES.scanStatus, { limit: FIRST });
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
      loadGen++;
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

const shorter = (a, b) => a.path.length < b.path.length || (a.path.length === b.path.length && a.mtime < b.mtime);
const older = (a, b) => a.mtime < b.mtime || (a.mtime === b.mtime && a.path.length < b.path.length);

function defaultKeep(g) {
  if (g.look) return 0; // the server puts the best version of a picture first
  const f = g.files;
  const better = keepRule === 'short' ? shorter : older;
  let best = 0;
  for (let i = 1; i < f.length; i++) if (better(f[i], f[best])) best = i;
  return best;
}

// Whether the file at index i of the group stays where it is: the group's
// keep choice, a look-alike version kept as well, or any file of a set the
// user leaves alone.
function isKept(g, i) {
  const p = g.pick;
  return p.skip || p.k === i || (p.also !== null && p.also.has(i));
}

function addGroups(more) {
  for (const g of more) {
    groups.push(g);
    if (!Array.isArray(g.files)) g.files = [];
    groupById.set(String(g.id), g);
    g.pick = { k: defaultKeep(g), also: null, skip: false };
  }
}

function showGroups(s) {
  groups = [];
  groupById = new Map();
  addGroups(s.groups || []);
  total = Math.max(groups.length, Number(s.groupCount) || 0);
  moreAsked = false;
  byId('d-files').textContent = num(scanFiles);
  byId('d-groups').textContent = num(total);
  byId('d-space').textContent = sz(s.wasted || 0);
  const took = scanSecs < 10 ? scanSecs.toFixed(1) : Math.round(scanSecs);
  byId('d-time').textContent = [scanSecs ? t('checked_in', { n: took }) : '', notChecked(s)].filter(Boolean).join(' ');
  byId('d-list').replaceChildren();
  shown = 0;
  if (!groups.length) emptyState(s.wasted || 0);
  renderMore();
  updateRecycle();
  showScreen('dupes');
  if (groups.length < total) loadRest(++loadGen, s.started);
}

// Fetches the groups that the final status reply left out, page by page,
// then lets the user remove. A newer scan (from another tab) ends it.
async function loadRest(gen, started) {
  while (groups.length < total) {
    let r;
    try {
      r = await api(ROUTES.scanGroups, { from: groups.length, count: CHUNK });
    } catch (e) {
      if (gen !== loadGen) return;
      toast(e.message);
      goHome();
      return;
    }
    if (gen !== loadGen) return;
    if (r.started !== started) {
      toast(t('newer_scan'));
      goHome();
      return;
    }
    const more = r.groups || [];
    if (!more.length) total = groups.length; // the results shrank meanwhile
    addGroups(more);
    if (moreAsked) {
      moreAsked = false;
      renderMore();
    }
  }
  hide(byId('d-more'), shown >= total);
  updateRecycle();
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
  if (end === shown && shown < total) moreAsked = true; // drawn when they arrive
  appendHtml(byId('d-list'), groups.slice(shown, end).map(groupHtml));
  shown = end;
  hide(byId('d-more'), shown >= total);
}

function groupHead(g, files) {
  const hid = 'g' + g.id;
  if (g.look) {
    return html`<div class="ghead"><h2 id="${hid}"><b>${t('same_pic')}</b></h2><span class="muted">${t('versions', { n: files.length })}</span></div><div class="gnote muted">${t('look_note')}</div>`;
  }
  const first = files[0] || {};
  const title = html`<h2 id="${hid}"><b>${kindIcon(first.kind)} <bdi>${first.name}</bdi></b></h2>`;
  const count = t('copies_each', { n: files.length, s: sz(g.size) });
  return html`<div class="ghead">${title}<span class="muted">${count}</span></div>`;
}

function fileBody(g, f) {
  const name = html`<span class="fname"><bdi>${f.name}</bdi></span>`;
  const dir = html`<bdi>${pathHtml(f.dir)}</bdi>`;
  if (!g.look) return html`<span class="fmain">${name}<span class="fdir">${dir} · ${date(f.mtime)}</span></span>`;
  const thumb = html`<span class="thumb" aria-hidden="true"><img loading="lazy" alt="" src="${picUrl(f.path)}"></span>`;
  const dims = html`<b class="fdim"><bdi>${f.w}×${f.h}</bdi> · ${sz(f.size)}</b>`;
  return html`${thumb}<span class="fmain">${name}${dims}<span class="fdir">${dir}</span></span>`;
}

const pressed = (on) => (on ? 'true' : 'false');

function tagHtml(kept) {
  return kept
    ? html`<span class="tag tkeep">${t('keep_tag')}</span>`
    : html`<span class="tag trec">${t('rec_tag')}</span>`;
}

// A set is a group of a list of files. A row's main part is a button that
// makes it the copy to keep (pressed while it is); a look-alike version that
// is not the choice can be kept as well with one more button.
function groupHtml(g) {
  const k = g.pick.k;
  const files = g.files;
  const rows = files.map((f, i) => {
    const kept = isKept(g, i);
    const pick = html`<button class="fpick" type="button" aria-pressed="${pressed(i === k)}">${fileBody(g, f)}</button>`;
    const too =
      g.look && i !== k
        ? html`<button class="gbtn ktoo" type="button" aria-pressed="${pressed(g.pick.also?.has(i))}">${t('keep_too')}</button>`
        : '';
    return html`<div class="frow${kept ? ' keep' : ''}" role="listitem" data-i="${i}">${pick}<button class="show" type="button">${t('show')}</button>${too}${tagHtml(kept)}</div>`;
  });
  const skip = g.pick.skip;
  const foot = html`<div class="gfoot"><button class="gbtn gskip" type="button" aria-pressed="${pressed(skip)}">${t('keep_all')}</button></div>`;
  return html`<div class="card group${g.look ? ' look' : ''}${skip ? ' skip' : ''}" data-id="${g.id}" role="group" aria-labelledby="g${g.id}">${groupHead(g, files)}<div role="list">${rows}</div>${foot}</div>`;
}

// Brings a drawn group's rows up to date with its keep choice, in place:
// much cheaper than drawing it anew when a rule switch touches hundreds.
// Only rows whose state changed are written: a rule switch leaves most sets
// as they were, and every write makes the browser lay the list out again.
function paintKeep(card, g) {
  const k = g.pick.k;
  for (const row of card.querySelectorAll('.frow')) {
    const i = Number(row.dataset.i);
    const kept = isKept(g, i);
    const pick = row.querySelector('.fpick');
    const on = pressed(i === k);
    if (pick.getAttribute('aria-pressed') !== on) pick.setAttribute('aria-pressed', on);
    if (row.classList.contains('keep') === kept) continue;
    row.classList.toggle('keep', kept);
    const tag = row.querySelector('.tag');
    tag.className = kept ? 'tag tkeep' : 'tag trec';
    tag.textContent = kept ? t('keep_tag') : t('rec_tag');
  }
}

function setRule(rule) {
  keepRule = rule;
  for (const [id, on] of [
    ['rule-old', rule === 'old'],
    ['rule-short', rule === 'short'],
  ]) {
    byId(id).classList.toggle('on', on);
    byId(id).setAttribute('aria-pressed', pressed(on));
  }
  // Choices made by clicking give way to the rule; sets left alone and
  // look-alike versions kept as well stay so (the rule never decides them).
  for (const g of groups) g.pick.k = defaultKeep(g);
  if (!groups.length) emptyState(0);
  for (const card of byId('d-list').querySelectorAll('.group')) {
    const g = groupById.get(card.dataset.id);
    if (g) paintKeep(card, g);
  }
  updateRecycle();
}

// Every copy that is not kept, group by group in list order.
function removalList() {
  const out = [];
  for (const g of groups) {
    if (g.pick.skip) continue;
    const files = g.files;
    for (let i = 0; i < files.length; i++) if (!isKept(g, i)) out.push(files[i]);
  }
  return out;
}

// Every copy that stays, group by group in list order.
function keptList() {
  const out = [];
  for (const g of groups) {
    const files = g.files;
    for (let i = 0; i < files.length; i++) if (isKept(g, i)) out.push(files[i]);
  }
  return out;
}

const totalSize = (files) => files.reduce((a, f) => a + (Number(f.size) || 0), 0);

function updateRecycle() {
  const b = byId('btn-recycle');
  if (groups.length < total) {
    // The count would be wrong until every set is here.
    b.disabled = true;
    b.textContent = t('counting');
    return;
  }
  // Counted without building the list: this runs on every click.
  let n = 0;
  let bytes = 0;
  for (const g of groups) {
    if (g.pick.skip) continue;
    const files = g.files;
    for (let i = 0; i < files.length; i++) {
      if (isKept(g, i)) continue;
      n++;
      bytes += Number(files[i].size) || 0;
    }
  }
  b.disabled = !n;
  b.textContent = n ? t('rec_btn', { n: num(n), s: sz(bytes) }) : t('rec_none');
}

function groupOf(el) {
  const card = el.closest('.group');
  return card ? groupById.get(card.dataset.id) : undefined;
}

// Draws one group anew after a choice in it, keeping the focus on the same
// control of the same row.
function redrawGroup(card, g) {
  const had = card.contains(document.activeElement) ? document.activeElement : null;
  const fresh = elementOf(groupHtml(g));
  card.replaceWith(fresh);
  if (had) {
    const row = had.closest('.frow');
    const cls = had.classList[0];
    const sel = row ? `.frow[data-i="${row.dataset.i}"] .${cls}` : `.${cls}`;
    (fresh.querySelector(sel) || fresh.querySelector(`.frow[data-i="${row?.dataset.i}"] .fpick`))?.focus({
      preventScroll: true,
    });
  }
  updateRecycle();
}

function onListClick(e) {
  const card = e.target.closest('.group');
  const g = card && groupOf(card);
  if (!g) return;
  const p = g.pick;
  if (e.target.closest('.gskip')) {
    p.skip = !p.skip;
    redrawGroup(card, g);
    return;
  }
  const row = e.target.closest('.frow');
  if (!row) return;
  const i = Number(row.dataset.i);
  if (e.target.closest('.show')) {
    const f = g.files[i];
    if (f) api(ROUTES.reveal, { path: f.path }).catch(() => {});
    return;
  }
  if (e.target.closest('.ktoo')) {
    p.also ??= new Set();
    if (p.also.has(i)) p.also.delete(i);
    else p.also.add(i);
    redrawGroup(card, g);
    return;
  }
  // Choosing the copy to keep also ends "keep all": the user now says which one.
  p.k = i;
  p.also?.delete(i);
  p.skip = false;
  redrawGroup(card, g);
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
    keptList().map((f) => f.path),
  );
  if (!ok) return;
  const b = byId('btn-recycle');
  b.disabled = true;
  b.textContent = t('rec_busy');
  let r;
  // A large removal takes a while: the button counts the files as they go.
  const stop = watchBatch((st) => {
    b.textContent = t('rec_busy') + ' ' + t('of_n', { d: num(st.done), n: num(st.total) });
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
  // A preview that cannot be served leaves the placeholder behind the image.
  dl.addEventListener(
    'error',
    (e) => {
      if (e.target.tagName === 'IMG') e.target.remove();
    },
    true,
  );
}
