// The page around the screens: its words, closing Halvo, and the
// keep-alive that holds off the server's idle exit while the page is open.
import { api, ROUTES } from './api.js';
import { byId } from './dom.js';
import { applyWords, t } from './lang.js';

const KEEP_ALIVE_MS = 30000;

let closed = false;
let keepAlive = 0;

// True once the user closed Halvo: the page is inert from then on.
export function isClosed() {
  return closed;
}

async function quit() {
  if (!confirm(t('quit_ask'))) return;
  closed = true;
  clearInterval(keepAlive);
  try {
    await api(ROUTES.quit);
  } catch {
    // The server may already be gone; the page closes either way.
  }
  const bye = document.createElement('div');
  bye.style.cssText =
    "text-align:center;margin-top:80px;color:#eef2ff;font:20px system-ui,-apple-system,'Segoe UI',sans-serif";
  bye.textContent = t('closed');
  bye.dir = document.documentElement.dir;
  document.body.replaceChildren(bye);
}

export function startShell() {
  applyWords();
  byId('btn-quit').addEventListener('click', quit);
  keepAlive = setInterval(() => {
    if (!closed) api(ROUTES.ping).catch(() => {});
  }, KEEP_ALIVE_MS);
}
