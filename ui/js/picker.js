// The folder picker dialog: walks folders through the server's listing and
// hands the folder the user settles on to whoever opened it.
import { api, ROUTES } from './api.js';
import { byId, hide, html, setHtml, toast } from './dom.js';
import { num } from './format.js';
import { t } from './lang.js';

let onChoose = null; // called with the picker's path on "Use this folder"
let pickerPath = ''; // the last folder listed successfully
let listing = 0; // a slow listing must not overwrite a newer one

export function openPicker(title, start, choose) {
  onChoose = choose;
  pickerPath = '';
  byId('mb-title').textContent = title;
  byId('mb-path').textContent = '';
  byId('mb-list').replaceChildren();
  hide(byId('m-browse'), false);
  listFolder(start);
}

const row = (path, label) => html`<button class="mrow" type="button" data-path="${path}">${label}</button>`;
const named = (icon, name) => html`${icon} <bdi>${name}</bdi>`;

async function listFolder(path) {
  const seq = ++listing;
  let r;
  try {
    r = await api(ROUTES.list, { path });
  } catch (e) {
    toast(e.message);
    return;
  }
  if (seq !== listing) return;
  const rows = [];
  if (r.parent) {
    rows.push(row(r.parent, t('up')));
  } else {
    // At a drive root there is no parent: offer the other drives instead.
    try {
      const places = (await api(ROUTES.places)) || [];
      for (const p of places) {
        if (p.kind !== 'folder' && p.path !== r.path) rows.push(row(p.path, named('💽', p.name)));
      }
    } catch (e) {
      toast(e.message);
    }
    if (seq !== listing) return;
  }
  const dirs = r.dirs || [];
  for (const d of dirs) {
    const note = d.system ? html` <small class="sys">${t('sys_skip')}</small>` : '';
    rows.push(row(d.path, html`${named('📁', d.name)}${note}`));
  }
  if (!dirs.length) rows.push(html`<div class="mrow empty">${t('no_dirs', { n: num(r.files) })}</div>`);
  pickerPath = r.path;
  byId('mb-path').textContent = r.path;
  const list = byId('mb-list');
  setHtml(list, rows);
  list.scrollTop = 0;
}

byId('mb-list').addEventListener('click', (e) => {
  const b = e.target.closest('.mrow[data-path]');
  if (b) listFolder(b.dataset.path);
});
byId('mb-cancel').addEventListener('click', () => hide(byId('m-browse'), true));
byId('mb-ok').addEventListener('click', () => {
  hide(byId('m-browse'), true);
  if (pickerPath && onChoose) onChoose(pickerPath);
});
