// Undo of the newest batch, offered by the home screen's card and by the done screen.
import { api, ROUTES } from './api.js';
import { toast } from './dom.js';
import { num } from './format.js';
import { t } from './lang.js';

// Asks, then puts the files back. Resolves to true when the server undid
// something, so that the caller can return home.
export async function askUndo() {
  if (!confirm(t('undo_ask'))) return false;
  try {
    const r = await api(ROUTES.undo);
    const nf = (r.failed || []).length;
    toast(t('undone', { n: num(r.restored) }) + (nf ? t('undo_failed', { n: nf }) : ''));
    return true;
  } catch (e) {
    toast(e.message);
    return false;
  }
}
