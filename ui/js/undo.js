// Undo of the newest batch, offered by the home screen's card and by the done screen.
import { api, ROUTES } from './api.js';
import { toast } from './dom.js';
import { num } from './format.js';

// Asks, then puts the files back. Resolves to true when the server undid
// something, so that the caller can return home.
export async function askUndo() {
  if (!confirm('Put the files back where they were?')) return false;
  try {
    const r = await api(ROUTES.undo);
    let t = num(r.restored) + ' files put back';
    const nf = (r.failed || []).length;
    if (nf) t += ', ' + nf + ' could not';
    toast(t);
    return true;
  } catch (e) {
    toast(e.message);
    return false;
  }
}
