// Halvo's main page script: the shell (calls, formatting, screens, dialogs),
// the home screen with its folder picker, and the duplicates screens.
// Nothing is kept in the browser between visits; the server holds all state.
'use strict';

const $ = (id) => document.getElementById(id);
const query = new URLSearchParams(location.search);
const token = query.get('t') || '';

let picked = '';
let home = '';
let closed = false;

// ---------------------------------------------------------------- shared operations

async function api(path, req) {
  const r = await fetch(path, {
    method: 'POST',
    headers: { 'X-Halvo-Token': token, 'Content-Type': 'application/json' },
    body: JSON.stringify(req ?? {}),
  });
  let j;
  try {
    j = await r.json();
  } catch {
    // The token guard answers plain text; so does anything that is not Halvo.
    throw new Error('Halvo stopped. Open it again.');
  }
  if (j && typeof j === 'object' && !Array.isArray(j) && j.error) throw new Error(j.error);
  if (!r.ok) throw new Error('Error ' + r.status);
  return j;
}

const ESC = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' };
function esc(s) {
  return String(s ?? '').replace(/[&<>"]/g, (c) => ESC[c]);
}

function size(n) {
  n = Number(n) || 0;
  if (n < 1024) return n + ' B';
  const units = ['KB', 'MB', 'GB', 'TB'];
  let i = 0;
  n /= 1024;
  while (n >= 1024 && i < units.length - 1) {
    n /= 1024;
    i++;
  }
  return (n >= 100 ? n.toFixed(0) : n.toFixed(1)) + ' ' + units[i];
}

const numFmt = new Intl.NumberFormat('en-US', { maximumFractionDigits: 0 });
function num(n) {
  return numFmt.format(Number(n) || 0);
}

function date(ms) {
  return new Date(Number(ms) || 0).toLocaleDateString('en-US', { year: 'numeric', month: 'short', day: 'numeric' });
}

const KIND_ICON = { Pictures: '🖼️', Videos: '🎬', Music: '🎵', Documents: '📄', Other: '📦' };
function kindIcon(kind) {
  return KIND_ICON[kind] || '📦';
}

let toastTimer = 0;
function toast(text) {
  const t = $('toast');
  t.textContent = text;
  t.classList.add('show');
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => t.classList.remove('show'), 3500);
}

function showScreen(name) {
  for (const s of document.querySelectorAll('#app > .screen')) {
    s.classList.toggle('active', s.id === 'screen-' + name);
  }
  window.scrollTo(0, 0);
}

function hide(el, hidden) {
  el.classList.toggle('hidden', hidden);
}

// ---------------------------------------------------------------- home screen

async function goHome() {
  showScreen('home');
  try {
    const r = await api('/api/ping');
    home = r.home || '';
    const u = r.undo;
    if (u && u.count) {
      $('undo-txt').textContent = num(u.count) + ' files moved on ' + u.when;
      hide($('undo-card'), false);
    } else {
      hide($('undo-card'), true);
    }
  } catch (e) {
    toast(e.message);
  }
}

const PLACE_ICON = { drive: '💽', usb: '🔌', network: '🌐' };

async function loadPlaces() {
  const list = (await api('/api/places')) || [];
  $('places').innerHTML = list
    .map((p) => {
      const sub = p.total ? size(p.free) + ' free of ' + size(p.total) : p.path;
      return (
        `<button class="place" type="button" data-path="${esc(p.path)}">` +
        `<span class="pic" aria-hidden="true">${PLACE_ICON[p.kind] || '📁'}</span>` +
        `<span class="ptxt"><b>${esc(p.name)}</b><small>${esc(sub)}</small></span></button>`
      );
    })
    .join('');
}

function choose(path) {
  picked = path || '';
  hide($('picked'), !picked);
  $('picked-path').textContent = picked;
  $('btn-dupes').disabled = !picked;
  $('btn-org').disabled = !picked;
  for (const b of document.querySelectorAll('#places .place')) {
    b.classList.toggle('sel', b.dataset.path === picked);
  }
}

// ---------------------------------------------------------------- folder picker

let pickerCb = null;
let pickerPath = '';
let pickerSeq = 0; // a slow listing must not overwrite a newer one

function openPicker(title, start, cb) {
  pickerCb = cb;
  pickerPath = '';
  $('mb-title').textContent = title;
  $('mb-path').textContent = '';
  $('mb-list').innerHTML = '';
  hide($('m-browse'), false);
  listFolder(start);
}

async function listFolder(path) {
  const seq = ++pickerSeq;
  let r;
  try {
    r = await api('/api/list', { path });
  } catch (e) {
    toast(e.message);
    return;
  }
  if (seq !== pickerSeq) return;
  const rows = [];
  const row = (p, label) => `<button class="mrow" type="button" data-path="${esc(p)}">${label}</button>`;
  if (r.parent) {
    rows.push(row(r.parent, '⬆️ Up one level'));
  } else {
    // At a drive root there is no parent: offer the other drives instead.
    try {
      const places = (await api('/api/places')) || [];
      for (const p of places) {
        if (p.kind !== 'folder' && p.path !== r.path) rows.push(row(p.path, '💽 ' + esc(p.name)));
      }
    } catch (e) {
      toast(e.message);
    }
    if (seq !== pickerSeq) return;
  }
  const dirs = r.dirs || [];
  for (const d of dirs) {
    rows.push(row(d.path, '📁 ' + esc(d.name) + (d.system ? ' <small class="sys">system, skipped</small>' : '')));
  }
  if (!dirs.length) rows.push(`<div class="mrow empty">No folders inside (${num(r.files)} files)</div>`);
  pickerPath = r.path;
  $('mb-path').textContent = r.path;
  const list = $('mb-list');
  list.innerHTML = rows.join('');
  list.scrollTop = 0;
}

// ---------------------------------------------------------------- confirmation dialog and done screen

let confirmAnswer = null;

function confirmBox(title, text, lines, okLabel) {
  const MAX = 3000;
  $('mc-title').textContent = title;
  $('mc-text').textContent = text;
  let html = lines
    .slice(0, MAX)
    .map((l) => '<div>' + l + '</div>')
    .join('');
  if (lines.length > MAX) html += '<div class="more">…and ' + num(lines.length - MAX) + ' more</div>';
  const list = $('mc-list');
  list.innerHTML = html;
  list.scrollTop = 0;
  $('mc-ok').textContent = okLabel || 'Confirm';
  if (confirmAnswer) confirmAnswer(false);
  hide($('m-confirm'), false);
  return new Promise((resolve) => {
    confirmAnswer = resolve;
  });
}

function answerConfirm(yes) {
  hide($('m-confirm'), true);
  const a = confirmAnswer;
  confirmAnswer = null;
  if (a) a(yes);
}

function showDone(big, text, failed, undo) {
  $('done-big').textContent = big;
  $('done-txt').textContent = text;
  const f = failed || [];
  const box = $('done-fail');
  if (f.length) {
    box.innerHTML =
      esc(num(f.length) + ' files could not be moved (maybe open in another program):') +
      '<br>' +
      f
        .slice(0, 8)
        .map((x) => esc(x.path) + ' — ' + esc(x.error))
        .join('<br>');
    hide(box, false);
  } else {
    box.innerHTML = '';
    hide(box, true);
  }
  hide($('done-undo'), !undo);
  showScreen('done');
}

async function doUndo() {
  if (!confirm('Put the files back where they were?')) return;
  try {
    const r = await api('/api/undo');
    let t = num(r.restored) + ' files put back';
    const nf = (r.failed || []).length;
    if (nf) t += ', ' + nf + ' could not';
    toast(t);
    goHome();
  } catch (e) {
    toast(e.message);
  }
}

async function quit() {
  if (!confirm('Close Halvo?')) return;
  closed = true;
  clearInterval(keepAlive);
  try {
    await api('/api/quit');
  } catch {
    // The server may already be gone; the page closes either way.
  }
  document.body.innerHTML =
    '<div style="text-align:center;margin-top:80px;color:#eef2ff;font:20px system-ui,-apple-system,\'Segoe UI\',sans-serif">Halvo is closed. You can close this tab.</div>';
}

// ---------------------------------------------------------------- duplicates: scan and progress

let groups = [];
let groupById = new Map();
const keep = new Map(); // group id -> index of the copy to keep
let shown = 0;
let scanFiles = 0;
let scanSecs = 0;
let keepRule = 'old';
let pollGen = 0;
const rate = { has: false, t: 0, files: 0, bytes: 0, fps: 0, bps: 0 };
const PAGE = 150;

async function startScan() {
  const path = picked;
  if (!path) return;
  try {
    await api('/api/scan/start', {
      path,
      skipSystem: $('opt-skip').checked,
      minSize: 0,
      look: $('opt-look').checked,
    });
  } catch (e) {
    toast(e.message);
    return;
  }
  $('scan-where').textContent = path;
  $('scan-title').textContent = 'Looking through your files…';
  $('scan-bar').style.width = '3%';
  $('scan-count').textContent = 'Starting…';
  hide($('btn-cancel'), false);
  Object.assign(rate, { has: false, t: 0, files: 0, bytes: 0, fps: 0, bps: 0 });
  showScreen('scan');
  poll(++pollGen);
}

function sampleRate(t, files, bytes) {
  const due = !rate.has || t - rate.t >= 400;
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
  if (gen !== pollGen || closed) return;
  let s;
  try {
    s = await api('/api/scan/status');
  } catch (e) {
    toast(e.message);
    setTimeout(() => poll(gen), 1500);
    return;
  }
  if (gen !== pollGen || closed) return;
  const t = s.now || Date.now();
  const files = s.files || 0;
  sampleRate(t, files, s.hashedBytes || 0);
  const secs = Math.max(0, (t - (s.started || t)) / 1000).toFixed(0);
  const bar = $('scan-bar');
  const count = $('scan-count');
  switch (s.phase) {
    case 'listing':
      bar.style.width = Math.min(30, 3 + 5 * Math.log10(1 + files)) + '%';
      count.innerHTML =
        `<b>${num(files)}</b> files found · ${size(s.bytes)}<br>` +
        `${num(Math.max(0, Math.round(rate.fps)))} files/second · ${secs} s`;
      break;
    case 'hashing': {
      $('scan-title').textContent = 'Comparing files…';
      const part = s.toHash ? (70 * (s.hashed || 0)) / s.toHash : 70;
      bar.style.width = (30 + part).toFixed(1) + '%';
      count.innerHTML =
        `<b>${num(files)}</b> files · compared ${num(s.hashed)} of ${num(s.toHash)}<br>` +
        `reading ${size(Math.max(0, rate.bps))}/s · ${secs} s`;
      break;
    }
    case 'pictures': {
      $('scan-title').textContent = 'Comparing pictures…';
      const part = s.picTotal ? (40 * (s.picDone || 0)) / s.picTotal : 40;
      bar.style.width = (60 + part).toFixed(1) + '%';
      count.innerHTML =
        `<b>${num(files)}</b> files · looked at ${num(s.picDone)} of ${num(s.picTotal)} pictures<br>` +
        `by the picture itself, not the name · ${secs} s`;
      break;
    }
    case 'done':
      scanFiles = files;
      scanSecs = Math.max(0, ((s.finished || 0) - (s.started || 0)) / 1000);
      showGroups(s);
      return;
    case 'cancelled':
      toast('Scan stopped');
      goHome();
      return;
  }
  setTimeout(() => poll(gen), 300);
}

// ---------------------------------------------------------------- duplicates: groups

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
  $('d-files').textContent = num(scanFiles);
  $('d-groups').textContent = num(groups.length);
  $('d-space').textContent = size(s.wasted || 0);
  $('d-time').textContent = scanSecs
    ? 'Checked in ' + (scanSecs < 10 ? scanSecs.toFixed(1) : Math.round(scanSecs)) + ' seconds.'
    : '';
  $('d-list').innerHTML = '';
  shown = 0;
  if (!groups.length) emptyState(s.wasted || 0);
  renderMore();
  updateRecycle();
  showScreen('dupes');
}

function emptyState(wasted) {
  $('d-space').textContent = size(wasted);
  $('d-list').innerHTML =
    '<div class="card empty"><div class="big">✨</div><h3>No duplicates</h3><p class="muted">Every file here is one of a kind.</p></div>';
}

function renderMore() {
  const end = Math.min(groups.length, shown + PAGE);
  let html = '';
  for (let i = shown; i < end; i++) html += groupHtml(groups[i]);
  $('d-list').insertAdjacentHTML('beforeend', html);
  shown = end;
  hide($('d-more'), shown >= groups.length);
}

function picUrl(path) {
  return '/pic?t=' + encodeURIComponent(token) + '&p=' + encodeURIComponent(path);
}

function groupHtml(g) {
  const id = String(g.id);
  const k = keep.get(id);
  const files = g.files || [];
  let head;
  if (g.look) {
    head =
      `<div class="ghead"><b>🖼️ Same picture</b><span class="muted">${files.length} versions</span></div>` +
      '<div class="gnote muted">Found by the picture itself, not the name</div>';
  } else {
    const first = files[0] || {};
    head =
      `<div class="ghead"><b>${kindIcon(first.kind)} ${esc(first.name)}</b>` +
      `<span class="muted">${files.length} copies · ${size(g.size)} each</span></div>`;
  }
  const rows = files
    .map((f, i) => {
      const kept = i === k;
      let body;
      if (g.look) {
        body =
          `<span class="thumb" aria-hidden="true"><img loading="lazy" alt="" src="${esc(picUrl(f.path))}"></span>` +
          `<span class="fmain"><span class="fname">${esc(f.name)}</span>` +
          `<b class="fdim">${esc(f.w)}×${esc(f.h)} · ${size(f.size)}</b>` +
          `<span class="fdir">${esc(f.dir)}</span></span>`;
      } else {
        body =
          `<span class="fmain"><span class="fname">${esc(f.name)}</span>` +
          `<span class="fdir">${esc(f.dir)} · ${date(f.mtime)}</span></span>`;
      }
      return (
        `<div class="frow${kept ? ' keep' : ''}" tabindex="0" data-i="${i}">${body}` +
        '<button class="show" type="button">Show</button>' +
        (kept ? '<span class="tag tkeep">KEEP</span>' : '<span class="tag trec">RECYCLE</span>') +
        '</div>'
      );
    })
    .join('');
  return `<div class="card group${g.look ? ' look' : ''}" data-id="${esc(id)}">${head}${rows}</div>`;
}

function setRule(rule) {
  keepRule = rule;
  $('rule-old').classList.toggle('on', rule === 'old');
  $('rule-short').classList.toggle('on', rule === 'short');
  for (const g of groups) keep.set(String(g.id), defaultKeep(g));
  const before = shown;
  $('d-list').innerHTML = '';
  shown = 0;
  if (!groups.length) emptyState(0);
  do renderMore();
  while (shown < before && shown < groups.length);
  updateRecycle();
}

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

function updateRecycle() {
  const list = removalList();
  const b = $('btn-recycle');
  if (!list.length) {
    b.disabled = true;
    b.textContent = 'Nothing to remove';
    return;
  }
  const total = list.reduce((a, f) => a + (Number(f.size) || 0), 0);
  b.disabled = false;
  b.textContent = 'Review & remove ' + num(list.length) + ' extras (' + size(total) + ')';
}

function keepRow(row) {
  const card = row.closest('.group');
  const g = card && groupById.get(card.dataset.id);
  if (!g) return;
  const i = Number(row.dataset.i);
  keep.set(String(g.id), i);
  const tmp = document.createElement('div');
  tmp.innerHTML = groupHtml(g);
  const fresh = tmp.firstElementChild;
  card.replaceWith(fresh);
  const again = fresh.querySelector(`.frow[data-i="${i}"]`);
  if (again && document.activeElement === document.body) again.focus({ preventScroll: true });
  updateRecycle();
}

function onListClick(e) {
  const row = e.target.closest('.frow');
  if (!row) return;
  if (e.target.closest('.show')) {
    const card = row.closest('.group');
    const g = card && groupById.get(card.dataset.id);
    const f = g && g.files[Number(row.dataset.i)];
    if (f) api('/api/reveal', { path: f.path }).catch(() => {});
    return;
  }
  keepRow(row);
}

async function doRecycle() {
  const list = removalList();
  if (!list.length) return;
  const total = list.reduce((a, f) => a + (Number(f.size) || 0), 0);
  const ok = await confirmBox(
    'Move ' + num(list.length) + ' files to the Recycle Bin?',
    'These are the extra copies. One copy of each file stays where it is. You can get them back from the Recycle Bin. ' +
      '(On a USB stick they go to a "Halvo Duplicates" folder instead.) Frees ' +
      size(total) +
      '.',
    list.map((f) => esc(f.path)),
    'Confirm: move to Recycle Bin',
  );
  if (!ok) return;
  const b = $('btn-recycle');
  b.disabled = true;
  b.textContent = 'Moving to Recycle Bin…';
  let r;
  try {
    r = await api('/api/recycle', { paths: list.map((f) => f.path) });
  } catch (e) {
    toast(e.message);
    updateRecycle();
    return;
  }
  let text = num((r.recycled || []).length) + ' extra copies moved to the Recycle Bin.';
  if (r.parked) text += ' ' + num(r.parked) + ' on a USB/network drive went to the "Halvo Duplicates" folder there.';
  showDone(size(r.freed || 0) + ' freed', text, r.failed, r.parked > 0);
}

// ---------------------------------------------------------------- wiring

let keepAlive = 0;

function start() {
  $('brand').addEventListener('click', (e) => {
    e.preventDefault();
    goHome();
  });
  document.addEventListener('click', (e) => {
    const h = e.target.closest('[data-home]');
    if (h) {
      e.preventDefault();
      goHome();
    }
  });
  $('btn-quit').addEventListener('click', quit);
  $('places').addEventListener('click', (e) => {
    const b = e.target.closest('.place');
    if (b) choose(b.dataset.path);
  });
  $('btn-browse').addEventListener('click', () => openPicker('Choose a folder', picked || home, choose));
  $('mb-list').addEventListener('click', (e) => {
    const b = e.target.closest('.mrow[data-path]');
    if (b) listFolder(b.dataset.path);
  });
  $('mb-cancel').addEventListener('click', () => hide($('m-browse'), true));
  $('mb-ok').addEventListener('click', () => {
    hide($('m-browse'), true);
    if (pickerPath && pickerCb) pickerCb(pickerPath);
  });
  $('mc-ok').addEventListener('click', () => answerConfirm(true));
  $('mc-cancel').addEventListener('click', () => answerConfirm(false));
  $('btn-undo').addEventListener('click', doUndo);
  $('done-undo').addEventListener('click', doUndo);

  $('btn-dupes').addEventListener('click', startScan);
  $('btn-cancel').addEventListener('click', () => api('/api/scan/cancel').catch(() => {}));
  $('rule-old').addEventListener('click', () => setRule('old'));
  $('rule-short').addEventListener('click', () => setRule('short'));
  $('d-more').addEventListener('click', renderMore);
  $('btn-recycle').addEventListener('click', doRecycle);
  const dl = $('d-list');
  dl.addEventListener('click', onListClick);
  dl.addEventListener('keydown', (e) => {
    const row = e.target.classList && e.target.classList.contains('frow') ? e.target : null;
    if (row && (e.key === 'Enter' || e.key === ' ')) {
      e.preventDefault();
      keepRow(row);
    }
  });
  // A preview that cannot be served leaves the placeholder behind the image.
  dl.addEventListener(
    'error',
    (e) => {
      if (e.target.tagName === 'IMG') e.target.remove();
    },
    true,
  );

  loadPlaces()
    .then(() => {
      const p = query.get('pick');
      if (p) choose(p);
    })
    .catch((e) => toast(e.message));
  goHome();
  keepAlive = setInterval(() => {
    if (!closed) api('/api/ping').catch(() => {});
  }, 30000);
}

start();
