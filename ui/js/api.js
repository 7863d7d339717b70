// Calls to Halvo's own API: the routes the page uses, and the one way to call them.
import { said, t } from './lang.js';

const query = new URLSearchParams(location.search);

// The session token from the page's own address; the server checks it on every call.
export const token = query.get('t') || '';

// Another parameter of the page's address (such as `pick`), or null.
export function param(name) {
  return query.get(name);
}

export const ROUTES = Object.freeze({
  ping: '/api/ping',
  quit: '/api/quit',
  places: '/api/places',
  list: '/api/list',
  reveal: '/api/reveal',
  undo: '/api/undo',
  batchStatus: '/api/batch/status',
  scanStart: '/api/scan/start',
  scanStatus: '/api/scan/status',
  scanGroups: '/api/scan/groups',
  scanCancel: '/api/scan/cancel',
  recycle: '/api/recycle',
  orgPreview: '/api/organize/preview',
  orgApply: '/api/organize/apply',
  orgStatus: '/api/organize/status',
  // The tools' routes keep the prefix of the version that brought them.
  whatsapp: '/api/v12/whatsapp',
  screens: '/api/v12/screens',
  dlPreview: '/api/v12/downloads/preview',
  dlApply: '/api/v12/downloads/apply',
  toolRecycle: '/api/v12/recycle',
  drives: '/api/v12/drives',
  backupPlan: '/api/v12/backup/plan',
  backupStart: '/api/v12/backup/start',
  backupStatus: '/api/v12/backup/status',
  backupCancel: '/api/v12/backup/cancel',
});

// POSTs the request as JSON and returns the parsed reply; throws an Error
// holding the user's sentence when the server refuses or cannot be read.
export async function api(route, req) {
  // Opened from the address in the log, which never holds the key: nothing
  // has stopped, the page only lacks the key.
  if (!token) {
    throw new Error(t('no_key'));
  }
  const r = await fetch(route, {
    method: 'POST',
    headers: { 'X-Halvo-Token': token, 'Content-Type': 'application/json' },
    body: JSON.stringify(req ?? {}),
  });
  let j;
  try {
    j = await r.json();
  } catch {
    // The token guard answers plain text; so does anything that is not Halvo.
    throw new Error(t('stopped'));
  }
  if (j && typeof j === 'object' && !Array.isArray(j) && j.error) throw new Error(said(j.error));
  if (!r.ok) throw new Error('Error ' + r.status);
  return j;
}

// The preview address of a picture; the token rides in the query because an
// <img> cannot send headers.
export function picUrl(path) {
  return '/pic?t=' + encodeURIComponent(token) + '&p=' + encodeURIComponent(path);
}
