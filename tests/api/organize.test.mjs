// Organize over HTTP: the preview's plan, the apply job and its status, the
// undo of a batch, and what a kill in the middle leaves behind.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { startHalvo, tempDir, writeTree } from './helpers.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// An MP3 with an ID3v2.3 tag holding one TPE1 frame (ISO-8859-1 text).
function taggedSong(artist) {
  const body = Buffer.concat([Buffer.from([0]), Buffer.from(artist, 'latin1')]);
  const head = Buffer.alloc(10);
  head.write('TPE1', 0, 'latin1');
  head.writeUInt32BE(body.length, 4);
  const frames = Buffer.concat([head, body]);
  const n = frames.length;
  const tag = Buffer.from([0x49, 0x44, 0x33, 3, 0, 0, (n >> 21) & 127, (n >> 14) & 127, (n >> 7) & 127, n & 127]);
  return Buffer.concat([tag, frames, Buffer.alloc(64, 0xff)]);
}

async function waitFinished(h, ms = 60000) {
  const end = Date.now() + ms;
  for (;;) {
    const s = await h.api('/api/organize/status');
    if (s.finished) return s;
    if (Date.now() > end) throw new Error('the organize job did not finish: ' + JSON.stringify(s));
    await sleep(50);
  }
}

const ids = (moves) => moves.map((m) => m.id);
const rel = (root, p) => path.relative(root, p);

test('the preview lists kinds in order, music by singer, and leaves out what stays', async (t) => {
  const h = await startHalvo();
  t.after(() => h.stop());
  const d = path.join(h.root, 'src');
  writeTree(d, {
    'b.png': 'png',
    'a.jpg': 'jpg1',
    'Holiday/a.jpg': 'jpg2',
    'clip.mp4': 'mp4',
    'zed.mp3': taggedSong('zed band'),
    'x.mp3': taggedSong('Adele feat. Someone'),
    '01 - Beyonce - Halo.mp3': 'no tag',
    'Song.mp3': 'no tag, no singer',
    'notes.txt': 'txt',
    'data.xyz': 'other',
    'setup.exe': 'exe',
    'desktop.ini': 'ini',
    'Pictures/old.jpg': 'sorted already',
    'Music/Someone/s.mp3': 'sorted already',
  });
  const p = await h.api('/api/organize/preview', { source: d, dest: '', subfolders: true, skipSystem: true });
  assert.equal(p.dest, d);
  const got = p.moves.map((m) => [m.id, m.kind, m.singer, rel(d, m.from), rel(d, m.to)]);
  // Of the two a.jpg, which keeps the plain name depends on the walk.
  const jpgs = got.filter((g) => g[3].endsWith('a.jpg')).map((g) => g[4]).sort();
  assert.deepEqual(jpgs, ['Pictures/a (2).jpg', 'Pictures/a.jpg']);
  const noJpgs = got.filter((g) => !g[3].endsWith('a.jpg'));
  assert.deepEqual(noJpgs, [
    [3, 'Pictures', undefined, 'b.png', 'Pictures/b.png'],
    [4, 'Videos', undefined, 'clip.mp4', 'Videos/clip.mp4'],
    [5, 'Music', 'Adele', 'x.mp3', 'Music/Adele/x.mp3'],
    [6, 'Music', 'Beyonce', '01 - Beyonce - Halo.mp3', 'Music/Beyonce/01 - Beyonce - Halo.mp3'],
    [7, 'Music', 'Unknown Singer', 'Song.mp3', 'Music/Unknown Singer/Song.mp3'],
    [8, 'Music', 'zed band', 'zed.mp3', 'Music/zed band/zed.mp3'],
    [9, 'Documents', undefined, 'notes.txt', 'Documents/notes.txt'],
    [10, 'Other', undefined, 'data.xyz', 'Other/data.xyz'],
  ]);
  const pic = p.moves.find((m) => m.name === 'b.png');
  assert.deepEqual(Object.keys(pic), ['id', 'from', 'to', 'kind', 'size', 'name']);
  assert.equal(pic.size, 3);

  // Only the loose files, and a name already on disk gets the next number.
  writeTree(d, { 'Pictures/b.png': 'there' });
  const loose = await h.api('/api/organize/preview', { source: d, dest: '', subfolders: false, skipSystem: false });
  assert.deepEqual(
    loose.moves.filter((m) => m.kind === 'Pictures').map((m) => rel(d, m.to)),
    ['Pictures/a.jpg', 'Pictures/b (2).png'],
  );
  assert.ok(!loose.moves.some((m) => m.name === 'desktop.ini' || m.name === 'setup.exe'));
});

test('preview errors and an empty plan', async (t) => {
  const h = await startHalvo();
  t.after(() => h.stop());
  const d = path.join(h.root, 'src');
  writeTree(d, { 'Pictures/a.jpg': 'a', 'f.txt': 'f' });
  for (const source of [path.join(d, 'f.txt'), path.join(d, 'missing')]) {
    const r = await h.call('/api/organize/preview', { source, subfolders: true });
    assert.equal(r.status, 400);
    assert.deepEqual(r.json, { error: "That folder can't be opened: " + source });
  }
  const r = await h.call('/api/organize/preview', { source: d, subfolders: 'yes' });
  assert.equal(r.status, 400);
  const empty = await h.api('/api/organize/preview', { source: path.join(d, 'Pictures'), dest: d, subfolders: true });
  assert.deepEqual(empty, { moves: null, dest: d });
});

test('apply moves the chosen files, logs, journals, and undo puts them back', async (t) => {
  const h = await startHalvo();
  t.after(() => h.stop());
  assert.deepEqual(await h.api('/api/organize/status'), { none: true });
  const d = path.join(h.root, 'src');
  writeTree(d, { 'a.jpg': 'a', 'x.mp3': taggedSong('Adele'), 'n.txt': 'n', 'keep.xyz': 'k' });
  const p = await h.api('/api/organize/preview', { source: d, subfolders: true });
  const chosen = p.moves.filter((m) => m.kind !== 'Other');
  // Unknown ids are ignored.
  assert.deepEqual(await h.api('/api/organize/apply', { ids: [...ids(chosen), 999, -1] }), { ok: true });
  const s = await waitFinished(h);
  assert.equal(s.total, 3);
  assert.equal(s.done, 3);
  assert.equal(s.moved, 3);
  assert.equal(s.copyTotal, 0, 'one volume: no copies');
  assert.equal(s.copying, false);
  assert.deepEqual(s.failed, []);
  assert.ok(s.now >= s.started);
  assert.ok(fs.existsSync(path.join(d, 'Music/Adele/x.mp3')));
  assert.ok(fs.existsSync(path.join(d, 'keep.xyz')));
  assert.match(fs.readFileSync(h.logPath, 'utf8'), /organize: moved 3, failed 0 in \d+ ms/);

  // The plan was used up.
  const again = await h.call('/api/organize/apply', { ids: ids(chosen) });
  assert.deepEqual([again.status, again.json], [400, { error: 'Nothing selected' }]);
  assert.equal((await h.api('/api/organize/status')).finished, true);

  const ping = await h.api('/api/ping');
  assert.equal(ping.undo.count, 3);
  assert.deepEqual(await h.api('/api/undo'), { failed: null, restored: 3 });
  assert.deepEqual(fs.readdirSync(d).sort(), ['a.jpg', 'keep.xyz', 'n.txt', 'x.mp3']);
});

test('a file changed, gone or outrun at its target since the preview', async (t) => {
  const h = await startHalvo();
  t.after(() => h.stop());
  const d = path.join(h.root, 'src');
  writeTree(d, { 'a.jpg': 'a', 'b.jpg': 'b', 'c.jpg': 'c', 'd.jpg': 'd' });
  const p = await h.api('/api/organize/preview', { source: d, subfolders: false });
  fs.writeFileSync(path.join(d, 'a.jpg'), 'a changed');
  fs.rmSync(path.join(d, 'b.jpg'));
  writeTree(d, { 'Pictures/c.jpg': 'someone else' });
  await h.api('/api/organize/apply', { ids: ids(p.moves) });
  const s = await waitFinished(h);
  assert.equal(s.moved, 2);
  assert.deepEqual(s.failed, [
    { path: path.join(d, 'a.jpg'), error: 'changed since the preview — make a new preview' },
    { path: path.join(d, 'b.jpg'), error: 'file is gone' },
  ]);
  assert.equal(fs.readFileSync(path.join(d, 'a.jpg'), 'utf8'), 'a changed');
  assert.equal(fs.readFileSync(path.join(d, 'Pictures/c.jpg'), 'utf8'), 'someone else');
  assert.equal(fs.readFileSync(path.join(d, 'Pictures/c (2).jpg'), 'utf8'), 'c');
  assert.equal(fs.readFileSync(path.join(d, 'Pictures/d.jpg'), 'utf8'), 'd');
  assert.deepEqual(await h.api('/api/undo'), { failed: null, restored: 2 });
  assert.equal(fs.readFileSync(path.join(d, 'c.jpg'), 'utf8'), 'c');
  assert.equal(fs.readFileSync(path.join(d, 'Pictures/c.jpg'), 'utf8'), 'someone else');
});

test('across file systems: bytes counted up to copyTotal, times kept, sources gone; a second apply waits', async (t) => {
  const h = await startHalvo();
  const dest = fs.mkdtempSync('/dev/shm/halvo-org-');
  t.after(async () => {
    await h.stop();
    fs.rmSync(dest, { recursive: true, force: true });
  });
  const d = path.join(h.root, 'src');
  const big = crypto.randomBytes(64 << 20);
  writeTree(d, { 'big.mp4': big, 'small.txt': 'small', 'p.jpg': 'p' });
  const old = new Date('2020-05-06T07:08:09Z');
  for (const n of ['big.mp4', 'small.txt', 'p.jpg']) fs.utimesSync(path.join(d, n), old, old);
  const p = await h.api('/api/organize/preview', { source: d, dest, subfolders: false });
  assert.deepEqual(await h.api('/api/organize/apply', { ids: ids(p.moves) }), { ok: true });

  const busy = await h.call('/api/organize/apply', { ids: ids(p.moves) });
  assert.deepEqual([busy.status, busy.json], [400, { error: 'Already moving files' }]);
  // A preview made while the job runs is used up when it ends.
  await h.api('/api/organize/preview', { source: d, dest, subfolders: false });

  const s = await waitFinished(h);
  const total = big.length + 5 + 1;
  assert.equal(s.copyTotal, total);
  assert.equal(s.copyBytes, total);
  assert.equal(s.moved, 3);
  for (const [k, n, content] of [['Videos', 'big.mp4', big], ['Documents', 'small.txt', 'small'], ['Pictures', 'p.jpg', 'p']]) {
    const to = path.join(dest, k, n);
    assert.ok(fs.readFileSync(to).equals(Buffer.from(content)), n);
    assert.equal(fs.statSync(to).mtimeMs, old.getTime(), n + ' keeps its time');
    assert.ok(!fs.existsSync(path.join(d, n)), n + ' source removed');
  }
  const again = await h.call('/api/organize/apply', { ids: [1] });
  assert.deepEqual(again.json, { error: 'Nothing selected' });
});

// Every file either at its source or complete at its target; nothing partial
// under a file's own name.
function whereIs(files, src, dest) {
  const at = {};
  for (const [n, sum] of Object.entries(files)) {
    const places = [];
    const s = path.join(src, n);
    if (fs.existsSync(s)) places.push(['source', s]);
    for (const k of ['Documents', 'Other']) {
      const t = path.join(dest, k, n);
      if (fs.existsSync(t)) places.push(['target', t]);
    }
    assert.ok(places.length >= 1, n + ' is lost');
    for (const [, p] of places) {
      const got = crypto.createHash('sha256').update(fs.readFileSync(p)).digest('hex');
      assert.equal(got, sum, p + ' is whole');
    }
    at[n] = places.map((x) => x[0]).join('+');
  }
  return at;
}

test('killed in the middle of a large apply: no file lost or cut, and undo puts back every move', async (t) => {
  const root = tempDir();
  const dest = fs.mkdtempSync('/dev/shm/halvo-kill-');
  t.after(() => {
    fs.rmSync(dest, { recursive: true, force: true });
    fs.rmSync(root, { recursive: true, force: true });
  });
  const src = path.join(root, 'src');
  const files = {};
  const tree = {};
  for (let i = 0; i < 400; i++) {
    const n = `f${String(i).padStart(3, '0')}.${i % 2 ? 'txt' : 'xyz'}`;
    const data = crypto.randomBytes(512 << 10);
    tree[n] = data;
    files[n] = crypto.createHash('sha256').update(data).digest('hex');
  }
  writeTree(src, tree);

  let h = await startHalvo({ root });
  const p = await h.api('/api/organize/preview', { source: src, dest, subfolders: false });
  assert.equal(p.moves.length, 400);
  await h.api('/api/organize/apply', { ids: ids(p.moves) });
  for (;;) {
    const s = await h.api('/api/organize/status');
    assert.equal(s.finished, false, 'the batch ended before the kill; make it larger');
    if (s.done >= 100) break;
    await sleep(10);
  }
  await h.stop(); // SIGKILL
  const after = whereIs(files, src, dest);
  const moved = Object.values(after).filter((v) => v === 'target').length;
  assert.ok(moved >= 100 && moved < 400, `moved ${moved}`);

  // The killed process left its session file naming its port. Every test
  // instance has the token "test", so a later start could take another
  // test's Halvo on that port for a running instance of its own.
  fs.rmSync(path.join(h.dataDir, 'session.txt'), { force: true });
  h = await startHalvo({ root });
  t.after(() => h.stop());
  const u = await h.api('/api/undo');
  // A kill after a copy was put in place but before its source was removed
  // leaves the file twice; undo then refuses to overwrite the source.
  const twice = Object.entries(after).filter(([, v]) => v === 'source+target').map(([n]) => n);
  for (const f of u.failed || []) {
    assert.equal(f.error, 'a file with that name is already there');
    assert.ok(twice.includes(path.basename(f.path)), f.path);
  }
  assert.ok(u.restored >= moved, `restored ${u.restored} of ${moved}`);
  const back = whereIs(files, src, dest);
  assert.deepEqual(Object.entries(back).filter(([n, v]) => v !== 'source' && !twice.includes(n)), []);
  // Unfinished copies are never under a final name, and never planned again.
  // Undo removes the folders it emptied, the destination too when nothing is
  // left in it; a file left twice keeps its whole copy there.
  const all = fs.existsSync(dest) ? fs.readdirSync(dest, { recursive: true }) : [];
  const left = all.filter((n) => !fs.statSync(path.join(dest, n)).isDirectory());
  assert.ok(left.every((n) => n.endsWith('.halvo-part') || twice.includes(path.basename(n))), JSON.stringify(left));
});
