// Undo against the batches that made the journals: one batch at a time (an
// undo included), the newest batch is the one made last, a kill never leaves
// a journal that blocks Undo, a file left twice comes back, and the Trash
// gives back exactly the item Halvo put there.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { startHalvo, tempDir, writeTree, readHalvoJson, sleep, toHalvo, WINE } from './helpers.mjs';

const DAY = 24 * 3600 * 1000;
const BUSY = { error: 'Halvo is busy. Wait for it to finish.' };

function age(p, ms) {
  const t = new Date(Date.now() - ms);
  fs.utimesSync(p, t, t);
}

function undoDir(h) {
  return path.join(h.dataDir, 'undo');
}

// The journal files that count (".json"), by name.
function journalNames(h) {
  return fs.readdirSync(undoDir(h)).filter((n) => n.endsWith('.json')).sort();
}

// A hand-made journal in the format of earlier versions (named by its time).
function oldJournal(h, name, when, moves) {
  const written = moves.map((m) => ({ from: toHalvo(m.from), to: toHalvo(m.to) }));
  fs.writeFileSync(path.join(undoDir(h), name), JSON.stringify({ when, moves: written }, null, 1));
}

// N files with the same body pattern; returns their names.
function manyFiles(dir, n, ext, ageMs) {
  const files = {};
  for (let i = 0; i < n; i++) files[`f${String(i).padStart(5, '0')}${ext}`] = `file ${i} `.repeat(4);
  writeTree(dir, files);
  if (ageMs) for (const name of Object.keys(files)) age(path.join(dir, name), ageMs);
  return Object.keys(files);
}

function countIn(dir) {
  try {
    return fs.readdirSync(dir).length;
  } catch {
    return 0;
  }
}

async function untilTrue(fn, what, ms = 60000) {
  const end = Date.now() + ms;
  while (!fn()) {
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await new Promise((r) => setImmediate(r));
  }
}

// Starts a batch, waits until its first file moved, asks for Undo while it
// runs, and returns Undo's answer with the batch's own reply.
async function undoWhileRunning(h, start, movedSome) {
  let finished = false;
  const pending = start().then((r) => {
    finished = true;
    return r;
  });
  await untilTrue(movedSome, 'the first moved file');
  const undo = await h.call('/api/undo');
  assert.equal(finished, false, 'the batch was still running when Undo was asked (make it larger)');
  return { undo, reply: await pending };
}

// The batch's journal is whole: one journal, read as JSON, listing every
// file that moved and no other, none set aside.
function assertJournalWhole(h, movedTargets) {
  const names = journalNames(h);
  assert.equal(names.length, 1, names.join());
  assert.deepEqual(fs.readdirSync(undoDir(h)).filter((n) => !n.endsWith('.json')), [], 'nothing set aside');
  const log = readHalvoJson(path.join(undoDir(h), names[0]));
  assert.deepEqual(log.moves.map((m) => m.to).sort(), [...movedTargets].sort());
}

// ------------------------------------------------------------ one at a time

test('undo during a running Downloads sort is refused, and the batch journal stays whole', async (t) => {
  const h = await startHalvo();
  t.after(() => h.stop());
  const dl = path.join(h.home, 'Downloads');
  const names = manyFiles(dl, 1500, '.xyz', DAY);
  await h.api('/api/v12/downloads/preview');
  const paths = names.map((n) => path.join(dl, n));
  const { undo, reply } = await undoWhileRunning(
    h,
    () => h.api('/api/v12/downloads/apply', { paths }),
    () => countIn(path.join(dl, 'Other')) > 0,
  );
  assert.equal(undo.status, 400);
  assert.deepEqual(undo.json, BUSY);
  assert.equal(reply.moved, names.length);
  assertJournalWhole(h, names.map((n) => path.join(dl, 'Other', n)));
});

test('undo during a running tools removal is refused, and the batch journal stays whole', { skip: WINE && 'Linux Trash' }, async (t) => {
  const h = await startHalvo();
  t.after(() => h.stop());
  const shots = path.join(h.home, 'Pictures/Screenshots');
  const names = manyFiles(shots, 1000, '.png', 40 * DAY);
  const listed = await h.api('/api/v12/screens', { days: 30 });
  assert.equal(listed.items.length, names.length);
  const trashFiles = path.join(h.home, '.local/share/Trash/files');
  const { undo, reply } = await undoWhileRunning(
    h,
    () => h.api('/api/v12/recycle', { paths: listed.items.map((x) => x.path) }),
    () => countIn(trashFiles) > 0,
  );
  assert.deepEqual(undo.json, BUSY);
  assert.equal(reply.recycled.length, names.length);
  assertJournalWhole(h, names.map((n) => 'recyclebin:' + path.join(shots, n)));
  assert.equal(countIn(trashFiles), names.length, 'no file came back from the Trash meanwhile');
});

test('undo during a running duplicate removal with parking is refused, and the batch journal stays whole', async (t) => {
  const root = tempDir();
  const stick = path.join(root, 'stick');
  const files = {};
  const extras = [];
  for (let i = 0; i < 1500; i++) {
    files[`p/${i}/a.jpg`] = `pair ${i} `.repeat(8);
    files[`p/${i}/b.jpg`] = `pair ${i} `.repeat(8);
    extras.push(path.join(stick, `p/${i}/b.jpg`));
  }
  writeTree(stick, files);
  const h = await startHalvo({ root, env: { HALVO_TEST_DRIVE: stick } });
  t.after(() => h.stop());
  await h.api('/api/scan/start', { path: path.join(stick, 'p'), skipSystem: false, minSize: 0 });
  let st;
  while ((st = await h.api('/api/scan/status')).phase !== 'done') await sleep(20);
  const remove = st.groups.map((g) => g.files[1].path);
  const parkDir = path.join(stick, 'Halvo Duplicates');
  const { undo, reply } = await undoWhileRunning(
    h,
    () => h.api('/api/recycle', { paths: remove }),
    () => countIn(parkDir) > 0,
  );
  assert.deepEqual(undo.json, BUSY);
  assert.equal(reply.parked, remove.length);
  const parked = fs.readdirSync(parkDir).map((n) => path.join(parkDir, n));
  assertJournalWhole(h, parked);
});

test('undo during a running organize is refused, and the batch journal stays whole', async (t) => {
  const h = await startHalvo();
  t.after(() => h.stop());
  const d = path.join(h.home, 'stuff');
  const names = manyFiles(d, 1500, '.xyz');
  const p = await h.api('/api/organize/preview', { source: d, dest: '', subfolders: false, skipSystem: false });
  assert.equal(p.moves.length, names.length);
  await h.api('/api/organize/apply', { ids: p.moves.map((m) => m.id) });
  await untilTrue(() => countIn(path.join(d, 'Other')) > 0, 'the first moved file');
  const undo = await h.call('/api/undo');
  const during = await h.api('/api/organize/status');
  assert.equal(during.finished, false, 'the job was still running when Undo was asked');
  assert.deepEqual(undo.json, BUSY);
  while (!(await h.api('/api/organize/status')).finished) await sleep(20);
  assertJournalWhole(h, names.map((n) => path.join(d, 'Other', n)));
});

test('two undo calls at once give one undo: the other is refused and the batch before stays', async (t) => {
  const h = await startHalvo();
  t.after(() => h.stop());
  const d = path.join(h.home, 'd');
  writeTree(d, { 'old/x.txt': 'x' });
  oldJournal(h, '20240101-000000.000.json', '2024-01-01 00:00:00', [
    { from: path.join(d, 'x.txt'), to: path.join(d, 'old/x.txt') },
  ]);
  const names = manyFiles(path.join(d, 'new'), 1500, '.txt');
  oldJournal(h, '20240202-000000.000.json', '2024-02-02 00:00:00', names.map((n) => ({
    from: path.join(d, n), to: path.join(d, 'new', n),
  })));
  const [a, b] = await Promise.all([h.call('/api/undo'), h.call('/api/undo')]);
  const answers = [a, b].map((r) => r.json);
  assert.deepEqual(answers.filter((j) => j.restored === names.length), [{ failed: null, restored: names.length }]);
  assert.deepEqual(answers.filter((j) => j.error), [BUSY]);
  assert.ok(fs.existsSync(path.join(d, 'old/x.txt')), 'the batch before was not undone');
});

test('while a background undo runs, a batch is refused; its progress and result are in the batch status', async (t) => {
  const h = await startHalvo();
  t.after(() => h.stop());
  const d = path.join(h.home, 'd');
  const names = manyFiles(path.join(d, 'new'), 1500, '.txt');
  oldJournal(h, '20240202-000000.000.json', '2024-02-02 00:00:00', names.map((n) => ({
    from: path.join(d, n), to: path.join(d, 'new', n),
  })));
  writeTree(path.join(h.home, 'Downloads'), { 'a.xyz': 'a' });
  age(path.join(h.home, 'Downloads/a.xyz'), DAY);
  await h.api('/api/v12/downloads/preview');
  assert.deepEqual(await h.api('/api/undo', { background: true }), { started: true });
  const sort = await h.call('/api/v12/downloads/apply', { paths: [path.join(h.home, 'Downloads/a.xyz')] });
  const again = await h.call('/api/undo', { background: true });
  let st;
  while (!(st = await h.api('/api/batch/status')).finished) {
    assert.equal(st.what, 'undo');
    assert.ok(st.done <= st.total);
    await sleep(10);
  }
  assert.deepEqual(sort.json, BUSY, 'the sort came while the undo ran');
  assert.deepEqual(again.json, BUSY);
  assert.deepEqual(st, { what: 'undo', total: names.length, done: names.length, finished: true, result: { failed: null, restored: names.length } });
  assert.ok(fs.existsSync(path.join(h.home, 'Downloads/a.xyz')));
});

// ------------------------------------------------------------ newest, damaged, killed

test('the newest batch is the one made last, also after the clock went back', async (t) => {
  const root = tempDir();
  const sortOne = async (tz, name) => {
    const h = await startHalvo({ root, env: { TZ: tz } });
    try {
      const dl = path.join(h.home, 'Downloads');
      writeTree(dl, { [name]: name });
      age(path.join(dl, name), DAY);
      await h.api('/api/v12/downloads/preview');
      assert.equal((await h.api('/api/v12/downloads/apply', { paths: [path.join(dl, name)] })).moved, 1);
      return h;
    } finally {
      await h.stop();
    }
  };
  // East of Greenwich first, then ten hours west: the local time went back.
  await sortOne('Etc/GMT-5', 'first.xyz');
  const h0 = await sortOne('Etc/GMT+5', 'second.xyz');
  const h = await startHalvo({ root });
  t.after(() => h.stop());
  assert.deepEqual(await h.api('/api/undo'), { failed: null, restored: 1 });
  const dl = path.join(h0.home, 'Downloads');
  assert.ok(fs.existsSync(path.join(dl, 'second.xyz')), 'the batch made last came back');
  assert.ok(fs.existsSync(path.join(dl, 'Other/first.xyz')), 'the batch before it stays');
  assert.deepEqual(await h.api('/api/undo'), { failed: null, restored: 1 });
  assert.ok(fs.existsSync(path.join(dl, 'first.xyz')));
});

test('a kill while the journal is first written leaves no cut journal: the batch before stays reachable', { skip: WINE && 'prlimit' }, async (t) => {
  const root = tempDir();
  let h = await startHalvo({ root });
  const dl = path.join(h.home, 'Downloads');
  writeTree(dl, { 'early.xyz': 'e' });
  age(path.join(dl, 'early.xyz'), DAY);
  await h.api('/api/v12/downloads/preview');
  await h.api('/api/v12/downloads/apply', { paths: [path.join(dl, 'early.xyz')] });
  await h.stop();

  // A file-size limit kills Halvo (SIGXFSZ) part way through writing a
  // journal larger than the limit, as a kill would.
  h = await startHalvo({ root, wrap: ['prlimit', '--fsize=65536', '--'] });
  const d = path.join(h.home, 'many');
  manyFiles(d, 1000, '.xyz');
  const p = await h.api('/api/organize/preview', { source: d, dest: '', subfolders: false, skipSystem: false });
  await h.call('/api/organize/apply', { ids: p.moves.map((m) => m.id) }).catch(() => null);
  const { signal } = await h.exited;
  assert.equal(signal, 'SIGXFSZ');
  assert.equal(countIn(path.join(d, 'Other')), 0, 'nothing moved before its journal was whole');

  h = await startHalvo({ root });
  t.after(() => h.stop());
  assert.equal((await h.api('/api/ping')).undo.count, 1, 'the newest journal is the whole one before');
  assert.deepEqual(await h.api('/api/undo'), { failed: null, restored: 1 });
  assert.ok(fs.existsSync(path.join(dl, 'early.xyz')));
});

test('a file left at both ends of its move: the same bytes come back, differing ones are kept and can be left', async (t) => {
  const h = await startHalvo();
  t.after(() => h.stop());
  const d = path.join(h.home, 'd');
  writeTree(d, {
    'before/e.txt': 'earlier batch',
    'same.txt': 'same bytes',
    'Docs/same.txt': 'same bytes',
    'differs.txt': 'the user changed this one',
    'Docs/differs.txt': 'as it was moved',
    'Docs/plain.txt': 'plain',
  });
  oldJournal(h, '20240101-000000.000.json', '2024-01-01 00:00:00', [
    { from: path.join(d, 'e.txt'), to: path.join(d, 'before/e.txt') },
  ]);
  oldJournal(h, '20240202-000000.000.json', '2024-02-02 00:00:00', [
    { from: path.join(d, 'plain.txt'), to: path.join(d, 'Docs/plain.txt') },
    { from: path.join(d, 'same.txt'), to: path.join(d, 'Docs/same.txt') },
    { from: path.join(d, 'differs.txt'), to: path.join(d, 'Docs/differs.txt') },
  ]);
  const failed = [{ path: path.join(d, 'Docs/differs.txt'), error: 'a file with that name is already there' }];
  const first = await h.api('/api/undo');
  assert.deepEqual(first, { failed, restored: 2, batch: '20240202-000000.000.json' });
  assert.equal(fs.readFileSync(path.join(d, 'same.txt'), 'utf8'), 'same bytes');
  assert.ok(!fs.existsSync(path.join(d, 'Docs/same.txt')), 'the extra copy is gone');
  assert.equal(fs.readFileSync(path.join(d, 'plain.txt'), 'utf8'), 'plain');
  // Kept, and tried again by the next undo.
  assert.deepEqual(await h.api('/api/undo'), { failed, restored: 0, batch: '20240202-000000.000.json' });

  // Leaving it reaches the batch before; both differing files stay.
  const left = await h.api('/api/undo', { leave: '20240202-000000.000.json' });
  assert.deepEqual(left, { failed: null, restored: 1 });
  assert.ok(fs.existsSync(path.join(d, 'e.txt')));
  assert.equal(fs.readFileSync(path.join(d, 'differs.txt'), 'utf8'), 'the user changed this one');
  assert.equal(fs.readFileSync(path.join(d, 'Docs/differs.txt'), 'utf8'), 'as it was moved');
  assert.ok(fs.existsSync(path.join(undoDir(h), '20240202-000000.000.json.kept')), 'kept for the user to look at');
  // A name that is no longer the newest batch moves nothing.
  const stale = await h.call('/api/undo', { leave: '20240202-000000.000.json' });
  assert.equal(stale.status, 400);
});

// ------------------------------------------------------------ the Trash

test('undo from the Trash restores the item Halvo put there, not a newer one of the same path', { skip: WINE && 'Linux Trash' }, async (t) => {
  const h = await startHalvo();
  t.after(() => h.stop());
  const shots = path.join(h.home, 'Pictures/Screenshots');
  writeTree(shots, { 'shot.png': 'removed by Halvo' });
  age(path.join(shots, 'shot.png'), 40 * DAY);
  const listed = await h.api('/api/v12/screens', { days: 30 });
  const r = await h.api('/api/v12/recycle', { paths: [listed.items[0].path] });
  assert.equal(r.recycled.length, 1);
  // Later the user makes another shot.png and throws it away by hand.
  writeTree(shots, { 'shot.png': 'thrown away by the user' });
  execFileSync('gio', ['trash', path.join(shots, 'shot.png')], { env: { ...process.env, HOME: h.home, XDG_DATA_HOME: '' } });

  assert.deepEqual(await h.api('/api/undo'), { failed: null, restored: 1 });
  assert.equal(fs.readFileSync(path.join(shots, 'shot.png'), 'utf8'), 'removed by Halvo');
  const trash = path.join(h.home, '.local/share/Trash');
  const left = fs.readdirSync(path.join(trash, 'files'));
  assert.equal(left.length, 1);
  assert.equal(fs.readFileSync(path.join(trash, 'files', left[0]), 'utf8'), 'thrown away by the user');
  assert.equal(countIn(path.join(trash, 'info')), 1);
});
