// The home screen: the places, the chosen path and the options, the undo
// card, and the folder picker as the other way to choose. Its home action is
// where every other screen returns.
import { api, param, ROUTES } from './api.js';
import { byId, hide, html, pathHtml, scrollToView, setHtml, showScreen, toast } from './dom.js';
import { num } from './format.js';
import { iso, onWords, setSystem, sz, t, tHtml } from './lang.js';
import { openPicker } from './picker.js';
import { showUndone } from './done.js';
import { askUndo } from './undo.js';

const PLACE_ICON = { drive: '💽', usb: '🔌', network: '🌐' };

let picked = ''; // the chosen path; empty while nothing is chosen
let home = ''; // the home folder from the last successful ping
let places = []; // as the server listed them, drawn again in another language
let lastUndo = null; // the undo card's batch from the last ping

export function chosenPath() {
  return picked;
}

// The home screen's switches, as a scan asks for them.
export function scanOptions() {
  return { skipSystem: byId('opt-skip').checked, look: byId('opt-look').checked };
}

export async function goHome() {
  showScreen('home');
  try {
    const r = await api(ROUTES.ping);
    home = r.home || '';
    lastUndo = r.undo;
    setSystem(r.platform);
    showUndo();
  } catch (e) {
    toast(e.message);
  }
}

function showUndo() {
  const u = lastUndo;
  if (u && u.count) {
    // Removals (duplicates, the tools) are a clean-up; everything else sorted files.
    const cleanup = u.kind === 'duplicates' || u.kind === 'tools';
    byId('undo-title').textContent = t(cleanup ? 'last_clean' : 'last_org');
    byId('undo-txt').textContent = t(cleanup ? 'undo_removed' : 'undo_moved', { n: num(u.count), when: iso(u.when) });
  }
  hide(byId('undo-card'), !(u && u.count));
}

function placeIcon(kind) {
  return Object.hasOwn(PLACE_ICON, kind) ? PLACE_ICON[kind] : '📁';
}

async function loadPlaces() {
  places = (await api(ROUTES.places)) || [];
  drawPlaces();
}

function drawPlaces() {
  setHtml(
    byId('places'),
    places.map((p) => {
      const sizes = { f: sz(p.free), t: sz(p.total) };
      const sub = p.total ? tHtml('free_of', sizes, { f: 'nobr', t: 'nobr' }) : html`<bdi>${p.path}</bdi>`;
      const icon = html`<span class="pic" aria-hidden="true">${placeIcon(p.kind)}</span>`;
      const text = html`<span class="ptxt"><b><bdi>${p.name}</bdi></b><small>${sub}</small></span>`;
      const sel = p.path === picked && picked ? ' sel' : '';
      return html`<button class="place${sel}" type="button" data-path="${p.path}">${icon}${text}</button>`;
    }),
  );
}

function choose(path) {
  picked = path || '';
  hide(byId('picked'), !picked);
  setHtml(byId('picked-path'), pathHtml(picked));
  byId('btn-dupes').disabled = !picked;
  byId('btn-org').disabled = !picked;
  // The line under the heading says why the actions are off; it describes
  // them only while it is true.
  hide(byId('act-why'), Boolean(picked));
  for (const id of ['btn-dupes', 'btn-org']) {
    if (picked) byId(id).removeAttribute('aria-describedby');
    else byId(id).setAttribute('aria-describedby', 'act-why');
  }
  for (const b of document.querySelectorAll('#places .place')) {
    b.classList.toggle('sel', b.dataset.path === picked);
  }
}

// After the picker the next step is below the fold: bring the actions up.
function chooseFromPicker(path) {
  choose(path);
  scrollToView(document.querySelector('#screen-home .actions'));
}

async function undoFromCard() {
  const r = await askUndo();
  if (r) showUndone(r);
}

export function startHome() {
  byId('brand').addEventListener('click', (e) => {
    e.preventDefault();
    goHome();
  });
  document.addEventListener('click', (e) => {
    if (!e.target.closest('[data-home]')) return;
    e.preventDefault();
    goHome();
  });
  byId('places').addEventListener('click', (e) => {
    const b = e.target.closest('.place');
    if (b) choose(b.dataset.path);
  });
  byId('btn-browse').addEventListener('click', () => openPicker(t('pick_folder'), picked || home, chooseFromPicker));
  onWords(() => {
    drawPlaces();
    showUndo();
  });
  byId('btn-undo').addEventListener('click', undoFromCard);

  loadPlaces()
    .then(() => {
      const p = param('pick');
      if (p) choose(p);
    })
    .catch((e) => toast(e.message));
  goHome();
}
