// The page's dialogs are native <dialog> elements opened as modal: the
// browser keeps focus inside and turns Escape into a close. This adds what
// the page needs on top: the `hidden` class follows the open state (the
// styles and the screens read it), the first focus goes where the dialog
// asks, and focus returns to where it was when the dialog closes.

import { focusHeading } from './dom.js';

const state = new WeakMap(); // dialog -> { back, onClose }

// Calls `onClose` once each time the dialog closes, whether by closeDialog
// or by the browser (Escape).
export function onDialogClose(dlg, onClose) {
  state.set(dlg, { back: null, onClose });
  dlg.addEventListener('close', () => finish(dlg));
}

// Opens the dialog modally and focuses `first` (the dialog itself when absent).
export function openDialog(dlg, first) {
  const s = state.get(dlg);
  if (!dlg.open) {
    if (s) s.back = document.activeElement;
    dlg.classList.remove('hidden');
    dlg.showModal();
  }
  (first || dlg).focus();
}

// Closes the dialog at once (its close callback runs before this returns).
export function closeDialog(dlg) {
  if (dlg.open) dlg.close();
  finish(dlg);
}

function finish(dlg) {
  dlg.classList.add('hidden');
  const s = state.get(dlg);
  if (!s || s.back === null) return; // already finished
  const back = s.back;
  s.back = null;
  // The element may have left the page or sit on a hidden screen: then the
  // screen's heading takes focus, so the keyboard user starts from a known place.
  if (back && back.isConnected && back !== document.body && back.getClientRects().length) {
    back.focus({ preventScroll: true });
  } else {
    focusHeading();
  }
  s.onClose();
}
