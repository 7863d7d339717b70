// The page's language and its system's words: one language for the whole
// page, chosen in the tools block and kept in the browser ("halvo.tl"),
// right to left outside English; the system comes from /api/ping. Static
// texts carry data-w (their row) and are redrawn here; screens drawn by the
// scripts take their texts from t() and redraw through onWords().
import { html, pathHtml } from './dom.js';
import { size } from './format.js';
import { fill, lookup, template } from './tools/words.js';
import { currentPlatform, LANGS, SAID, setPlatform } from './words.js';

const LANG_KEY = 'halvo.tl';
const SYSTEM_NAMES = { linux: 'Linux', windows: 'Windows', darwin: 'macOS' };

// A stored choice, or null; storage that cannot be read counts as empty.
export function load(key) {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function store(key, value) {
  try {
    localStorage.setItem(key, String(value));
  } catch {
    // Private windows may refuse; the choice then lasts until the page closes.
  }
}

function startLang() {
  const saved = load(LANG_KEY);
  if (LANGS.includes(saved)) return saved;
  const browser = String(navigator.language || '').slice(0, 2);
  return browser === 'yi' || browser === 'he' ? browser : 'en';
}

let lang = startLang();
let systemName = ''; // the system's name for the version line, once the server said it
const redraws = [];

export function currentLang() {
  return lang;
}

// Calls `redraw` whenever the language or the system changes.
export function onWords(redraw) {
  redraws.push(redraw);
}

function changed() {
  applyWords();
  for (const redraw of redraws) redraw();
}

export function setLang(l) {
  if (!LANGS.includes(l)) return;
  store(LANG_KEY, l);
  if (l === lang) return;
  lang = l;
  changed();
}

// The system the server runs on, from /api/ping's `platform`.
export function setSystem(p) {
  if (typeof p !== 'string' || !p) return;
  const name = Object.hasOwn(SYSTEM_NAMES, p) ? SYSTEM_NAMES[p] : p;
  if (p === currentPlatform() && name === systemName) return;
  setPlatform(p);
  systemName = name;
  changed();
}

// The text of a row in the page's language.
export function t(key, values) {
  return lookup(lang, key, values);
}

// The text of a row as markup, values wrapped as `wrap` names them: "b"
// makes one bold (a count), "bdi" isolates one (a name), "path" isolates a
// path that may wrap between its folders, "nobr" keeps one (a size) whole.
export function tHtml(key, values, wrap = { n: 'b' }) {
  const parts = template(lang, key, values)
    .split(/(\{\w+\})/)
    .map((part) => {
      const m = /^\{(\w+)\}$/.exec(part);
      if (!m || !values || values[m[1]] == null) return part;
      const v = fill(part, values);
      if (wrap[m[1]] === 'b') return html`<b>${v}</b>`;
      if (wrap[m[1]] === 'bdi') return html`<bdi>${v}</bdi>`;
      if (wrap[m[1]] === 'path') return html`<bdi>${pathHtml(v)}</bdi>`;
      if (wrap[m[1]] === 'nobr') return html`<span class="nobr">${v}</span>`;
      return v;
    });
  return html`${parts}`;
}

// A sentence of the server's (a refusal, why a file failed) in the page's
// language; what it caught (a name, the system's own reason) stays as it
// came, left to right. A sentence the table does not know (the system's own
// error text) stays as it came, and reads left to right.
export function said(text) {
  const s = String(text ?? '');
  const col = LANGS.indexOf(lang);
  if (col <= 0) return s;
  for (const row of SAID) {
    const m = row[0].exec(s);
    if (m) return fill(row[col], Object.fromEntries(m.slice(1).map((v, i) => [i + 1, iso(v ?? '')])));
  }
  return s ? iso(s) : s;
}

// Left-to-right text (a size, a path, a time) kept whole and in its order
// inside a right-to-left sentence; English needs nothing.
export function iso(s) {
  return lang === 'en' ? String(s) : '\u2066' + s + '\u2069';
}

export function sz(n) {
  return iso(size(n));
}

const dateForms = new Map();
// Not every browser carries Yiddish dates, so the page has its own months.
const YI_MONTHS = [
  'יאַנואַר',
  'פֿעברואַר',
  'מערץ',
  'אַפּריל',
  'מײַ',
  'יוני',
  'יולי',
  'אויגוסט',
  'סעפּטעמבער',
  'אָקטאָבער',
  'נאָוועמבער',
  'דעצעמבער',
];

// A day as "Mar 5, 2024" in English, "5 מערץ 2024" in Yiddish and in the
// Hebrew form in Hebrew, in local time. The formatters are made once: a
// list formats thousands.
export function date(ms) {
  if (lang === 'yi') {
    const d = new Date(Number(ms) || 0);
    return `${d.getDate()} ${YI_MONTHS[d.getMonth()]} ${d.getFullYear()}`;
  }
  const form = lang === 'en' ? 'en-US' : 'he-IL';
  let f = dateForms.get(form);
  if (!f) {
    f = new Intl.DateTimeFormat(form, { year: 'numeric', month: 'short', day: 'numeric' });
    dateForms.set(form, f);
  }
  return f.format(new Date(Number(ms) || 0));
}

// Puts the language into the document: direction, the static texts, the
// version line and where the web links say they come from.
export function applyWords() {
  const root = document.documentElement;
  root.lang = lang;
  root.dir = lang === 'en' ? 'ltr' : 'rtl';
  document.title = t('doc_title');
  for (const el of document.querySelectorAll('[data-w]')) el.textContent = t(el.dataset.w);
  for (const el of document.querySelectorAll('[data-w-title]')) el.title = t(el.dataset.wTitle);
  const ver = document.querySelector('#app > .ver');
  if (ver) ver.textContent = systemName ? t('ver', { os: systemName }) : t('ver_any');
  for (const a of document.querySelectorAll('a[data-ext]')) {
    const u = new URL(a.href);
    u.searchParams.set('from', currentPlatform());
    a.href = u.href;
  }
}
