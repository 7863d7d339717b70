// Places, folder listing and reveal.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startHalvo, writeTree, toHalvo, waitFor, WINE } from './helpers.mjs';

// The system's root: "/" on Linux, the system drive on Windows.
const SYSTEM_ROOT = WINE ? { path: 'C:\\', name: /^Local Disk \(C:\)$/ } : { path: '/', name: / \(\/\)$/ };

test('places: drives first (the root file system among them), then the home folders that exist, in order', async (t) => {
  const h = await startHalvo();
  t.after(() => h.stop());
  for (const d of ['Videos', 'Desktop', 'Pictures']) fs.mkdirSync(path.join(h.home, d));
  fs.writeFileSync(path.join(h.home, 'Music'), 'a file, not a folder');
  const places = await h.api('/api/places');
  const root = places.find((p) => p.path === SYSTEM_ROOT.path);
  assert.ok(root, 'the root file system is listed');
  assert.deepEqual(Object.keys(root), ['name', 'path', 'kind', 'free', 'total']);
  assert.match(root.name, SYSTEM_ROOT.name);
  assert.ok(root.total > 0 && root.free >= 0 && root.free <= root.total);
  const firstFolder = places.findIndex((p) => p.kind === 'folder');
  assert.ok(places.slice(0, firstFolder).every((p) => ['drive', 'usb', 'network'].includes(p.kind)));
  assert.deepEqual(places.slice(firstFolder), ['Desktop', 'Pictures', 'Videos'].map((n) => ({
    name: n, path: path.join(h.home, n), kind: 'folder', free: 0, total: 0,
  })));
  assert.equal(new Set(places.map((p) => p.path)).size, places.length, 'each mount point once');
  assert.ok(!places.some((p) => /^\/(proc|sys|dev|run|boot)(\/|$)/.test(p.path)));
});

test('list: sorted visible folders, hidden and linked ones left out, everything else counted as files', async (t) => {
  const h = await startHalvo();
  t.after(() => h.stop());
  const dir = path.join(h.root, 'tree');
  writeTree(dir, { 'b/x': '1', 'A/x': '1', 'C/x': '1', '.git/x': '1', 'node_modules/x': '1', 'f1.txt': 'a', '.hidden': 'b' });
  // Wine shows a Unix symbolic link as what it points to.
  if (!WINE) {
    fs.symlinkSync(path.join(dir, 'b'), path.join(dir, 'link-to-b'));
    fs.symlinkSync(path.join(dir, 'f1.txt'), path.join(dir, 'link-to-file'));
  }
  const r = await h.api('/api/list', { path: dir + '/' });
  assert.deepEqual(Object.keys(r), ['dirs', 'files', 'parent', 'path']);
  assert.deepEqual(r.dirs, [
    { name: 'A', path: path.join(dir, 'A'), system: false },
    { name: 'b', path: path.join(dir, 'b'), system: false },
    { name: 'C', path: path.join(dir, 'C'), system: false },
    { name: 'node_modules', path: path.join(dir, 'node_modules'), system: true },
  ]);
  assert.equal(r.files, WINE ? 2 : 4); // f1.txt, .hidden and the two links
  assert.equal(r.path, dir + '/', 'path comes back exactly as sent');
  assert.equal(r.parent, dir, 'parent of a path with a trailing slash is the folder itself, cleaned');
});

test('list: files only gives an empty list, a root has an empty parent, a file is refused', async (t) => {
  const h = await startHalvo();
  t.after(() => h.stop());
  const dir = path.join(h.root, 'flat');
  writeTree(dir, { 'a.txt': 'a', 'b.txt': 'b', 'c.txt': 'c' });
  const flat = await h.api('/api/list', { path: dir });
  assert.deepEqual(flat.dirs, []);
  assert.equal(flat.files, 3);
  assert.equal(flat.parent, h.root);

  const root = await h.api('/api/list', { path: SYSTEM_ROOT.path });
  assert.equal(root.parent, '');
  // Windows hides its own folders by their hidden+system attributes (unit-tested).
  if (!WINE) assert.ok(!root.dirs.some((d) => ['proc', 'sys', 'dev', 'usr', 'etc'].includes(d.name)), 'OS folders are hidden');

  for (const p of [path.join(dir, 'a.txt'), path.join(dir, 'missing'), '']) {
    const r = await h.call('/api/list', { path: p });
    assert.equal(r.status, 400, p);
    assert.deepEqual(r.json, { error: "Can't open this folder" });
  }
});

test('reveal always answers ok, also for a missing path, and never runs the path', async (t) => {
  const before = new Set(WINE ? explorers().map((p) => p.pid) : []);
  const h = await startHalvo({ env: { PATH: '/nonexistent', DBUS_SESSION_BUS_ADDRESS: '' } });
  t.after(() => h.stop());
  // Wine's explorer (and the desktop it starts) waits for a display that is
  // not there, holding this test's pipes: the ones it caused are ended, also
  // when the test fails. One may have ended on its own meanwhile.
  if (WINE) {
    t.after(() => {
      for (const p of explorers()) {
        if (before.has(p.pid)) continue;
        try { process.kill(p.pid, 'SIGKILL'); } catch (e) { if (e.code !== 'ESRCH') throw e; }
      }
    });
  }
  const marker = path.join(h.root, 'ran');
  for (const p of [h.root, path.join(h.root, 'nope'), `$(touch ${marker})`, `; touch ${marker}`]) {
    assert.deepEqual(await h.api('/api/reveal', { path: p }), { ok: true });
  }
  assert.ok(!fs.existsSync(marker));
  const bad = await h.call('/api/reveal', null, { raw: '{"path":' });
  assert.equal(bad.status, 400);
  if (WINE) {
    // Explorer was asked to open the folder and to select each other path,
    // each as one argument.
    const mine = (p) => p.argv.some((a) => a.includes(path.basename(h.root)));
    const asked = await waitFor(() => {
      const found = explorers().filter(mine);
      return found.length >= 4 ? found : null;
    }, 10000, 'the four explorer.exe');
    assert.deepEqual(asked.map((p) => p.argv.slice(1)).sort(), [
      [toHalvo(h.root)],
      ['/select,', toHalvo(path.join(h.root, 'nope'))],
      ['/select,', `$(touch ${marker})`],
      ['/select,', `; touch ${marker}`],
    ].sort());
  }
});

// The explorer.exe processes under Wine, with their arguments.
function explorers() {
  const out = [];
  for (const pid of fs.readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
    let argv;
    try {
      argv = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').filter((a) => a !== '');
    } catch {
      continue;
    }
    if (argv.length && /\\explorer\.exe$/i.test(argv[0])) out.push({ pid: Number(pid), argv });
  }
  return out;
}
