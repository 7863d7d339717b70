// The done screen after a batch: what was done, which files failed and why,
// and Undo when the batch can be undone.
import { byId, hide, html, setHtml, showScreen } from './dom.js';
import { num } from './format.js';
import { goHome } from './home.js';
import { t } from './lang.js';
import { askUndo } from './undo.js';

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

// Shows the done screen. `big` and `text` say what happened; `failed` lists
// {path, error}; `undo` offers "Undo this"; `nothingDone` swaps the check mark
// for a warning when no file was changed at all.
export function showDone({ big, text, failed, undo, nothingDone }) {
  const mark = document.querySelector('#screen-done .check');
  mark.textContent = nothingDone ? '!' : '✓';
  mark.classList.toggle('none', Boolean(nothingDone));
  byId('done-big').textContent = big;
  byId('done-txt').textContent = text;
  const f = Array.isArray(failed) ? failed : [];
  const box = byId('done-fail');
  const head = t('fail_head', { n: num(f.length), why: failureHint(f) });
  const lines = f.slice(0, MAX_FAILURES).map((x) => html`<br><bdi>${x.path}</bdi> — <bdi>${x.error}</bdi>`);
  setHtml(box, f.length ? html`${head}${lines}` : '');
  hide(box, !f.length);
  hide(byId('done-undo'), !undo);
  showScreen('done');
}

byId('done-undo').addEventListener('click', async () => {
  if (await askUndo()) goHome();
});
