// How the page writes sizes, counts, dates and kinds.

const SIZE_UNITS = ['KB', 'MB', 'GB', 'TB'];

// 1536 → "1.5 KB", 123456789 → "118 MB", 1023 → "1023 B".
export function size(n) {
  n = Number(n) || 0;
  if (n < 1024) return n + ' B';
  let i = 0;
  n /= 1024;
  while (n >= 1024 && i < SIZE_UNITS.length - 1) {
    n /= 1024;
    i++;
  }
  return (n >= 100 ? n.toFixed(0) : n.toFixed(1)) + ' ' + SIZE_UNITS[i];
}

const numFmt = new Intl.NumberFormat('en-US', { maximumFractionDigits: 0 });

export function num(n) {
  return numFmt.format(Number(n) || 0);
}

// One formatter for every row: making one per call (as toLocaleDateString
// does) cost seconds on long lists.
const dateFmt = new Intl.DateTimeFormat('en-US', { year: 'numeric', month: 'short', day: 'numeric' });

// Milliseconds since 1970 as "Mar 5, 2024" in local time.
export function date(ms) {
  return dateFmt.format(new Date(Number(ms) || 0));
}

const KIND_ICON = { Pictures: '🖼️', Videos: '🎬', Music: '🎵', Documents: '📄', Other: '📦' };

export function kindIcon(kind) {
  return Object.hasOwn(KIND_ICON, kind) ? KIND_ICON[kind] : '📦';
}
