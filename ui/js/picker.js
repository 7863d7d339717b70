// The folder picker dialog: walks folders through the server's listing and
// hands the folder the user settles on to whoever opened it.
import { api, ROUTES } from './api.js';
import { byId, html, pathHtml, setHtml, toast } from './dom.js';
import { closeDialog, onDialogClose, openDialog } from './dialog.js';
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
  openDialog(byId('m-browse'), byId('mb-title'));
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
  setHtml(byId('mb-path'), pathHtml(r.path));
  const list = byId('mb-list');
  // Focus inside the old rows would fall to the page when they go: move it
  // to the first new row first.
  const hadFocus = list.contains(document.activeElement);
  setHtml(list, rows);
  list.scrollTop = 0;
  if (hadFocus) list.querySelector('.mrow[data-path]')?.focus();
}

byId('mb-list').addEventListener('click', (e) => {
  const b = e.target.closest('.mrow[data-path]');
  if (b) listFolder(b.dataset.path);
});
let chosen = false; // whether the open picker is closing with "Use this folder"

onDialogClose(byId('m-browse'), () => {
  const choose = chosen && pickerPath ? onChoose : null;
  chosen = false;
  listing++; // a listing still on its way belongs to the closed picker
  if (choose) choose(pickerPath);
});
byId('mb-cancel').addEventListener('click', () => closeDialog(byId('m-browse')));
byId('mb-ok').addEventListener('click', () => {
  chosen = true;
  closeDialog(byId('m-browse'));
});
