// The duplicate scan and the recycling of duplicates through the real binary.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { startHalvo, tempDir, writeTree, sleep, readHalvoText } from './helpers.mjs';

async function scanToEnd(h, body) {
  const start = await h.call('/api/scan/start', body);
  assert.equal(start.status, 200, start.text);
  assert.deepEqual(start.json, { ok: true });
  for (;;) {
    const st = await h.api('/api/scan/status');
    if (st.phase === 'done' || st.phase === 'cancelled') return st;
    assert.ok(['listing', 'hashing', 'pictures'].includes(st.phase), st.phase);
    assert.equal(st.groups, undefined);
    await sleep(20);
  }
}

test('before any scan: status is only the phase, cancel is ok; bad starts are refused', async (t) => {
  const h = await startHalvo();
  t.after(() => h.stop());
  const st = await h.call('/api/scan/status');
  assert.equal(st.text, '{"phase":"none"}\n');
  assert.deepEqual(await h.api('/api/scan/cancel'), { ok: true });
  const file = path.join(h.root, 'file.txt');
  fs.writeFileSync(file, 'x');
  for (const p of [file, path.join(h.root, 'missing')]) {
    const r = await h.call('/api/scan/start', { path: p, skipSystem: true, minSize: 0 });
    assert.equal(r.status, 400);
    assert.deepEqual(r.json, { error: "That folder can't be opened: " + p });
  }
  assert.equal((await h.call('/api/scan/status')).text, '{"phase":"none"}\n');
  const rec = await h.call('/api/recycle', { paths: [file] });
  assert.deepEqual(rec.json, { error: 'Please scan again first' });
});

test('scan on a stick, park one copy, the group shrinks and undo is offered', async (t) => {
  const root = tempDir();
  const stick = path.join(root, 'stick');
  const photos = path.join(stick, 'photos');
  const same = Buffer.alloc(200000, 7);
  writeTree(photos, { 'a/pic.jpg': same, 'b/pic.jpg': same, 'c/other.bin': Buffer.alloc(200000, 8), 'node_modules/x': same });
  fs.utimesSync(path.join(photos, 'a/pic.jpg'), 1000, 1000);
  fs.utimesSync(path.join(photos, 'b/pic.jpg'), 2000, 2000);
  const h2 = await startHalvo({ root, env: { HALVO_TEST_DRIVE: stick } });
  t.after(() => h2.stop());

  const st = await scanToEnd(h2, { path: photos, skipSystem: true, minSize: 0 });
  assert.equal(st.phase, 'done');
  assert.deepEqual(Object.keys(st), ['root', 'phase', 'files', 'bytes', 'toHash', 'hashed', 'hashedBytes', 'now',
    'listed', 'errors', 'unreadable', 'skipped', 'error', 'started', 'finished', 'picTotal', 'picDone',
    'picThumb', 'picDc', 'picFull', 'picFailed', 'groups', 'wasted']);
  assert.equal(st.files, 3);
  assert.deepEqual(st.skipped, [path.join(photos, 'node_modules')]);
  assert.equal(st.toHash, 3 + 2);
  assert.equal(st.wasted, 200000);
  assert.equal(st.groups.length, 1);
  assert.deepEqual(st.groups[0].files.map((f) => f.path), [path.join(photos, 'a/pic.jpg'), path.join(photos, 'b/pic.jpg')]);
  assert.equal(st.groups[0].files[0].kind, 'Pictures');

  const both = await h2.call('/api/recycle', { paths: st.groups[0].files.map((f) => f.path) });
  assert.deepEqual(both.json, { error: 'Every copy of pic.jpg was selected. Keep at least one.' });

  const extra = path.join(photos, 'b/pic.jpg');
  const r = await h2.api('/api/recycle', { paths: [extra] });
  assert.deepEqual(r, { recycled: [extra], failed: null, freed: 200000, parked: 1 });
  assert.ok(fs.existsSync(path.join(stick, 'Halvo Duplicates', 'pic.jpg')));
  assert.ok(!fs.existsSync(extra));
  const after = await h2.api('/api/scan/status');
  assert.equal(after.groups, null);
  assert.equal(after.wasted, 0);
  assert.equal((await h2.api('/api/ping')).undo.count, 1);
  assert.match(readHalvoText(path.join(h2.dataDir, 'recycled.txt')), /\t.*b\/pic\.jpg\n$/);
});

// Two large equal files (sparse, so they cost no disk) keep the hashers in
// one long read each: progress must move while they are read, and Stop must
// end the scan without waiting for the files to finish. A named pipe among
// the files is never read (the unit tests swap one in after the listing).
test('large files: progress moves during the read, Stop ends the scan promptly; a pipe never blocks', async (t) => {
  const root = tempDir();
  const big = path.join(root, 'big');
  fs.mkdirSync(big);
  const GB = 1024 ** 3;
  for (const n of ['a.img', 'b.img']) {
    const fd = fs.openSync(path.join(big, n), 'w');
    fs.ftruncateSync(fd, 6 * GB);
    fs.closeSync(fd);
  }
  const h = await startHalvo({ root });
  t.after(async () => {
    await h.stop();
    fs.rmSync(root, { recursive: true, force: true });
  });
  const start = await h.call('/api/scan/start', { path: big, skipSystem: false, minSize: 0 });
  assert.equal(start.status, 200, start.text);
  // Well into the full pass: more than the quick pass can read (4 x 64 KiB).
  let st;
  do {
    await sleep(20);
    st = await h.api('/api/scan/status');
    assert.notEqual(st.phase, 'done', 'the scan ended before it could be stopped');
  } while (st.hashedBytes < 64 * 1024 * 1024);
  assert.equal(st.hashed < st.toHash, true, 'bytes are counted while a file is still being read');
  const asked = Date.now();
  await h.api('/api/scan/cancel');
  do {
    await sleep(20);
    st = await h.api('/api/scan/status');
  } while (st.phase !== 'cancelled' && Date.now() - asked < 20000);
  assert.equal(st.phase, 'cancelled');
  // Before, Stop waited for both files to be read whole (many seconds).
  assert.ok(Date.now() - asked < 5000, `stopped after ${Date.now() - asked} ms`);

  // A named pipe among the files: the scan finishes.
  const piped = path.join(root, 'piped');
  writeTree(piped, { 'x.txt': 'same', 'y.txt': 'same' });
  execFileSync('mkfifo', [path.join(piped, 'z.txt')]);
  const done = await h.call('/api/scan/start', { path: piped, skipSystem: false, minSize: 0 });
  assert.equal(done.status, 200, done.text);
  do {
    await sleep(20);
    st = await h.api('/api/scan/status');
  } while (st.phase !== 'done');
  assert.equal(st.groups.length, 1);
});
