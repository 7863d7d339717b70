// The scan and the removal of copies never take the last copy of a file: one
// file under two names is one file, what changed after the scan stays, and a
// name the page cannot show exactly is never offered.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { startHalvo, tempDir, writeTree, sleep, WINE } from './helpers.mjs';

const CHANGED = 'changed since the scan \u2014 scan again';
const KEPT_GONE = 'the copy you keep is gone \u2014 scan again';

async function scanToEnd(h, folder) {
  const start = await h.call('/api/scan/start', { path: folder, skipSystem: true, minSize: 0 });
  assert.equal(start.status, 200, start.text);
  for (;;) {
    const st = await h.api('/api/scan/status');
    if (st.phase === 'done' || st.phase === 'cancelled') return st;
    await sleep(20);
  }
}

const groupPaths = (st) => (st.groups || []).map((g) => g.files.map((f) => f.path));

// A tree on a stand-in stick: the kept copy (older) and the extra copy.
async function twoCopies(t) {
  const root = tempDir();
  const stick = path.join(root, 'stick');
  const tree = path.join(stick, 'tree');
  const keep = path.join(tree, 'k', 'f.bin');
  const extra = path.join(tree, 'e', 'f.bin');
  writeTree(tree, { 'k/f.bin': Buffer.alloc(5000, 3), 'e/f.bin': Buffer.alloc(5000, 3) });
  fs.utimesSync(keep, 1000, 1000);
  fs.utimesSync(extra, 2000, 2000);
  const h = await startHalvo({ root, env: { HALVO_TEST_DRIVE: stick } });
  t.after(() => h.stop());
  const st = await scanToEnd(h, tree);
  assert.deepEqual(groupPaths(st), [[keep, extra]]);
  return { h, root, stick, tree, keep, extra };
}

// Nothing moved: no file left its place, nothing parked, no undo offered.
async function assertNothingMoved(h, stick, files) {
  for (const f of files) assert.ok(fs.existsSync(f), f);
  assert.ok(!fs.existsSync(path.join(stick, 'Halvo Duplicates')));
  assert.equal((await h.api('/api/ping')).undo, null);
}

test('hard links and a bind mount are one file: nothing offered, no space counted', async (t) => {
  const root = tempDir();
  const tree = path.join(root, 'tree');
  const same = Buffer.alloc(7000, 5);
  writeTree(tree, { 'a/photo.jpg': same, 'copy/photo-copy.jpg': same });
  fs.mkdirSync(path.join(tree, 'b'));
  fs.mkdirSync(path.join(tree, 'links'));
  fs.linkSync(path.join(tree, 'a/photo.jpg'), path.join(tree, 'links/photo.jpg'));
  fs.utimesSync(path.join(tree, 'a/photo.jpg'), 1000, 1000);
  fs.utimesSync(path.join(tree, 'copy/photo-copy.jpg'), 2000, 2000);
  try {
    execFileSync('mount', ['--bind', path.join(tree, 'a'), path.join(tree, 'b')], { stdio: 'pipe' });
  } catch (e) {
    t.skip(`mount --bind is not permitted here: ${String(e.stderr || e.message).trim()}`);
    return;
  }
  t.after(() => execFileSync('umount', [path.join(tree, 'b')]));
  const h = await startHalvo({ root });
  t.after(() => h.stop());

  // a/photo.jpg, b/photo.jpg (the same folder mounted again) and
  // links/photo.jpg are one file, listed under its shortest name; only the
  // real copy stands against it.
  const st = await scanToEnd(h, tree);
  assert.deepEqual(groupPaths(st), [[path.join(tree, 'a/photo.jpg'), path.join(tree, 'copy/photo-copy.jpg')]]);
  assert.equal(st.wasted, 7000);
  assert.equal(st.files, 2);
  assert.equal(st.bytes, 14000);

  const other = [path.join(tree, 'b/photo.jpg'), path.join(tree, 'links/photo.jpg')];
  const r = await h.api('/api/recycle', { paths: other });
  assert.deepEqual(r, {
    recycled: [], freed: 0, parked: 0,
    failed: other.map((p) => ({ path: p, error: 'not in the duplicate list' })),
  });
  assert.equal(fs.readFileSync(path.join(tree, 'a/photo.jpg')).length, 7000);
});

test('a rescan after parking keeps the in-place copy', async (t) => {
  const root = tempDir();
  const stick = path.join(root, 'stick');
  const same = Buffer.alloc(6000, 9);
  writeTree(stick, { 'photos/a/pic.jpg': same, 'photos/b/pic.jpg': same });
  fs.utimesSync(path.join(stick, 'photos/a/pic.jpg'), 1000, 1000);
  const h = await startHalvo({ root, env: { HALVO_TEST_DRIVE: stick } });
  t.after(() => h.stop());

  const first = await scanToEnd(h, stick);
  const extra = path.join(stick, 'photos/b/pic.jpg');
  assert.deepEqual(groupPaths(first), [[path.join(stick, 'photos/a/pic.jpg'), extra]]);
  const r = await h.api('/api/recycle', { paths: [extra] });
  assert.equal(r.parked, 1);
  assert.ok(fs.existsSync(path.join(stick, 'Halvo Duplicates', 'pic.jpg')));

  // The parked copy sits inside the scanned drive but is never listed, so
  // the copy in place is never offered against it.
  const again = await scanToEnd(h, stick);
  assert.equal(again.files, 1);
  assert.equal(again.groups, null);
  assert.equal(again.wasted, 0);
});

test('the kept copy deleted after the scan: nothing moves, the reply says why', async (t) => {
  const { h, stick, keep, extra } = await twoCopies(t);
  fs.unlinkSync(keep);
  const r = await h.api('/api/recycle', { paths: [extra] });
  assert.deepEqual(r, { recycled: [], failed: [{ path: extra, error: KEPT_GONE }], freed: 0, parked: 0 });
  await assertNothingMoved(h, stick, [extra]);
});

test('a parent folder swapped for a symbolic link: nothing moves', async (t) => {
  const { h, root, stick, tree, keep, extra } = await twoCopies(t);
  // The extra copy's folder now lives outside the scanned tree; the old path
  // reaches the very same file through a link.
  const outside = path.join(root, 'outside');
  fs.renameSync(path.join(tree, 'e'), outside);
  fs.symlinkSync(outside, path.join(tree, 'e'));
  const r = await h.api('/api/recycle', { paths: [extra] });
  assert.deepEqual(r, { recycled: [], failed: [{ path: extra, error: CHANGED }], freed: 0, parked: 0 });
  await assertNothingMoved(h, stick, [keep, path.join(outside, 'f.bin')]);
});

// Linux names are bytes; Windows names are UTF-16, and Wine shows the byte as another character.
test('a name that is not UTF-8 is never grouped and its replaced text never matches another file', { skip: WINE && 'Linux byte names' }, async (t) => {
  const root = tempDir();
  const tree = path.join(root, 'tree');
  fs.mkdirSync(tree, { recursive: true });
  const same = Buffer.alloc(4000, 1);
  // "x\uFFFD.bin" is a real name; "x<FF>.bin" is shown as that same text.
  const keep = path.join(tree, 'x\uFFFD.bin');
  const odd = Buffer.concat([Buffer.from(path.join(tree, 'x')), Buffer.from([0xff]), Buffer.from('.bin')]);
  fs.writeFileSync(keep, same);
  fs.writeFileSync(odd, same);
  fs.utimesSync(keep, 1000, 1000);
  fs.utimesSync(odd, 2000, 2000);
  const h = await startHalvo({ root });
  t.after(() => h.stop());

  const st = await scanToEnd(h, tree);
  assert.equal(st.groups, null);
  assert.equal(st.errors, 1);
  assert.equal(st.files, 2);

  const r = await h.api('/api/recycle', { paths: [keep] });
  assert.deepEqual(r.failed, [{ path: keep, error: 'not in the duplicate list' }]);
  assert.deepEqual(fs.readFileSync(keep), same);
  assert.deepEqual(fs.readFileSync(odd), same);
});

test('folders that cannot be read are counted in the status', async (t) => {
  const root = tempDir();
  const tree = path.join(root, 'tree');
  writeTree(tree, { 'open/a.txt': 'a', 'locked/b.txt': 'b', 'locked/deeper/c.txt': 'c' });
  fs.chmodSync(path.join(tree, 'locked'), 0);
  t.after(() => fs.chmodSync(path.join(tree, 'locked'), 0o755));
  // Root reads every folder; without the two capabilities that let it, the
  // permissions hold for it as for anyone.
  const opts = { root };
  if (process.getuid() === 0) {
    opts.wrap = ['setpriv', '--inh-caps=-all', '--bounding-set=-dac_override,-dac_read_search', '--'];
  }
  const h = await startHalvo(opts);
  t.after(() => h.stop());
  const st = await scanToEnd(h, tree);
  const keys = Object.keys(st);
  assert.equal(keys[keys.indexOf('errors') + 1], 'unreadable');
  assert.equal(st.files, 1);
  assert.equal(st.unreadable, 1);
});
