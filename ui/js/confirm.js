// The confirmation dialog: a title, a text and one row per thing that will
// be done. Rows are plain text, or {text, to} for a move (the target on a
// line of its own); the dialog never takes markup.
import { byId, hide } from './dom.js';
import { num } from './format.js';
import { t } from './lang.js';

// However many files a batch holds, the list stays quick to open.
const MAX_ROWS = 3000;

let answer = null; // resolves the open dialog's promise

// Shows the dialog; resolves to true for the confirm button, false for Cancel.
export function confirmBox(title, text, lines, okLabel) {
  byId('mc-title').textContent = title;
  byId('mc-text').textContent = text;
  const rows = document.createDocumentFragment();
  for (const line of lines.slice(0, MAX_ROWS)) rows.append(row(line));
  if (lines.length > MAX_ROWS) rows.append(row(t('and_more', { n: num(lines.length - MAX_ROWS) }), 'more'));
  const list = byId('mc-list');
  list.replaceChildren(rows);
  list.scrollTop = 0;
  byId('mc-ok').textContent = okLabel || t('confirm');
  // A dialog opened over an unanswered one answers the old one with no.
  close(false);
  hide(byId('m-confirm'), false);
  return new Promise((resolve) => {
    answer = resolve;
  });
}

function row(line, className) {
  const d = document.createElement('div');
  if (line && typeof line === 'object') {
    const to = document.createElement('span');
    to.className = 'to';
    to.textContent = '→ ' + line.to;
    d.append(line.text, document.createElement('br'), to);
  } else {
    d.textContent = line;
  }
  if (className) d.className = className;
  return d;
}

function close(yes) {
  hide(byId('m-confirm'), true);
  const a = answer;
  answer = null;
  if (a) a(yes);
}

byId('mc-ok').addEventListener('click', () => close(true));
byId('mc-cancel').addEventListener('click', () => close(false));
