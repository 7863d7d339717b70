// Undo of the newest batch, offered by the home screen's card and by the done
// screen. It runs in the background on the server; the buttons show its
// progress and refuse a second click until it ends. Also the progress of a
// long batch, read from the same status while its request is pending.
import { api, ROUTES } from './api.js';
import { byId, toast } from './dom.js';
import { num } from './format.js';
import { said, t } from './lang.js';

const POLL_MS = 300;
const UNDO_BUTTONS = ['btn-undo', 'done-undo', 'done-leave'];

let running = false;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Sends a batch (a removal, a move) and resolves to the server's reply;
// meanwhile calls back with {done, total} as the server counts the files.
// Throws the server's sentence.
export async function sendBatch(route, req, onProgress) {
  const stop = watchBatch(onProgress);
  try {
    return await api(route, req);
  } finally {
    stop();
  }
}

// Calls back with {done, total} of the running batch every POLL_MS until
// the returned stop function is called.
function watchBatch(onProgress) {
  let stopped = false;
  (async () => {
    while (!stopped) {
      await sleep(POLL_MS);
      if (stopped) break;
      try {
        const st = await api(ROUTES.batchStatus);
        if (!stopped && !st.none && !st.finished) onProgress(st);
      } catch {
        // The removal's own reply tells what went wrong.
      }
    }
  })();
  return () => {
    stopped = true;
  };
}

function setButtons(text) {
  for (const id of UNDO_BUTTONS) {
    const b = byId(id);
    if (!b) continue;
    if (text) {
      b.dataset.label ??= b.textContent;
      b.textContent = text;
    } else if (b.dataset.label != null) {
      b.textContent = b.dataset.label;
      delete b.dataset.label;
    }
    b.disabled = Boolean(text);
  }
}

// Runs an undo in the background and resolves to its reply ({restored,
// failed, batch}); null while another runs. `req` may name a batch to leave;
// onProgress, when given, is called with {done, total} as it goes. Throws
// the server's sentence.
export async function runUndo(req = {}, onProgress) {
  if (running) return null;
  running = true;
  setButtons(t('undo_working'));
  try {
    const first = await api(ROUTES.undo, { ...req, background: true });
    // An answer with the outcome itself: the undo ran inside the request.
    if (!first || !first.started) return first;
    for (;;) {
      const st = await api(ROUTES.batchStatus);
      if (st.what === 'undo' && st.finished) {
        if (st.result && st.result.error) throw new Error(said(st.result.error));
        return st.result;
      }
      if (st.total) {
        setButtons(t('undo_working') + ' ' + t('of_n', { d: num(st.done), n: num(st.total) }));
        if (onProgress) onProgress(st);
      }
      await sleep(POLL_MS);
    }
  } finally {
    running = false;
    setButtons('');
  }
}

// Asks (unless `ask` is false), then puts the files back. Resolves to the
// reply, or null when nothing was undone (the user declined, an undo runs,
// or it failed: toasted).
export async function askUndo(ask = true) {
  if (running) return null;
  if (ask && !confirm(t('undo_ask'))) return null;
  try {
    return await runUndo();
  } catch (e) {
    toast(e.message);
    return null;
  }
}
