// The undo list is written before files move: a recycle cut short by a kill
// or by quit leaves every moved file known to Undo, and no file half moved.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startHalvo, tempDir, writeTree, sleep, readHalvoJson } from './helpers.mjs';

const PAIRS = 4000;

// A stick (the test drive) holding PAIRS pairs of identical small files, each
// pair in a folder of its own; returns the paths of the second copies.
function stickWithPairs(root) {
  const stick = path.join(root, 'stick');
  const files = {};
  const extras = [];
  for (let i = 0; i < PAIRS; i++) {
    const body = `pair ${i} `.repeat(8);
    files[`photos/${i}/a.jpg`] = body;
    files[`photos/${i}/b.jpg`] = body;
    extras.push(path.join(stick, `photos/${i}/b.jpg`));
  }
  writeTree(stick, files);
  // The keeping rule takes the older copy: make every "a" older.
  const old = new Date('2020-01-01T00:00:00Z');
  for (let i = 0; i < PAIRS; i++) fs.utimesSync(path.join(stick, `photos/${i}/a.jpg`), old, old);
  return { stick, extras };
}

async function scanToEnd(h, p) {
  const start = await h.call('/api/scan/start', { path: p, skipSystem: false, minSize: 0 });
  assert.equal(start.status, 200, start.text);
  for (;;) {
    const st = await h.api('/api/scan/status');
    if (st.phase === 'done') return st;
    assert.equal(st.phase === 'cancelled', false);
    await sleep(20);
  }
}

function parkedCount(stick) {
  try {
    return fs.readdirSync(path.join(stick, 'Halvo Duplicates')).length;
  } catch {
    return 0;
  }
}

// Starts a recycle of every extra copy without waiting for its reply, and
// resolves once some but not all files were parked.
async function recycleUntilPartWay(h, stick, extras) {
  const pending = h.call('/api/recycle', { paths: extras }).catch(() => null);
  for (;;) {
    const n = parkedCount(stick);
    if (n > 0) return { n, pending };
    await new Promise((r) => setImmediate(r));
  }
}

// Every extra copy is either at its place or whole in the parking folder.
function checkNothingHalfMoved(stick, extras) {
  const parked = new Set(fs.readdirSync(path.join(stick, 'Halvo Duplicates')));
  let atSource = 0;
  for (const p of extras) if (fs.existsSync(p)) atSource++;
  assert.equal(atSource + parked.size, extras.length, 'no file lost, none twice');
  for (const name of parked) {
    assert.ok(!name.endsWith('.halvo-part'), name);
    const body = fs.readFileSync(path.join(stick, 'Halvo Duplicates', name), 'utf8');
    assert.match(body, /^(pair \d+ ){8}$/, name);
  }
  return { atSource, parked: parked.size };
}

// After the cut, a new start undoes the batch: every file is back.
async function undoAll(root, stick, extras) {
  const h = await startHalvo({ root, env: { HALVO_TEST_DRIVE: stick } });
  try {
    const undo = await h.api('/api/undo');
    assert.equal(undo.failed, null, JSON.stringify(undo.failed));
    for (const p of extras) assert.ok(fs.existsSync(p), p);
    assert.equal(parkedCount(stick), 0);
  } finally {
    await h.stop();
  }
}

test('killed in the middle of a parking recycle: Undo puts back every file that moved', async (t) => {
  const root = tempDir();
  const { stick, extras } = stickWithPairs(root);
  const h = await startHalvo({ root, env: { HALVO_TEST_DRIVE: stick } });
  t.after(() => h.stop());
  const st = await scanToEnd(h, path.join(stick, 'photos'));
  assert.equal(st.groups.length, PAIRS);

  const { n } = await recycleUntilPartWay(h, stick, extras);
  h.proc.kill('SIGKILL');
  await h.exited;
  const left = checkNothingHalfMoved(stick, extras);
  assert.ok(left.parked >= n && left.parked < PAIRS, `the kill came part way (${left.parked} of ${PAIRS} parked)`);

  const journals = fs.readdirSync(path.join(h.dataDir, 'undo')).filter((f) => f.endsWith('.json'));
  assert.equal(journals.length, 1, 'the batch has its undo list');
  await undoAll(root, stick, extras);
});

test('quit during a parking recycle: each file at its place or whole in the parking folder, and Undo knows', async (t) => {
  const root = tempDir();
  const { stick, extras } = stickWithPairs(root);
  const h = await startHalvo({ root, env: { HALVO_TEST_DRIVE: stick } });
  t.after(() => h.stop());
  await scanToEnd(h, path.join(stick, 'photos'));

  await recycleUntilPartWay(h, stick, extras);
  const quit = await h.call('/api/quit');
  assert.equal(quit.status, 200);
  const { code } = await h.exited;
  assert.equal(code, 0);
  const left = checkNothingHalfMoved(stick, extras);
  assert.ok(left.parked > 0);

  // The undo list names exactly the files that were parked.
  const undoDir = path.join(h.dataDir, 'undo');
  const journals = fs.readdirSync(undoDir).filter((f) => f.endsWith('.json'));
  assert.equal(journals.length, 1);
  const log = readHalvoJson(path.join(undoDir, journals[0]));
  const parked = new Set(fs.readdirSync(path.join(stick, 'Halvo Duplicates')).map((n) => path.join(stick, 'Halvo Duplicates', n)));
  const listed = new Set(log.moves.map((m) => m.to));
  for (const p of parked) assert.ok(listed.has(p), `${p} is in the undo list`);
  await undoAll(root, stick, extras);
});

test('no undo list, no move: a data folder that cannot hold the journal refuses the batch', async (t) => {
  const root = tempDir();
  const stick = path.join(root, 'stick');
  writeTree(stick, { 'p/a.jpg': 'same bytes here', 'p/b.jpg': 'same bytes here' });
  const h = await startHalvo({ root, env: { HALVO_TEST_DRIVE: stick } });
  t.after(() => h.stop());
  const st = await scanToEnd(h, path.join(stick, 'p'));
  const extra = st.groups[0].files[1].path;
  // A file where the undo folder should be: nothing can be written into it.
  fs.rmSync(path.join(h.dataDir, 'undo'), { recursive: true });
  fs.writeFileSync(path.join(h.dataDir, 'undo'), 'not a folder');
  const r = await h.call('/api/recycle', { paths: [extra] });
  assert.equal(r.status, 400);
  assert.deepEqual(r.json, { error: 'The undo list could not be saved, so nothing was moved.' });
  assert.ok(fs.existsSync(extra));
  assert.ok(!fs.existsSync(path.join(stick, 'Halvo Duplicates')));
});
