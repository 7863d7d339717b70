// The exact-hash cache through the real binary: a scan in a new process
// reads nothing a first scan already hashed, and a FAT volume is never cached.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startHalvo, tempDir, writeTree, sleep, WINE, mountFat } from './helpers.mjs';

async function scanToEnd(h, folder) {
  const start = await h.call('/api/scan/start', { path: folder, skipSystem: false, minSize: 0, look: false });
  assert.equal(start.status, 200, start.text);
  for (;;) {
    const st = await h.api('/api/scan/status');
    if (st.phase === 'done' || st.phase === 'cancelled') return st;
    await sleep(20);
  }
}

// Two pairs of copies, one above the quick span, and a file of its own.
function makeTree(dir) {
  writeTree(dir, {
    'a/1.bin': Buffer.alloc(5000, 1),
    'b/1.bin': Buffer.alloc(5000, 1),
    'a/big.bin': Buffer.alloc(300000, 2),
    'b/big.bin': Buffer.alloc(300000, 2),
    'c/alone.bin': Buffer.alloc(777, 3),
  });
}

const groupsOf = (st) => (st.groups || []).map((g) => [g.hash, g.files.map((f) => f.path)]);

// A file's hash is remembered only once its last change lies 2 s back.
const SETTLE_MS = 2300;

test('a scan in a new process answers unchanged files from the cache, reading nothing', async (t) => {
  const root = tempDir();
  const tree = path.join(root, 'tree');
  makeTree(tree);
  await sleep(SETTLE_MS);
  const first = await startHalvo({ root });
  const st1 = await scanToEnd(first, tree);
  await first.stop();
  assert.equal(st1.phase, 'done');
  assert.equal(st1.groups.length, 2);
  assert.ok(st1.hashedBytes > 0);
  const cache = path.join(first.dataDir, 'hashcache.bin');
  // Windows keeps the data folder to its user by its access list, not modes.
  if (!WINE) assert.equal(fs.statSync(cache).mode & 0o777, 0o600);

  const second = await startHalvo({ root });
  t.after(() => second.stop());
  const st2 = await scanToEnd(second, tree);
  assert.deepEqual(groupsOf(st2), groupsOf(st1));
  assert.equal(st2.hashedBytes, 0);
  assert.equal(st2.hashed, st2.toHash);
  assert.equal(st2.toHash, st1.toHash);

  // A damaged cache file: discarded with a log line, the scan is the same.
  const bytes = fs.readFileSync(cache);
  bytes[40] ^= 1;
  fs.writeFileSync(cache, bytes);
  const st3 = await scanToEnd(second, tree);
  assert.deepEqual(groupsOf(st3), groupsOf(st1));
  assert.equal(st3.hashedBytes, st1.hashedBytes);
  assert.match(fs.readFileSync(second.logPath, 'utf8'), /hash cache: hashcache\.bin discarded: /);
});

test('files on a FAT volume are hashed on every scan and never remembered', { skip: WINE && 'FAT seen through drive Z:' }, async (t) => {
  const fat = mountFat(t, 64 * 1024 ** 2, []);
  if (!fat.mnt) return t.skip(fat.why);
  const tree = path.join(fat.mnt, 'tree');
  makeTree(tree);
  await sleep(SETTLE_MS);
  const root = tempDir();
  const h = await startHalvo({ root });
  t.after(() => h.stop());
  const st1 = await scanToEnd(h, tree);
  assert.equal(st1.groups.length, 2);
  const st2 = await scanToEnd(h, tree);
  assert.deepEqual(groupsOf(st2), groupsOf(st1));
  assert.equal(st2.hashedBytes, st1.hashedBytes);
  assert.ok(st2.hashedBytes > 0);
  assert.equal(fs.existsSync(path.join(h.dataDir, 'hashcache.bin')), false);
});
