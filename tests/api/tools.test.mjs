// The tools' routes against the real binary: Downloads sort, the WhatsApp and
// screenshots listings, and the tools remover with its journal and Undo.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startHalvo, tempDir, writeTree, readHalvoJson, readHalvoText, WINE } from './helpers.mjs';

const DAY = 24 * 3600 * 1000;

// Sets a file's modification time to `ms` ago.
function age(p, ms) {
  const t = new Date(Date.now() - ms);
  fs.utimesSync(p, t, t);
}

function journals(h) {
  const dir = path.join(h.dataDir, 'undo');
  return fs
    .readdirSync(dir)
    .filter((n) => n.endsWith('.json'))
    .sort()
    .map((n) => readHalvoJson(path.join(dir, n)));
}

// ---------------------------------------------------------------- Downloads sort

test('downloads preview: what is left out, categories, numbered targets, newest first', async (t) => {
  const h = await startHalvo();
  t.after(() => h.stop());
  const dl = path.join(h.home, 'Downloads');
  const files = {
    'a.jpg': 'new picture',
    'b.JPG': 'other picture',
    'setup.exe': 'installer',
    'disk.iso': 'image',
    'notes.pdf': 'doc',
    'tool.dll': 'lib',
    'notes.ini': 'cfg',
    'desktop.ini': 'sys',
    'movie.crdownload': 'half',
    'file.part': 'half',
    '~$report.docx': 'lock',
    '.hidden.txt': 'dot',
    'fresh.png': 'just finished',
    'Pictures/a.jpg': 'already sorted',
    'Pictures/old.jpg': 'inside a subfolder',
  };
  writeTree(dl, files);
  // Wine shows a Unix symbolic link as the file it points to.
  if (!WINE) fs.symlinkSync(path.join(dl, 'a.jpg'), path.join(dl, 'link.jpg'));
  const ages = { 'a.jpg': 3, 'b.JPG': 4, 'setup.exe': 5, 'disk.iso': 6, 'notes.pdf': 7 };
  for (const n of Object.keys(files)) if (n !== 'fresh.png') age(path.join(dl, n), (ages[n] || 10) * 60_000);
  age(path.join(dl, 'fresh.png'), 60_000);

  const r = await h.api('/api/v12/downloads/preview');
  assert.equal(r.dir, dl);
  assert.deepEqual(
    r.items.map((x) => [x.name, x.cat, path.relative(dl, x.to)]),
    [
      ['a.jpg', 'Pictures', 'Pictures/a (2).jpg'],
      ['b.JPG', 'Pictures', 'Pictures/b.JPG'],
      ['setup.exe', 'Apps', 'Apps/setup.exe'],
      ['disk.iso', 'Other', 'Other/disk.iso'],
      ['notes.pdf', 'Documents', 'Documents/notes.pdf'],
    ],
  );
  const a = r.items[0];
  assert.deepEqual(Object.keys(a), ['path', 'name', 'size', 'mtime', 'cat', 'to']);
  assert.equal(a.size, 'new picture'.length);

  // Three minutes later the fresh file is listed too.
  age(path.join(dl, 'fresh.png'), 3 * 60_000);
  const again = await h.api('/api/v12/downloads/preview');
  assert.ok(again.items.some((x) => x.name === 'fresh.png'));
});

test('downloads preview: two files wanting one target get numbered; empty and missing folders', async (t) => {
  const h = await startHalvo();
  t.after(() => h.stop());
  const r0 = await h.call('/api/v12/downloads/preview');
  assert.equal(r0.status, 400);
  assert.deepEqual(r0.json, { error: "can't open the Downloads folder" });

  const dl = path.join(h.home, 'Downloads');
  fs.mkdirSync(dl);
  assert.deepEqual((await h.api('/api/v12/downloads/preview')).items, []);

  writeTree(dl, { 'x.jpg': '1', 'X.JPG': '2' });
  for (const n of ['x.jpg', 'X.JPG']) age(path.join(dl, n), 10 * 60_000);
  const tos = (await h.api('/api/v12/downloads/preview')).items.map((x) => path.basename(x.to)).sort();
  assert.equal(tos.length, 2);
  assert.ok(
    tos.some((n) => /\(2\)/.test(n)),
    `one of ${tos} is numbered`,
  );
});

test('downloads apply: moves what was previewed, refuses the rest, journals ahead, and undoes', async (t) => {
  const h = await startHalvo();
  t.after(() => h.stop());
  const dl = path.join(h.home, 'Downloads');
  writeTree(dl, {
    'a.jpg': 'a',
    'song.mp3': 'm',
    'grows.zip': 'z',
    'gone.txt': 'g',
    'Pictures/in.jpg': 'sorted',
    'later.pdf': 'not previewed',
  });
  for (const n of ['a.jpg', 'song.mp3', 'grows.zip', 'gone.txt', 'Pictures/in.jpg']) age(path.join(dl, n), DAY);
  const r = await h.api('/api/v12/downloads/preview');
  assert.equal(r.items.length, 4);
  // After the preview: one file grows (still downloading), one vanishes, a new one arrives.
  fs.appendFileSync(path.join(dl, 'grows.zip'), 'more');
  fs.rmSync(path.join(dl, 'gone.txt'));
  age(path.join(dl, 'later.pdf'), DAY);
  const elsewhere = path.join(h.root, 'elsewhere.jpg');
  fs.writeFileSync(elsewhere, 'e');

  const paths = [
    path.join(dl, 'a.jpg'),
    path.join(dl, 'Pictures/in.jpg'),
    elsewhere,
    path.join(dl, 'grows.zip'),
    path.join(dl, 'gone.txt'),
    path.join(dl, 'later.pdf'),
    path.join(dl, 'song.mp3'),
  ];
  const out = await h.api('/api/v12/downloads/apply', { paths });
  assert.equal(out.moved, 2);
  assert.deepEqual(
    out.failed.map((f) => [path.basename(f.path), f.error]),
    [
      ['in.jpg', 'not a loose file in Downloads'],
      ['elsewhere.jpg', 'not a loose file in Downloads'],
      ['grows.zip', 'changed since the list — look again'],
      ['gone.txt', 'file is gone'],
      ['later.pdf', 'not in the list, look again'],
    ],
  );
  assert.equal(fs.readFileSync(path.join(dl, 'Pictures/a.jpg'), 'utf8'), 'a');
  assert.equal(fs.readFileSync(path.join(dl, 'Music/song.mp3'), 'utf8'), 'm');
  assert.ok(fs.existsSync(path.join(dl, 'grows.zip')) && fs.existsSync(elsewhere));
  assert.ok(!fs.existsSync(path.join(dl, 'Other')), 'nothing moved into Other');

  const [j] = journals(h);
  assert.deepEqual(j.moves, [
    { from: path.join(dl, 'a.jpg'), to: path.join(dl, 'Pictures/a.jpg') },
    { from: path.join(dl, 'song.mp3'), to: path.join(dl, 'Music/song.mp3') },
  ]);
  assert.deepEqual(await h.api('/api/undo'), { failed: null, restored: 2 });
  assert.ok(fs.existsSync(path.join(dl, 'a.jpg')) && fs.existsSync(path.join(dl, 'song.mp3')));
  assert.ok(!fs.existsSync(path.join(dl, 'Music')), 'the emptied Music folder is gone');
});

test('downloads apply: nothing selected, and a body that is no request says so', async (t) => {
  const h = await startHalvo();
  t.after(() => h.stop());
  for (const raw of ['{"paths":[]}', '{}']) {
    const r = await h.call('/api/v12/downloads/apply', null, { raw });
    assert.equal(r.status, 400, raw);
    assert.deepEqual(r.json, { error: 'nothing selected' }, raw);
  }
  // The JSON reader's own sentence, as every route gives it.
  const bad = {
    '': /^EOF$/,
    'garbage{': /syntax error while parsing value/,
    '{"paths":"x"}': /^json: cannot unmarshal string into field paths of type \[\]string$/,
  };
  for (const [raw, want] of Object.entries(bad)) {
    const r = await h.call('/api/v12/downloads/apply', null, { raw });
    assert.equal(r.status, 400, raw);
    assert.match(r.json.error, want, raw);
  }
});

// ---------------------------------------------------------------- WhatsApp

test('whatsapp: folders, loose files, categories, sent, forwarded copies, and the allow-list', async (t) => {
  const h = await startHalvo();
  t.after(() => h.stop());
  const big = Buffer.alloc(200_000, 7);
  const bigTwin = Buffer.from(big);
  bigTwin[100_000] = 1; // differs only in the middle: still a quick-hash copy
  const pkg = path.join(h.localAppData, 'Packages/5319275A.WhatsAppDesktop_cv1g1gvanyjgm/LocalState/shared/transfers');
  writeTree(pkg, {
    'WhatsApp Ptt 2024-01-01 at 10.00.00.ogg': 'voice',
    'note.opus': 'opus',
    'WhatsApp GIF 2024-01-01.mp4': 'gif',
    'sticker.webp': 'img',
    'photo.jpg': 'same photo',
    'report.pdf': 'doc',
    'pack.zip': 'zip',
    'clip.mp4': big,
    '.Statuses/status.jpg': 'status',
    '.thumb.jpg': 'dot',
  });
  writeTree(path.join(h.home, 'Documents/WhatsApp'), { 'Media/Sent/photo copy.jpg': 'same photo', 'v.mp4': bigTwin });
  writeTree(h.home, {
    'Downloads/WhatsApp Image 2024-05-01.jpeg': 'same photo',
    'Downloads/Sub/WhatsApp Image 2024-05-02.jpeg': 'in a subfolder',
    'Desktop/WhatsApp Video 1.mp4': 'v1',
    'Desktop/whatsapp audio 2.mp3': 'a2',
    'Desktop/WhatsAppish.jpg': 'no',
  });
  age(path.join(pkg, 'photo.jpg'), 3 * DAY);
  age(path.join(h.home, 'Documents/WhatsApp/Media/Sent/photo copy.jpg'), 2 * DAY);
  age(path.join(h.home, 'Downloads/WhatsApp Image 2024-05-01.jpeg'), 1 * DAY);
  age(path.join(pkg, 'clip.mp4'), 2 * DAY);
  age(path.join(h.home, 'Documents/WhatsApp/v.mp4'), 1 * DAY);

  const r = await h.api('/api/v12/whatsapp');
  const by = Object.fromEntries(r.items.map((x) => [x.name, x]));
  assert.deepEqual(Object.keys(r.items[0]), ['path', 'name', 'size', 'mtime', 'cat', 'dup', 'sent']);
  assert.deepEqual(Object.keys(by).sort(), [
    'WhatsApp GIF 2024-01-01.mp4',
    'WhatsApp Image 2024-05-01.jpeg',
    'WhatsApp Ptt 2024-01-01 at 10.00.00.ogg',
    'WhatsApp Video 1.mp4',
    'clip.mp4',
    'note.opus',
    'pack.zip',
    'photo copy.jpg',
    'photo.jpg',
    'report.pdf',
    'sticker.webp',
    'v.mp4',
    'whatsapp audio 2.mp3',
  ]);
  const cats = Object.fromEntries(Object.entries(by).map(([n, x]) => [n, x.cat]));
  assert.equal(cats['WhatsApp Ptt 2024-01-01 at 10.00.00.ogg'], 'voice');
  assert.equal(cats['note.opus'], 'voice');
  assert.equal(cats['WhatsApp GIF 2024-01-01.mp4'], 'gifs');
  assert.equal(cats['sticker.webp'], 'images');
  assert.equal(cats['report.pdf'], 'docs');
  assert.equal(cats['pack.zip'], 'other');
  assert.equal(cats['whatsapp audio 2.mp3'], 'audio');
  assert.equal(cats['clip.mp4'], 'video');
  // The same photo three times: the oldest is the original.
  assert.equal(by['photo.jpg'].dup, false);
  assert.equal(by['photo copy.jpg'].dup, true);
  assert.equal(by['WhatsApp Image 2024-05-01.jpeg'].dup, true);
  assert.equal(by['clip.mp4'].dup, false);
  assert.equal(by['v.mp4'].dup, true, 'equal size, first and last 64 KiB equal');
  assert.equal(by['pack.zip'].dup, false);
  assert.equal(by['photo copy.jpg'].sent, true);
  assert.equal(by['photo.jpg'].sent, false);
  assert.equal(by['WhatsApp Image 2024-05-01.jpeg'].sent, false);
  // Categories count and sum.
  assert.deepEqual(r.cats.video, { n: 3, bytes: big.length * 2 + 2 });
  assert.deepEqual(r.cats.voice, { n: 2, bytes: 'voice'.length + 'opus'.length });
  assert.equal(r.cats.stickers, undefined);
  // Roots: the folders, then one entry per loose file's folder.
  assert.deepEqual(r.roots, [
    pkg,
    path.join(h.home, 'Documents/WhatsApp'),
    path.join(h.home, 'Downloads'),
    path.join(h.home, 'Desktop'),
    path.join(h.home, 'Desktop'),
  ]);
});

test('whatsapp: nothing found gives empty lists and an empty allow-list', async (t) => {
  const h = await startHalvo();
  t.after(() => h.stop());
  writeTree(h.home, { 'Pictures/Screenshots/Screenshot 1.png': 'png' });
  age(path.join(h.home, 'Pictures/Screenshots/Screenshot 1.png'), 40 * DAY);
  const s = await h.api('/api/v12/screens', { days: 30 });
  assert.equal(s.items.length, 1);
  assert.deepEqual(await h.api('/api/v12/whatsapp'), { items: [], cats: {}, roots: [] });
  const r = await h.api('/api/v12/recycle', { paths: [s.items[0].path] });
  assert.deepEqual(r.failed, [{ path: s.items[0].path, error: 'not in the list, look again' }]);
});

// ---------------------------------------------------------------- Screenshots

test('screens: folders, Desktop names, age, OneDrive reached twice counted once, garbage body', async (t) => {
  const root = tempDir();
  const home = path.join(root, 'home');
  const h = await startHalvo({ root, env: { OneDrive: path.join(home, 'OneDrive') } });
  t.after(() => h.stop());
  writeTree(home, {
    'Pictures/Screenshots/old.png': 'o',
    'Pictures/Screenshots/young.png': 'y',
    'Pictures/Screenshots/notes.txt': 't',
    'Pictures/Screenshots/Sub/deep.jpg': 'd',
    'Videos/Captures/Recording.mp4': 'rec',
    'OneDrive/Pictures/Screenshots/od.png': 'od',
    'Desktop/Screenshot 2024-01-01.png': 'desk',
    'Desktop/My screenshot.png': 'not anchored',
    'Desktop/Capture.txt': 'no picture',
    'Desktop/snip.JPG': 'snip',
  });
  const old = (rel, days) => age(path.join(home, rel), days * DAY);
  old('Pictures/Screenshots/old.png', 31);
  old('Pictures/Screenshots/young.png', 29);
  old('Pictures/Screenshots/notes.txt', 90);
  old('Pictures/Screenshots/Sub/deep.jpg', 100);
  old('Videos/Captures/Recording.mp4', 60);
  old('OneDrive/Pictures/Screenshots/od.png', 45);
  old('Desktop/Screenshot 2024-01-01.png', 50);
  old('Desktop/My screenshot.png', 50);
  old('Desktop/snip.JPG', 10);

  const r = await h.api('/api/v12/screens', { days: 30 });
  const names = r.items.map((x) => x.name);
  assert.deepEqual([...names].sort(), ['Recording.mp4', 'Screenshot 2024-01-01.png', 'deep.jpg', 'od.png', 'old.png']);
  assert.equal(r.items.find((x) => x.name === 'Recording.mp4').cat, 'video');
  assert.equal(r.items.find((x) => x.name === 'old.png').cat, 'image');
  assert.ok(r.items.every((x) => x.dup === false && x.sent === false));
  assert.equal(r.total, 7, 'young.png and snip.JPG are counted, od.png once');
  assert.equal(r.bytes, ['rec', 'desk', 'd', 'od', 'o'].join('').length);
  // The Desktop comes last, in name order.
  assert.equal(names.at(-1), 'Screenshot 2024-01-01.png');

  for (const raw of ['', 'not json']) {
    const g = await h.call('/api/v12/screens', null, { raw });
    assert.equal(g.status, 200);
    assert.equal(g.json.items.length, 7, 'days 0 lists every screenshot');
  }
});

// ---------------------------------------------------------------- Removal

test('tools removal: the last listing only, unchanged files only, trash and undo', async (t) => {
  const h = await startHalvo();
  t.after(() => h.stop());
  // Wine's Recycle Bin is this Trash, used only when its folder is there.
  const trash = path.join(h.home, '.local/share/Trash');
  if (WINE) fs.mkdirSync(path.join(trash, 'files'), { recursive: true });
  const shots = path.join(h.home, 'Pictures/Screenshots');
  writeTree(shots, { 'a.png': 'aaa', 'b.png': 'bb', 'c.png': 'c', 'd.png': 'dd' });
  writeTree(h.home, { 'Downloads/WhatsApp Image 1.jpg': 'w', 'Desktop/other.png': 'x' });
  for (const n of ['a.png', 'b.png', 'c.png', 'd.png']) age(path.join(shots, n), 40 * DAY);
  const wa = await h.api('/api/v12/whatsapp');
  assert.equal(wa.items.length, 1);
  await h.api('/api/v12/screens', { days: 30 });
  // After the listing: c changes, d is replaced by another file of the same size.
  fs.appendFileSync(path.join(shots, 'c.png'), 'grown');
  const dStat = fs.statSync(path.join(shots, 'd.png'));
  fs.writeFileSync(path.join(shots, 'd2.png'), 'DD');
  fs.renameSync(path.join(shots, 'd2.png'), path.join(shots, 'd.png'));
  fs.utimesSync(path.join(shots, 'd.png'), dStat.atime, dStat.mtime);

  const other = path.join(h.home, 'Desktop/other.png');
  const paths = [
    path.join(shots, 'a.png'),
    other,
    wa.items[0].path,
    path.join(shots, 'c.png'),
    path.join(shots, 'd.png'),
    path.join(shots, 'b.png'),
    path.join(shots, 'a.png'),
  ];
  const r = await h.api('/api/v12/recycle', { paths });
  assert.deepEqual(r.recycled, [path.join(shots, 'a.png'), path.join(shots, 'b.png')]);
  assert.equal(r.freed, 5);
  assert.deepEqual(
    r.failed.map((f) => [path.basename(f.path), f.error]),
    [
      ['other.png', 'not in the list, look again'],
      ['WhatsApp Image 1.jpg', 'not in the list, look again'],
      ['c.png', 'changed since the list — look again'],
      ['d.png', 'changed since the list — look again'],
      ['a.png', 'file is gone'],
    ],
  );
  for (const n of ['c.png', 'd.png']) assert.ok(fs.existsSync(path.join(shots, n)), n + ' stays');
  assert.ok(fs.existsSync(other) && fs.existsSync(wa.items[0].path));
  // In the home trash, with its info file.
  assert.deepEqual(fs.readdirSync(path.join(trash, 'files')).sort(), ['a.png', 'b.png']);
  const [j] = journals(h);
  // Each entry names the Trash item the file became (Windows' shell does not tell it).
  const item = (n) => (WINE ? {} : { item: path.join(trash, 'files', n) });
  assert.deepEqual(j.moves, [
    { from: path.join(shots, 'a.png'), to: 'recyclebin:' + path.join(shots, 'a.png'), ...item('a.png') },
    { from: path.join(shots, 'b.png'), to: 'recyclebin:' + path.join(shots, 'b.png'), ...item('b.png') },
  ]);
  const log = readHalvoText(path.join(h.dataDir, 'recycled.txt')).trim().split('\n');
  assert.deepEqual(
    log.map((l) => l.split('\t')[1]),
    [path.join(shots, 'a.png'), path.join(shots, 'b.png')],
  );
  // Halvo.exe restores from "$Recycle.Bin" (tested on fixtures under Wine),
  // which Wine's Trash does not have.
  if (WINE) return;

  assert.deepEqual(await h.api('/api/undo'), { failed: null, restored: 2 });
  assert.equal(fs.readFileSync(path.join(shots, 'a.png'), 'utf8'), 'aaa');
  assert.equal(fs.readFileSync(path.join(shots, 'b.png'), 'utf8'), 'bb');
  assert.deepEqual(fs.readdirSync(path.join(trash, 'files')), []);

  const n = await h.call('/api/v12/recycle', null, { raw: '{"paths":[]}' });
  assert.deepEqual(n.json, { error: 'Nothing selected' });
  for (const [raw, want] of [['', /^EOF$/], ['x', /syntax error while parsing value/]]) {
    const r = await h.call('/api/v12/recycle', null, { raw });
    assert.equal(r.status, 400, raw);
    assert.match(r.json.error, want, raw);
  }
});

test('tools removal: a screenshot on a drive without a trash is parked in "Halvo Trash" and comes back', async (t) => {
  const root = tempDir();
  const drive = path.join(root, 'stick');
  const h = await startHalvo({ root, env: { HALVO_TEST_DRIVE: drive, OneDrive: path.join(drive, 'OneDrive') } });
  t.after(() => h.stop());
  const shots = path.join(drive, 'OneDrive/Pictures/Screenshots');
  writeTree(shots, { 's.png': 'shot' });
  writeTree(drive, { 'Halvo Trash/s.png': 'an earlier one' });
  age(path.join(shots, 's.png'), 100 * DAY);
  const s = await h.api('/api/v12/screens', { days: 90 });
  assert.deepEqual(
    s.items.map((x) => x.path),
    [path.join(shots, 's.png')],
  );
  const r = await h.api('/api/v12/recycle', { paths: [path.join(shots, 's.png')] });
  assert.deepEqual(r.recycled, [path.join(shots, 's.png')]);
  const parked = path.join(drive, 'Halvo Trash/s (2).png');
  assert.equal(fs.readFileSync(parked, 'utf8'), 'shot');
  assert.equal(fs.readFileSync(path.join(drive, 'Halvo Trash/s.png'), 'utf8'), 'an earlier one');
  assert.deepEqual(journals(h)[0].moves, [{ from: path.join(shots, 's.png'), to: parked }]);
  assert.deepEqual(await h.api('/api/undo'), { failed: null, restored: 1 });
  assert.equal(fs.readFileSync(path.join(shots, 's.png'), 'utf8'), 'shot');
});
