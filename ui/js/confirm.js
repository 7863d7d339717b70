// The confirmation dialog of every batch: a title, a text and one row per
// thing that will be done. Rows are plain text, or {text, to} for a move (the
// target on a line of its own); the dialog never takes markup. A second
// list, when given, says what stays as it is (#mc-keep).
import { byId, hide } from './dom.js';
import { closeDialog, onDialogClose, openDialog } from './dialog.js';
import { num } from './format.js';
import { t } from './lang.js';

// However many files a batch holds, the list stays quick to open.
const MAX_ROWS = 3000;

let answer = null; // resolves the open dialog's promise
let yes = false; // how the open dialog is being closed

// Shows the dialog; resolves to true for the confirm button, false for
// Cancel or Escape. `ok` labels the confirm button; `kept` lists what the
// batch leaves alone. A caller may list fewer rows (`maxRows`), say the
// rest its own way (`more(n)`), and give rows that are not paths (`paths`
// false: they read in the page's direction, not left to right).
export function confirmBox({
  title,
  text,
  lines = [],
  ok,
  kept,
  maxRows = MAX_ROWS,
  more = (n) => t('and_more', { n: num(n) }),
  paths = true,
}) {
  // A dialog opened over an unanswered one answers the old one with no.
  close(false);
  byId('mc-title').textContent = title;
  byId('mc-text').textContent = text || '';
  const list = byId('mc-list');
  fill(list, lines, { maxRows, more, paths });
  hide(list, !lines.length);
  // What stays has a list of its own, under what will be done.
  const keepList = byId('mc-keep');
  const stays = kept || [];
  const head = row(t('stays', { n: num(stays.length) }), 'head');
  head.id = 'mc-keep-head';
  fill(keepList, stays, { maxRows, more, paths: true }, head);
  hide(keepList, !stays.length);
  byId('mc-ok').textContent = ok || t('confirm');
  yes = false;
  // Cancel takes the first focus: Enter by reflex must not send files away.
  openDialog(byId('m-confirm'), byId('mc-cancel'));
  return new Promise((resolve) => {
    answer = resolve;
  });
}

// Paths read left to right in every language.
function fill(list, lines, { maxRows, more, paths }, head) {
  const rows = document.createDocumentFragment();
  if (head) rows.append(head);
  for (const line of lines.slice(0, maxRows)) rows.append(row(line, paths ? 'ltr' : ''));
  if (lines.length > maxRows) rows.append(row(more(lines.length - maxRows), 'more'));
  list.replaceChildren(rows);
  list.scrollTop = 0;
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

function close(ok) {
  yes = ok;
  closeDialog(byId('m-confirm'));
}

onDialogClose(byId('m-confirm'), () => {
  const a = answer;
  answer = null;
  if (a) a(yes);
});
byId('mc-ok').addEventListener('click', () => close(true));
byId('mc-cancel').addEventListener('click', () => close(false));
