// The external-drive backup through the real binary, with a stand-in stick on
// /dev/shm (another file system than the home folder's).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startHalvo, tempDir, writeTree, sleep, readHalvoJson, SYSTEM_ROOT, WINE } from './helpers.mjs';

// Each build names its own system.
const SYSTEM = `pick another drive: this is the drive ${WINE ? 'Windows' : 'Linux'} is on`;

function stickDir(t) {
  const dir = fs.mkdtempSync('/dev/shm/halvo-stick-');
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

async function withStick(t, files, opts = {}) {
  const root = opts.root || tempDir();
  const stick = opts.stick || stickDir(t);
  if (files) writeTree(path.join(root, 'home'), files);
  const h = await startHalvo({ root, env: { HALVO_TEST_DRIVE: stick } });
  t.after(() => h.stop());
  return { h, root, stick, home: path.join(root, 'home') };
}

async function backupToEnd(h, drive) {
  const start = await h.call('/api/v12/backup/start', { drive });
  assert.equal(start.status, 200, start.text);
  assert.deepEqual(start.json, { ok: true });
  for (;;) {
    const st = await h.api('/api/v12/backup/status');
    if (!['planning', 'copying'].includes(st.phase)) return st;
    await sleep(20);
  }
}

// Every file under dir, relative to it.
function listTree(dir, base = dir) {
  const out = [];
  for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) out.push(...listTree(p, base));
    else out.push(path.relative(base, p));
  }
  return out.sort();
}

test('the three refusals, for the plan and the start; status before any start', async (t) => {
  const { h, stick } = await withStick(t, { 'Documents/a.txt': 'a' });
  assert.equal((await h.call('/api/v12/backup/status')).text, '{"phase":"none"}\n');
  assert.deepEqual(await h.api('/api/v12/backup/cancel'), { ok: true });
  const cases = [
    [{}, 'pick a drive first'],
    [{ drive: '   ' }, 'pick a drive first'],
    [{ drive: SYSTEM_ROOT }, SYSTEM],
    // Under Wine the test's home is on Z:, not on the system drive.
    [{ drive: WINE ? 'C:\\users' : h.home }, SYSTEM],
    [{ drive: stick + '-gone' }, 'that drive is not connected'],
  ];
  for (const route of ['/api/v12/backup/plan', '/api/v12/backup/start']) {
    for (const [body, error] of cases) {
      const r = await h.call(route, body);
      assert.equal(r.status, 400, `${route} ${JSON.stringify(body)}`);
      assert.deepEqual(r.json, { error });
    }
    const garbage = await h.call(route, null, { raw: '{"drive": [' });
    assert.deepEqual(garbage.json, { error: 'pick a drive first' });
  }
  assert.equal((await h.call('/api/v12/backup/status')).text, '{"phase":"none"}\n');
  assert.deepEqual(fs.readdirSync(stick), []);
});

test('the drive list ends with the test drive; the system drive is marked', async (t) => {
  const { h, stick } = await withStick(t, {});
  const list = await h.api('/api/v12/drives');
  assert.ok(Array.isArray(list));
  assert.deepEqual(list.at(-1), { name: 'My Passport (E:)', path: stick, kind: 'usb', free: 800000000000, total: 1000000000000, system: false });
  assert.equal(list.find((d) => d.path === SYSTEM_ROOT)?.system, true);
  assert.ok(list.every((d) => d.kind !== 'network'));
});

test('backup, then nothing is new; a touched file is; a second run the same day numbers it', async (t) => {
  const { h, stick, home } = await withStick(t, {
    'Documents/Taxes/2024.pdf': 'pdf',
    'Pictures/Trip/IMG_1.jpg': Buffer.alloc(3 << 20, 1),
    'Music/song.mp3': 'not backed up',
  });
  const plan = await h.api('/api/v12/backup/plan', { drive: stick });
  const dest = plan.dest;
  assert.match(path.basename(dest), /^\d{4}-\d{2}-\d{2}$/);
  assert.deepEqual(plan, { new: 2, same: 0, bytes: 3 + (3 << 20), free: plan.free, dest: path.join(stick, 'Halvo Backup', path.basename(dest)), sources: ['Documents', 'Pictures'], first: true });
  assert.ok(plan.free > 0);

  const st = await backupToEnd(h, stick);
  assert.equal(st.phase, 'done');
  assert.deepEqual(Object.keys(st), ['phase', 'total', 'done', 'skipped', 'bytesTotal', 'bytesDone', 'dest', 'error', 'failed', 'secs']);
  assert.equal(st.total, 2);
  assert.equal(st.done, 2);
  assert.equal(st.bytesDone, plan.bytes);
  assert.deepEqual(st.failed, []);
  assert.equal(st.dest, dest);
  assert.deepEqual(listTree(dest), ['Documents/Taxes/2024.pdf', 'Pictures/Trip/IMG_1.jpg']);
  const indexText = fs.readFileSync(path.join(stick, 'Halvo Backup', 'halvo-backup-index.json'), 'utf8');
  assert.deepEqual(Object.keys(JSON.parse(indexText)), ['documents\\taxes\\2024.pdf', 'pictures\\trip\\img_1.jpg']);
  assert.ok(!indexText.endsWith('\n'));

  let again = await h.api('/api/v12/backup/plan', { drive: stick });
  assert.equal(again.new, 0);
  assert.equal(again.same, 2);
  assert.equal(again.first, false);

  const later = new Date(Date.now() + 5000);
  fs.utimesSync(path.join(home, 'Documents/Taxes/2024.pdf'), later, later);
  again = await h.api('/api/v12/backup/plan', { drive: stick });
  assert.equal(again.new, 1);
  const st2 = await backupToEnd(h, stick);
  assert.equal(st2.phase, 'done');
  assert.equal(st2.skipped, 1);
  assert.deepEqual(listTree(dest), ['Documents/Taxes/2024 (2).pdf', 'Documents/Taxes/2024.pdf', 'Pictures/Trip/IMG_1.jpg']);
  assert.equal((await h.api('/api/v12/backup/plan', { drive: stick })).new, 0);

  // A folder renamed only in case is still backed up.
  fs.renameSync(path.join(home, 'Pictures/Trip'), path.join(home, 'Pictures/trip'));
  assert.equal((await h.api('/api/v12/backup/plan', { drive: stick })).new, 0);
});

test('not enough space: the sentence in megabytes, nothing copied, no index', async (t) => {
  const root = tempDir();
  const stick = stickDir(t);
  const docs = path.join(root, 'home/Documents');
  fs.mkdirSync(docs, { recursive: true });
  // Sparse: larger than the stick without using the disk.
  const size = fs.statfsSync(stick).bavail * fs.statfsSync(stick).bsize + 1e9;
  fs.closeSync(fs.openSync(path.join(docs, 'huge.bin'), 'w'));
  fs.truncateSync(path.join(docs, 'huge.bin'), size);
  const { h } = await withStick(t, null, { root, stick });
  const plan = await h.api('/api/v12/backup/plan', { drive: stick });
  assert.equal(plan.bytes, size);
  const st = await backupToEnd(h, stick);
  assert.equal(st.phase, 'error');
  const m = st.error.match(/^not enough space on the drive: need (\d+) MB, free (\d+) MB$/);
  assert.ok(m, st.error);
  assert.equal(Number(m[1]), Math.floor(size / 1048576));
  assert.ok(Math.abs(Number(m[2]) - Math.floor(plan.free / 1048576)) < 200, `${m[2]} vs ${plan.free}`);
  assert.equal(st.total, 1);
  assert.equal(st.done, 0);
  assert.equal(st.bytesDone, 0);
  assert.deepEqual(fs.readdirSync(stick), []);
});

test('250 failures list the first 200; the rest is backed up and indexed', async (t) => {
  const files = { 'Pictures/ok.jpg': 'j' };
  for (let i = 0; i < 250; i++) files[`Documents/f${i}.txt`] = 'x';
  const { h, stick } = await withStick(t, files);
  const plan = await h.api('/api/v12/backup/plan', { drive: stick });
  // A file where the day folder's Documents folder would go.
  writeTree(plan.dest, { Documents: 'in the way' });
  const st = await backupToEnd(h, stick);
  assert.equal(st.phase, 'done');
  assert.equal(st.total, 251);
  assert.equal(st.done, 251);
  assert.equal(st.failed.length, 200);
  for (const f of st.failed) {
    assert.match(f.path, /\/Documents\/f\d+\.txt$/);
    assert.ok(f.error.length > 0);
  }
  const index = readHalvoJson(path.join(stick, 'Halvo Backup', 'halvo-backup-index.json'));
  assert.deepEqual(Object.keys(index), ['pictures\\ok.jpg']);
  assert.equal((await h.api('/api/v12/backup/plan', { drive: stick })).new, 250);
});

test('killed mid-copy: no incomplete file under a final name; the next run completes', async (t) => {
  const root = tempDir();
  const stick = stickDir(t);
  const docs = path.join(root, 'home/Documents');
  fs.mkdirSync(docs, { recursive: true });
  const sizes = {};
  for (let i = 0; i < 12; i++) {
    const p = path.join(docs, `part${i}.bin`);
    fs.writeFileSync(p, Buffer.alloc(1024, i));
    fs.truncateSync(p, 60 << 20);  // sparse: quick to make, real bytes to copy
    sizes[`part${i}.bin`] = 60 << 20;
  }
  const first = await startHalvo({ root, env: { HALVO_TEST_DRIVE: stick } });
  t.after(() => first.stop());
  const start = await first.call('/api/v12/backup/start', { drive: stick });
  assert.equal(start.status, 200);
  let st;
  for (;;) {
    st = await first.api('/api/v12/backup/status');
    if (st.phase === 'copying' && st.bytesDone > 0) break;
    assert.ok(['planning', 'copying'].includes(st.phase), `the backup ended before it could be killed: ${st.phase}`);
  }
  first.proc.kill('SIGKILL');
  await first.exited;
  const day = st.dest;
  for (const rel of listTree(day)) {
    if (rel.endsWith('.halvo-part')) continue;
    assert.equal(fs.statSync(path.join(day, rel)).size, sizes[path.basename(rel)], `${rel} is incomplete`);
  }

  const second = await startHalvo({ root, env: { HALVO_TEST_DRIVE: stick } });
  t.after(() => second.stop());
  const st2 = await backupToEnd(second, stick);
  assert.equal(st2.phase, 'done');
  assert.deepEqual(st2.failed, []);
  const names = listTree(day);
  assert.ok(!names.some((n) => n.endsWith('.halvo-part')), names.join(', '));
  for (const name of Object.keys(sizes)) assert.ok(names.includes(`Documents/${name}`), `${name} missing: ${names}`);
  for (const rel of names) assert.equal(fs.statSync(path.join(day, rel)).size, 60 << 20);
  assert.equal((await second.api('/api/v12/backup/plan', { drive: stick })).new, 0);
});
