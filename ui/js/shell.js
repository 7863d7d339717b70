// The page around the screens: the version line, closing Halvo, and the
// keep-alive that holds off the server's idle exit while the page is open.
import { api, ROUTES } from './api.js';
import { byId } from './dom.js';

const KEEP_ALIVE_MS = 30000;
const PLATFORM_NAMES = { linux: 'Linux', windows: 'Windows', darwin: 'macOS' };

let closed = false;
let keepAlive = 0;

// True once the user closed Halvo: the page is inert from then on.
export function isClosed() {
  return closed;
}

// Names the platform Halvo runs on in the version line ("Halvo for Linux v1.3").
export function showPlatform(platform) {
  if (typeof platform !== 'string' || !platform) return;
  const name = Object.hasOwn(PLATFORM_NAMES, platform) ? PLATFORM_NAMES[platform] : platform;
  byId('ver-os').textContent = ' for ' + name;
}

async function quit() {
  if (!confirm('Close Halvo?')) return;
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
  bye.textContent = 'Halvo is closed. You can close this tab.';
  document.body.replaceChildren(bye);
}

export function startShell() {
  byId('btn-quit').addEventListener('click', quit);
  keepAlive = setInterval(() => {
    if (!closed) api(ROUTES.ping).catch(() => {});
  }, KEEP_ALIVE_MS);
}
