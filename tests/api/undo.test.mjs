// The undo route over journals written in the data folder.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { startHalvo, writeTree, toHalvo, readHalvoJson, WINE } from './helpers.mjs';

function journal(h, name, when, moves) {
  const p = path.join(h.dataDir, 'undo', name);
  const halvoPath = (s) => (s.startsWith('recyclebin:') ? 'recyclebin:' + toHalvo(s.slice(11)) : toHalvo(s));
  const written = moves.map((m) => ({ from: toHalvo(m.from), to: halvoPath(m.to) }));
  fs.writeFileSync(p, JSON.stringify({ when, moves: written }, null, 1));
  return p;
}

test('nothing to undo: an error, and ping has no undo', async (t) => {
  const h = await startHalvo();
  t.after(() => h.stop());
  const r = await h.call('/api/undo');
  assert.equal(r.status, 400);
  assert.deepEqual(r.json, { error: 'Nothing to undo' });
  assert.equal((await h.api('/api/ping')).undo, null);
});

test('undo walks back newest batch first, removes emptied folders, then the batch before', async (t) => {
  const h = await startHalvo();
  t.after(() => h.stop());
  const d = path.join(h.root, 'd');
  // Batch 1 (older): organize put three files under Music/Singer and Pictures.
  writeTree(d, { 'Music/Singer/a.mp3': 'a', 'Music/Singer/b.mp3': 'b', 'Pictures/c.jpg': 'c', 'Pictures/other.jpg': 'o' });
  journal(h, '20240101-100000.000.json', '2024-01-01 10:00:00', [
    { from: path.join(d, 'a.mp3'), to: path.join(d, 'Music/Singer/a.mp3') },
    { from: path.join(d, 'b.mp3'), to: path.join(d, 'Music/Singer/b.mp3') },
    { from: path.join(d, 'c.jpg'), to: path.join(d, 'Pictures/c.jpg') },
  ]);
  // Batch 2 (newer): two files sorted into a new folder.
  writeTree(d, { 'Docs/x.pdf': 'x', 'Docs/y.pdf': 'y' });
  const newest = journal(h, '20240305-140709.123.json', '2024-03-05 14:07:09', [
    { from: path.join(d, 'x.pdf'), to: path.join(d, 'Docs/x.pdf') },
    { from: path.join(d, 'y.pdf'), to: path.join(d, 'Docs/y.pdf') },
  ]);

  assert.deepEqual((await h.api('/api/ping')).undo, { when: '2024-03-05 14:07:09', count: 2 });
  assert.deepEqual(await h.api('/api/undo'), { failed: null, restored: 2 });
  assert.equal(fs.readFileSync(path.join(d, 'x.pdf'), 'utf8'), 'x');
  assert.ok(!fs.existsSync(path.join(d, 'Docs')), 'the emptied folder is gone');
  assert.ok(!fs.existsSync(newest) && fs.existsSync(newest + '.done'));

  assert.deepEqual((await h.api('/api/ping')).undo, { when: '2024-01-01 10:00:00', count: 3 });
  assert.deepEqual(await h.api('/api/undo'), { failed: null, restored: 3 });
  assert.ok(!fs.existsSync(path.join(d, 'Music')), 'Singer and then Music emptied and removed');
  assert.ok(fs.existsSync(path.join(d, 'Pictures/other.jpg')), 'a folder that still holds files stays');
  assert.equal((await h.api('/api/ping')).undo, null);
  assert.deepEqual((await h.call('/api/undo')).json, { error: 'Nothing to undo' });
});

test('a move that cannot go back is reported, kept in the journal, and tried again next time', async (t) => {
  const h = await startHalvo();
  t.after(() => h.stop());
  const d = path.join(h.root, 'd');
  writeTree(d, { 'S/1.txt': '1', 'S/2.txt': '2', 'S/3.txt': '3', '2.txt': 'a new file took the name' });
  const p = journal(h, '20240305-140709.123.json', '2024-03-05 14:07:09', [1, 2, 3].map((n) => ({
    from: path.join(d, `${n}.txt`), to: path.join(d, `S/${n}.txt`),
  })));
  const r = await h.api('/api/undo');
  assert.equal(r.restored, 2);
  assert.deepEqual(r.failed, [{ path: path.join(d, 'S/2.txt'), error: 'a file with that name is already there' }]);
  assert.equal(fs.readFileSync(path.join(d, '2.txt'), 'utf8'), 'a new file took the name');
  const kept = readHalvoJson(p);
  assert.deepEqual(kept, { when: '2024-03-05 14:07:09', moves: [{ from: path.join(d, '2.txt'), to: path.join(d, 'S/2.txt') }] });
  assert.deepEqual((await h.api('/api/ping')).undo, { when: '2024-03-05 14:07:09', count: 1 });

  fs.unlinkSync(path.join(d, '2.txt'));
  assert.deepEqual(await h.api('/api/undo'), { failed: null, restored: 1 });
  assert.equal(fs.readFileSync(path.join(d, '2.txt'), 'utf8'), '2');
});

test('a damaged journal is set aside under a name that says so, and the next undo reaches the batch before', async (t) => {
  const h = await startHalvo();
  t.after(() => h.stop());
  const d = path.join(h.home, 'docs');
  writeTree(d, { 'moved/a.txt': 'a' });
  journal(h, '20240101-000000.000.json', '2024-01-01 00:00:00', [{ from: path.join(d, 'a.txt'), to: path.join(d, 'moved/a.txt') }]);
  const bad = path.join(h.dataDir, 'undo', '20240202-000000.000.json');
  const text = '{"when": "2024-02-02 00:00:00", "moves": [';
  fs.writeFileSync(bad, text);
  assert.deepEqual((await h.api('/api/ping')).undo, { when: '', count: 0 });
  const r = await h.call('/api/undo');
  assert.equal(r.status, 400);
  assert.deepEqual(r.json, { error: 'The undo list of this batch is damaged; nothing was moved.' });
  assert.ok(fs.existsSync(path.join(d, 'moved/a.txt')), 'nothing moved');
  assert.ok(!fs.existsSync(bad));
  assert.equal(fs.readFileSync(bad + '.damaged', 'utf8'), text, 'kept as it was, for the user to look at');

  assert.deepEqual((await h.api('/api/ping')).undo, { when: '2024-01-01 00:00:00', count: 1 });
  assert.deepEqual(await h.api('/api/undo'), { failed: null, restored: 1 });
  assert.equal(fs.readFileSync(path.join(d, 'a.txt'), 'utf8'), 'a');
});

// The freedesktop.org Trash is Linux's; Halvo.exe restores from "$Recycle.Bin",
// tested on fixtures under Wine.
test('recyclebin entries come back from the Trash; a missing one names its former path', { skip: WINE && 'Linux Trash' }, async (t) => {
  const h = await startHalvo();
  t.after(() => h.stop());
  const d = path.join(h.home, 'docs');
  writeTree(d, { 'gone.txt': 'g', 'back.txt': 'b' });
  execFileSync('gio', ['trash', path.join(d, 'back.txt')], { env: { ...process.env, HOME: h.home, XDG_DATA_HOME: '' } });
  assert.ok(!fs.existsSync(path.join(d, 'back.txt')));
  fs.unlinkSync(path.join(d, 'gone.txt'));
  journal(h, '20240305-140709.123.json', '2024-03-05 14:07:09', [
    { from: path.join(d, 'back.txt'), to: 'recyclebin:' + path.join(d, 'back.txt') },
    { from: path.join(d, 'gone.txt'), to: 'recyclebin:' + path.join(d, 'gone.txt') },
  ]);
  const r = await h.api('/api/undo');
  assert.equal(r.restored, 1);
  assert.deepEqual(r.failed, [{ path: path.join(d, 'gone.txt'), error: 'not found in the Trash; restore it from the Trash' }]);
  assert.equal(fs.readFileSync(path.join(d, 'back.txt'), 'utf8'), 'b');
});
