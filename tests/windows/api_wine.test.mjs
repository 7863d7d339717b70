// Halvo.exe under Wine, through its API: a drive letter mapped to a fresh
// folder stands in for a USB stick (HALVO_TEST_DRIVE names its root).
// scripts/test-windows runs this with HALVO_BIN on tests/windows/halvo-wine.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startHalvo, tempDir, writeTree, sleep } from '../api/helpers.mjs';

const prefix = process.env.WINEPREFIX;

// Maps the drive letter to the folder in the Wine prefix; undone by the returned function.
function mapDrive(letter, folder) {
  const link = path.join(prefix, 'dosdevices', `${letter.toLowerCase()}:`);
  fs.rmSync(link, { force: true });
  fs.symlinkSync(folder, link);
  return () => fs.rmSync(link, { force: true });
}

async function scanToEnd(h, body) {
  const start = await h.call('/api/scan/start', body);
  assert.equal(start.status, 200, start.text);
  for (;;) {
    const st = await h.api('/api/scan/status');
    if (st.phase === 'done' || st.phase === 'cancelled') return st;
    await sleep(50);
  }
}

test('ping names the platform; the home folder is the profile', { skip: !prefix && 'WINEPREFIX is not set' }, async (t) => {
  const root = tempDir();
  const profile = 'Z:' + path.join(root, 'home').replaceAll('/', '\\');
  const h = await startHalvo({ root, env: { USERPROFILE: profile } });
  t.after(() => h.stop());
  const ping = await h.api('/api/ping');
  assert.equal(ping.platform, 'windows');
  assert.equal(ping.home, profile);
  assert.equal(ping.undo, null);
});

test('scan a folder on a mapped stick, park the extra copy, undo puts it back', { skip: !prefix && 'WINEPREFIX is not set' }, async (t) => {
  const root = tempDir();
  const stick = path.join(root, 'stick');
  const same = Buffer.alloc(100000, 7);
  writeTree(path.join(stick, 'photos'), { 'a/pic.jpg': same, 'b/pic.jpg': same, 'c/other.bin': Buffer.alloc(100000, 8) });
  fs.utimesSync(path.join(stick, 'photos/a/pic.jpg'), 1000, 1000);
  fs.utimesSync(path.join(stick, 'photos/b/pic.jpg'), 2000, 2000);
  t.after(mapDrive('S', stick));
  const h = await startHalvo({ root, env: { HALVO_TEST_DRIVE: 'S:\\' } });
  t.after(() => h.stop());

  const st = await scanToEnd(h, { path: 'S:\\photos', skipSystem: true, minSize: 0 });
  assert.equal(st.phase, 'done');
  assert.equal(st.files, 3);
  assert.equal(st.groups.length, 1);
  assert.deepEqual(st.groups[0].files.map((f) => f.path), ['S:\\photos\\a\\pic.jpg', 'S:\\photos\\b\\pic.jpg']);

  const r = await h.api('/api/recycle', { paths: ['S:\\photos\\b\\pic.jpg'] });
  assert.deepEqual(r, { recycled: ['S:\\photos\\b\\pic.jpg'], failed: null, freed: 100000, parked: 1 });
  assert.ok(fs.existsSync(path.join(stick, 'Halvo Duplicates', 'pic.jpg')));
  assert.ok(!fs.existsSync(path.join(stick, 'photos/b/pic.jpg')));

  assert.equal((await h.api('/api/ping')).undo.count, 1);
  assert.deepEqual(await h.api('/api/undo'), { failed: null, restored: 1 });
  assert.deepEqual(fs.readFileSync(path.join(stick, 'photos/b/pic.jpg')), same);
  assert.ok(!fs.existsSync(path.join(stick, 'Halvo Duplicates', 'pic.jpg')));
});
