// The done screen after a batch: what was done, which files failed and why,
// and Undo when the batch can be undone. After an undo: what came back, and
// for files that could not, the way past them to the batch before.
import { byId, hide, html, setHtml, showScreen, toast } from './dom.js';
import { num } from './format.js';
import { goHome } from './home.js';
import { said, t } from './lang.js';
import { askUndo, runUndo } from './undo.js';

const MAX_FAILURES = 8;

// What the errors suggest, said once for the whole list. Errors that explain
// themselves ("file is gone", "changed since the scan — scan again") get none.
const HINTS = [
  {
    test: /in use|being used by another|busy|locked|sharing violation|open in another program/i,
    text: 'why_busy',
  },
  { test: /permission denied|operation not permitted|access is denied/i, text: 'why_perm' },
];

function failureHint(failed) {
  const found = HINTS.filter((h) => failed.some((f) => h.test.test(String(f.error ?? ''))));
  return found.length ? ' (' + found.map((h) => t(h.text)).join(t('or')) + ')' : '';
}

let undoAsks = true; // whether "Undo this" asks before it runs
let action = null; // the caller's own button: {label, run}

// Shows the done screen of any batch. `big` and `text` say what happened;
// `failed` lists {path, error}, at most `maxFailures` under the word row
// `failHead` ({n} failed, {why} the hint); `undo` offers "Undo this", which
// asks first unless `askUndo` is false; `action` adds a button of the
// caller's; `nothingDone` swaps the check mark for a warning when no file
// was changed at all.
export function showDone({
  big,
  text,
  failed,
  undo,
  nothingDone,
  failHead = 'fail_head',
  maxFailures = MAX_FAILURES,
  askUndo = true,
  action: extra = null,
}) {
  const mark = document.querySelector('#screen-done .check');
  mark.textContent = nothingDone ? '!' : '✓';
  mark.classList.toggle('none', Boolean(nothingDone));
  byId('done-big').textContent = big;
  byId('done-txt').textContent = text;
  const f = Array.isArray(failed) ? failed : [];
  const box = byId('done-fail');
  const head = t(failHead, { n: num(f.length), why: failureHint(f) });
  // The path reads left to right; the reason in the page's language.
  const lines = f.slice(0, maxFailures).map((x) => html`<br><bdi dir="ltr">${x.path}</bdi> — ${said(x.error)}`);
  setHtml(box, f.length ? html`${head}${lines}` : '');
  hide(box, !f.length);
  undoAsks = askUndo;
  hide(byId('done-undo'), !undo);
  hide(byId('done-leave'), true);
  action = extra;
  const b = byId('done-action');
  b.textContent = extra ? extra.label : '';
  hide(b, !extra);
  showScreen('done');
}

let leaving = ''; // the batch whose files could not all be put back

// After an undo: the count as a toast, then home; when some files could not
// be put back, the done screen lists them instead. They stay in their batch
// and the next Undo tries them again; "Leave these" sets that batch aside
// (the files stay where they are now) and undoes the batch before it.
export function showUndone(r) {
  const f = Array.isArray(r.failed) ? r.failed : [];
  const back = t('undone', { n: num(r.restored || 0) });
  toast(back + (f.length ? t('undo_failed', { n: num(f.length) }) : ''));
  if (!f.length) {
    goHome();
    return;
  }
  showDone({
    big: back,
    text: t('undo_kept'),
    failed: f,
    undo: false,
    nothingDone: !r.restored,
  });
  leaving = r.batch || '';
  hide(byId('done-leave'), !leaving);
}

byId('done-undo').addEventListener('click', async () => {
  const r = await askUndo(undoAsks);
  if (r) showUndone(r);
});

byId('done-action').addEventListener('click', () => {
  if (action) action.run();
});

byId('done-leave').addEventListener('click', async () => {
  if (!leaving || !confirm(t('undo_leave_ask'))) return;
  try {
    const r = await runUndo({ leave: leaving });
    if (r) showUndone(r);
  } catch (e) {
    toast(e.message);
    goHome();
  }
});
