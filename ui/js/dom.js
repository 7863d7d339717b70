// DOM helpers: element lookup, markup built only through the escaping
// template, screens and the toast. Nothing else in the page writes markup.

export const byId = (id) => document.getElementById(id);

const ESC = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

export function esc(s) {
  return String(s ?? '').replace(/[&<>"']/g, (c) => ESC[c]);
}

// Markup whose every value has been escaped. Only `html` makes one, so a
// string can never reach the page as markup by mistake.
class Html {
  constructor(text) {
    this.text = text;
  }
}

function markup(v) {
  if (v instanceof Html) return v.text;
  if (Array.isArray(v)) return v.map(markup).join('');
  return esc(v);
}

// Template tag: html`<b>${name}</b>` escapes `name`; nested html`` results
// and arrays of them are taken as they are.
export function html(strings, ...values) {
  let out = strings[0];
  for (let i = 0; i < values.length; i++) out += markup(values[i]) + strings[i + 1];
  return new Html(out);
}

// A path that may wrap after each separator, so that a long one breaks
// between its folders rather than inside a name.
export function pathHtml(p) {
  return html`${String(p ?? '')
    .split(/(?<=[/\\])/)
    .map((part, i) => (i ? html`<wbr>${part}` : part))}`;
}

// Replaces the element's content; a plain string is shown as text.
export function setHtml(el, h) {
  el.innerHTML = markup(h);
}

export function appendHtml(el, h) {
  el.insertAdjacentHTML('beforeend', markup(h));
}

// The first element of the markup, not yet in the document.
export function elementOf(h) {
  const t = document.createElement('template');
  t.innerHTML = markup(h);
  return t.content.firstElementChild;
}

export function hide(el, hidden) {
  el.classList.toggle('hidden', hidden);
}

// Shows one screen and puts focus on its heading, so that after each step
// the keyboard and the screen reader start at the top of the new screen.
// (The screen shown already, as home at page start, keeps the focus where it is.)
export function showScreen(name) {
  const moved = !document.getElementById('screen-' + name)?.classList.contains('active');
  for (const s of document.querySelectorAll('#app > .screen')) {
    s.classList.toggle('active', s.id === 'screen-' + name);
  }
  window.scrollTo(0, 0);
  if (moved) focusHeading();
}

// Focuses the heading of the screen shown, without scrolling to it. A dialog
// that is open keeps the focus.
export function focusHeading() {
  if (document.querySelector('dialog[open]')) return;
  const h = document.querySelector('#app > .screen.active h1');
  if (!h) return;
  if (!h.hasAttribute('tabindex')) h.tabIndex = -1;
  h.focus({ preventScroll: true });
}

const TOAST_MS = 3500;
let toastTimer = 0;

// Hebrew script anywhere in a text: the page's own words outside English.
const HEBREW_SCRIPT = /[\u0590-\u05ff\ufb1d-\ufb4f]/;

// A new toast replaces the one shown and restarts its time. It reads right
// to left when it is in Yiddish or Hebrew, left to right otherwise (English,
// or the system's own words that the page has no translation of).
export function toast(text) {
  const t = byId('toast');
  t.textContent = text;
  t.dir = HEBREW_SCRIPT.test(String(text)) ? 'rtl' : 'ltr';
  t.classList.add('show');
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => t.classList.remove('show'), TOAST_MS);
}

// Scrolls an element into view, gently unless the user asks for less motion.
export function scrollToView(el) {
  const still = window.matchMedia('(prefers-reduced-motion: reduce)').matches;
  el.scrollIntoView({ block: 'center', behavior: still ? 'auto' : 'smooth' });
}
