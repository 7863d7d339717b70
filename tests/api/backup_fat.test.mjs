// Backups to a real FAT file system: a mkfs.vfat image mounted by loop (or,
// where the kernel has no FAT driver, by fusefat). Needs root and dosfstools;
// skipped with the reason where the image cannot be made or mounted. The
// image is always unmounted and removed at the end.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startHalvo, tempDir, writeTree, sleep, WINE, mountFat } from './helpers.mjs';

async function backupToEnd(h, drive) {
  const start = await h.call('/api/v12/backup/start', { drive });
  assert.equal(start.status, 200, start.text);
  for (;;) {
    const st = await h.api('/api/v12/backup/status');
    if (!['planning', 'copying'].includes(st.phase)) return st;
    await sleep(50);
  }
}

function listTree(dir, base = dir) {
  const out = [];
  for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) out.push(...listTree(p, base));
    else out.push(path.relative(base, p));
  }
  return out.sort();
}

// Under Wine the image is a folder of drive Z:, whose file system Windows
// reports as Z:'s, not FAT (on Windows a FAT stick has a drive letter of its own).
test('FAT refuses some names and files over 4 GB: each fails alone, the rest is backed up', { skip: WINE && 'FAT seen through drive Z:' }, async (t) => {
  // Room for the big file's planned bytes, so the space check lets the run start.
  const fat = mountFat(t, 6 * 1024 ** 3, ['-F', '32']);
  if (!fat.mnt) return t.skip(fat.why);
  const root = tempDir();
  const home = path.join(root, 'home');
  const refused = ['Documents/time 10:30.txt', 'Documents/why?.txt', 'Documents/say "hi".txt', 'Documents/ends with dot.', 'Documents/ends with space ', 'Documents/bad:folder/inside.txt'];
  const fine = ['Documents/plain.txt', 'Documents/Long name with spaces (1).txt', 'Desktop/notes.txt'];
  writeTree(home, Object.fromEntries([...refused, ...fine].map((r) => [r, `content of ${r}`])));
  const big = path.join(home, 'Pictures/video.mp4');
  fs.mkdirSync(path.dirname(big), { recursive: true });
  fs.closeSync(fs.openSync(big, 'w'));
  fs.truncateSync(big, 4.5 * 1024 ** 3);

  const h = await startHalvo({ root, env: { HALVO_TEST_DRIVE: fat.mnt } });
  t.after(() => h.stop());
  const plan = await h.api('/api/v12/backup/plan', { drive: fat.mnt });
  assert.equal(plan.new, refused.length + fine.length + 1);
  const st = await backupToEnd(h, fat.mnt);
  assert.equal(st.phase, 'done', st.error);
  const failed = Object.fromEntries(st.failed.map((f) => [path.relative(home, f.path), f.error]));
  assert.deepEqual(Object.keys(failed).sort(), [...refused, 'Pictures/video.mp4'].sort());
  for (const r of refused) assert.match(failed[r], /^this drive cannot hold the name ".+": its file system refuses/, r);
  assert.equal(failed['Pictures/video.mp4'], 'this drive cannot hold a file over 4 GB: its file system is FAT');
  assert.deepEqual(listTree(st.dest), [...fine].sort());
  for (const r of fine) assert.equal(fs.readFileSync(path.join(st.dest, r), 'utf8'), `content of ${r}`);
  const index = JSON.parse(fs.readFileSync(path.join(fat.mnt, 'Halvo Backup', 'halvo-backup-index.json'), 'utf8'));
  assert.equal(Object.keys(index).length, fine.length);
  const again = await h.api('/api/v12/backup/plan', { drive: fat.mnt });
  assert.equal(again.same, fine.length);
  assert.equal(again.new, refused.length + 1);
});

test('a FAT stick that fills up mid-run ends with the space sentence and no partial file', async (t) => {
  // 32 KiB clusters: each one-byte file takes a whole cluster, so the stick
  // fills although the planned bytes pass the space check.
  const fat = mountFat(t, 56 * 1024 ** 2, ['-s', '64', '-S', '512']);
  if (!fat.mnt) return t.skip(fat.why);
  const root = tempDir();
  const home = path.join(root, 'home');
  const free = fs.statfsSync(fat.mnt).bavail * fs.statfsSync(fat.mnt).bsize;
  const n = Math.ceil(free / 32768) + 50;
  const files = {};
  // Spread over folders: long folders are slow on FAT.
  for (let i = 0; i < n; i++) files[`Documents/d${i % 40}/f${i}.txt`] = 'x';
  writeTree(home, files);

  const h = await startHalvo({ root, env: { HALVO_TEST_DRIVE: fat.mnt } });
  t.after(() => h.stop());
  const st = await backupToEnd(h, fat.mnt);
  assert.equal(st.phase, 'error');
  assert.match(st.error, /^not enough space on the drive: need \d+ MB, free \d+ MB$/);
  assert.ok(st.done < n, `${st.done} of ${n}`);
  assert.deepEqual(st.failed.map((f) => f.error), ['not enough space on the drive']);
  const names = listTree(st.dest);
  assert.ok(names.length > 0);
  for (const rel of names) {
    assert.ok(!rel.endsWith('.halvo-part'), rel);
    assert.equal(fs.readFileSync(path.join(st.dest, rel), 'utf8'), 'x', rel);
  }
});
