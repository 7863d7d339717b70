// The tool views in a real browser: Sort Downloads with Undo and its
// automatic mode, the WhatsApp cleaner's categories, copies and removal, and
// the Screenshots cleaner's ages, removal and Undo.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startSession, tempDir, writeTree } from './halvo.mjs';

const DAY = 24 * 3600 * 1000;

function age(p, days) {
  const t = new Date(Date.now() - days * DAY);
  fs.utimesSync(p, t, t);
}

async function openTool(page, kind) {
  await page.click(`#v12-home [data-tool="${kind}"]`);
  await page.locator('#screen-v12.active #v12-go').waitFor();
}

async function rowNames(page) {
  return page.$$eval('#screen-v12 .v12-row .v12-name', (ns) => ns.map((n) => n.textContent));
}

test('Sort Downloads previews, sorts, undoes, and opens itself at start when asked', async (t) => {
  const root = tempDir();
  const home = path.join(root, 'home');
  const dl = path.join(home, 'Downloads');
  writeTree(dl, { 'a.jpg': 'a', 'b.pdf': 'b', 'setup.exe': 'e', 'movie.crdownload': 'half', 'fresh.png': 'f' });
  for (const [n, d] of [
    ['a.jpg', 1],
    ['b.pdf', 2],
    ['setup.exe', 3],
    ['movie.crdownload', 3],
  ])
    age(path.join(dl, n), d);
  const { halvo, browser, page } = await startSession(t, root);
  await page.goto(halvo.url);
  await openTool(page, 'dl');

  // Grouped in the fixed order, all ticked; the unfinished and fresh files are not there.
  assert.deepEqual(await rowNames(page), ['a.jpg', 'b.pdf', 'setup.exe']);
  assert.deepEqual(await page.$$eval('#screen-v12 .v12-group h2 small', (s) => s.map((x) => x.textContent.trim())), [
    '→ 📁 Downloads/Pictures · 1',
    '→ 📁 Downloads/Documents · 1',
    '→ 📁 Downloads/Apps · 1',
  ]);
  assert.equal(await page.locator('#v12-go').innerText(), 'Sort 3 files');
  await page.locator('.v12-ck').nth(1).uncheck();
  assert.equal(await page.locator('#v12-go').innerText(), 'Sort 2 files');

  await page.click('#v12-go');
  await page.locator('#m-confirm:not(.hidden)').waitFor();
  assert.equal(await page.locator('#mc-title').innerText(), 'Sort 2 downloads?');
  assert.deepEqual(await page.$$eval('#mc-list > div', (d) => d.map((x) => x.textContent)), [
    'a.jpg → 📁 Pictures',
    'setup.exe → 📁 Apps',
  ]);
  await page.click('#mc-ok');
  await page.locator('#screen-done.active').waitFor();
  assert.equal(await page.locator('#done-big').innerText(), '2 files moved');
  assert.ok(fs.existsSync(path.join(dl, 'Pictures/a.jpg')) && fs.existsSync(path.join(dl, 'Apps/setup.exe')));
  assert.ok(fs.existsSync(path.join(dl, 'b.pdf')), 'the unticked file stays');
  assert.ok(fs.existsSync(path.join(dl, 'movie.crdownload')));

  await page.click('#done-undo');
  await page.locator('#screen-home.active').waitFor();
  await page.waitForFunction(() => document.getElementById('toast').textContent === '2 files put back');
  assert.ok(fs.existsSync(path.join(dl, 'a.jpg')) && fs.existsSync(path.join(dl, 'setup.exe')));
  assert.ok(!fs.existsSync(path.join(dl, 'Pictures')) && !fs.existsSync(path.join(dl, 'Apps')));

  // Automatic mode: stored by the switch, then the view opens itself after a reload.
  await openTool(page, 'dl');
  await page.click('#v12-auto');
  assert.equal(await page.evaluate(() => localStorage.getItem('halvo.dlAuto')), '1');
  await page.reload();
  await page.locator('#screen-v12.active .v12-banner').waitFor({ timeout: 5000 });
  assert.match(await page.locator('.v12-banner').innerText(), /New downloads to sort/);
  assert.deepEqual(browser.errors, []);
});

test('Sort Downloads in automatic mode stays quiet with nothing to sort', async (t) => {
  const root = tempDir();
  fs.mkdirSync(path.join(root, 'home/Downloads'), { recursive: true });
  const { halvo, browser, page } = await startSession(t, root);
  await page.goto(halvo.url);
  await page.evaluate(() => localStorage.setItem('halvo.dlAuto', '1'));
  await page.reload();
  await page.locator('#v12-home .v12-tile').first().waitFor();
  await page.waitForTimeout(2500);
  assert.equal(await page.locator('#screen-home').evaluate((s) => s.classList.contains('active')), true);
  assert.deepEqual(browser.errors, []);
});

test('WhatsApp cleaner lists by category, tags forwarded copies and removes the chosen ones', async (t) => {
  const root = tempDir();
  const home = path.join(root, 'home');
  writeTree(home, {
    'Documents/WhatsApp/Media/photo.jpg': 'same photo',
    'Documents/WhatsApp/Media/clip.mp4': 'a much longer video',
    'Documents/WhatsApp/Media/Sent/WhatsApp Ptt 1.ogg': 'voice',
    'Downloads/WhatsApp Image 2.jpeg': 'same photo',
  });
  age(path.join(home, 'Documents/WhatsApp/Media/photo.jpg'), 5);
  age(path.join(home, 'Downloads/WhatsApp Image 2.jpeg'), 1);
  const { halvo, browser, page } = await startSession(t, root);
  await page.goto(halvo.url);
  await openTool(page, 'wa');

  assert.deepEqual(await rowNames(page), ['clip.mp4', 'photo.jpg', 'WhatsApp Image 2.jpeg', 'WhatsApp Ptt 1.ogg']);
  const chips = await page.$$eval('.v12-chips .chip', (cs) => cs.map((c) => c.textContent.trim().replace(/\s+/g, ' ')));
  assert.deepEqual(chips, ['All · 44 B', '🖼️ Images · 20 B', '🎬 Videos · 19 B', '🎤 Voice notes · 5 B']);
  const tags = await page.$$eval('#screen-v12 .v12-row', (rs) =>
    rs.map((r) => [...r.querySelectorAll('.v12-tag')].map((x) => x.textContent)),
  );
  assert.deepEqual(tags, [[], [], ['copy'], ['sent']]);
  assert.equal(await page.locator('#v12-go').isDisabled(), true);
  assert.equal(await page.locator('#v12-go').innerText(), 'Tick what to remove');

  // A category chip narrows the list; the copies switch selects every copy.
  await page.click('.v12-chips [data-cat="images"]');
  assert.deepEqual(await rowNames(page), ['photo.jpg', 'WhatsApp Image 2.jpeg']);
  await page.click('[data-act="dup"]');
  assert.deepEqual(await rowNames(page), ['WhatsApp Image 2.jpeg']);
  assert.equal(await page.locator('#v12-go').innerText(), 'Move 1 (10 B) to the Trash');

  await page.click('#v12-go');
  await page.locator('#m-confirm:not(.hidden)').waitFor();
  assert.equal(await page.locator('#mc-title').innerText(), 'Move 1 file to the Trash?');
  assert.deepEqual(await page.$$eval('#mc-list > div', (d) => d.map((x) => x.textContent)), [
    'WhatsApp Image 2.jpeg · 10 B',
  ]);
  await page.click('#mc-ok');
  await page.locator('#screen-done.active').waitFor();
  assert.equal(await page.locator('#done-big').innerText(), '1 file in the Trash · 10 B');
  assert.ok(!fs.existsSync(path.join(home, 'Downloads/WhatsApp Image 2.jpeg')));
  assert.ok(fs.existsSync(path.join(home, '.local/share/Trash/files/WhatsApp Image 2.jpeg')));
  assert.ok(fs.existsSync(path.join(home, 'Documents/WhatsApp/Media/photo.jpg')), 'the original stays');
  assert.deepEqual(browser.errors, []);
});

test('WhatsApp cleaner with nothing to find says so', async (t) => {
  const { halvo, browser, page } = await startSession(t, tempDir());
  await page.goto(halvo.url);
  await openTool(page, 'wa');
  assert.equal(await page.locator('.v12-empty').innerText(), 'No WhatsApp files found on this PC.');
  assert.deepEqual(await rowNames(page), []);
  assert.equal(await page.locator('#v12-go').isDisabled(), true);
  assert.deepEqual(browser.errors, []);
});

test('Screenshots cleaner lists by age, remembers 90 days, removes and undoes', async (t) => {
  const root = tempDir();
  const home = path.join(root, 'home');
  const shots = path.join(home, 'Pictures/Screenshots');
  writeTree(shots, { 'year.png': 'yyyy', 'month.png': 'mm', 'week.png': 'w' });
  writeTree(home, { 'Desktop/Screenshot 5.png': 'desk' });
  age(path.join(shots, 'year.png'), 400);
  age(path.join(shots, 'month.png'), 40);
  age(path.join(shots, 'week.png'), 10);
  age(path.join(home, 'Desktop/Screenshot 5.png'), 100);
  const { halvo, browser, page } = await startSession(t, root);
  await page.goto(halvo.url);
  await openTool(page, 'sc');

  // 30 days by default, oldest first, all ticked.
  assert.deepEqual(await rowNames(page), ['year.png', 'Screenshot 5.png', 'month.png']);
  assert.equal(await page.locator('[data-act="days"].on').innerText(), '30 days');
  assert.equal(await page.locator('#v12-found').innerText(), '3 screenshots older than that · 10 B');
  assert.match(await page.locator('.v12-row small').first().innerText(), / · 400d$/);
  assert.equal(await page.locator('#v12-go').innerText(), 'Move 3 (10 B) to the Trash');

  await page.click('[data-act="days"][data-days="90"]');
  await page.waitForFunction(() => document.querySelectorAll('#screen-v12 .v12-row').length === 2);
  assert.equal(await page.evaluate(() => localStorage.getItem('halvo.scDays')), '90');
  await page.click('#brand');
  await openTool(page, 'sc');
  assert.equal(await page.locator('[data-act="days"].on').innerText(), '3 months');
  assert.deepEqual(await rowNames(page), ['year.png', 'Screenshot 5.png']);

  // Select-all clears, then the bottom button asks for a tick.
  await page.click('#v12-all');
  assert.equal(await page.locator('#v12-go').innerText(), 'Tick what to remove');
  await page.click('#v12-all');
  await page.click('#v12-go');
  await page.click('#mc-ok');
  await page.locator('#screen-done.active').waitFor();
  assert.equal(await page.locator('#done-big').innerText(), '2 files in the Trash · 8 B');
  assert.ok(!fs.existsSync(path.join(shots, 'year.png')));
  assert.ok(!fs.existsSync(path.join(home, 'Desktop/Screenshot 5.png')));

  await page.click('#done-undo');
  await page.waitForFunction(() => document.getElementById('toast').textContent === '2 files put back');
  assert.equal(fs.readFileSync(path.join(shots, 'year.png'), 'utf8'), 'yyyy');
  assert.equal(fs.readFileSync(path.join(home, 'Desktop/Screenshot 5.png'), 'utf8'), 'desk');

  // Hebrew: the screen turns right to left and sizes stay left to right.
  await page.click('#v12-home [data-lang="he"]');
  await openTool(page, 'sc');
  assert.equal(await page.$eval('#screen-v12', (s) => getComputedStyle(s).direction), 'rtl');
  assert.equal(
    await page
      .locator('.v12-size')
      .first()
      .evaluate((e) => e.textContent),
    '\u20664 B\u2069',
  );
  assert.deepEqual(browser.errors, []);
});

test('a removal where every file failed offers no Undo: it would revert an earlier batch', async (t) => {
  const root = tempDir();
  const home = path.join(root, 'home');
  const shots = path.join(home, 'Pictures/Screenshots');
  writeTree(shots, { 'old.png': 'oooo' });
  age(path.join(shots, 'old.png'), 400);
  const { halvo, browser, page } = await startSession(t, root);
  await page.goto(halvo.url);
  await openTool(page, 'sc');
  assert.deepEqual(await rowNames(page), ['old.png']);

  // Gone after the listing: the removal fails for it, and moves nothing.
  fs.rmSync(path.join(shots, 'old.png'));
  await page.click('#v12-go');
  await page.click('#mc-ok');
  await page.locator('#screen-done.active').waitFor();
  assert.match(await page.locator('#done-big').innerText(), /^0 files in the Trash/);
  assert.match(await page.locator('#done-fail').innerText(), /file is gone/);
  assert.equal(await page.locator('#done-undo:visible').count(), 0);
  assert.deepEqual(browser.errors, []);
});

test("a tool's Undo runs without asking again and lists the files it could not put back", async (t) => {
  const root = tempDir();
  const home = path.join(root, 'home');
  const shots = path.join(home, 'Pictures/Screenshots');
  writeTree(shots, { 'a.png': 'aaaa', 'b.png': 'bb' });
  age(path.join(shots, 'a.png'), 400);
  age(path.join(shots, 'b.png'), 400);
  const { halvo, browser, page } = await startSession(t, root);
  await page.goto(halvo.url);
  await openTool(page, 'sc');
  await page.click('#v12-go');
  await page.click('#mc-ok');
  await page.locator('#screen-done.active').waitFor();
  assert.equal(await page.locator('#done-big').innerText(), '2 files in the Trash · 6 B');

  // Emptied from the Trash meanwhile: that one cannot come back.
  const trashed = path.join(home, '.local/share/Trash/files/b.png');
  assert.ok(fs.existsSync(trashed), 'the removal went to the Trash');
  fs.rmSync(trashed);
  await page.click('#done-undo');
  await page.locator('#done-leave:not(.hidden)').waitFor();
  assert.match(await page.locator('#toast').innerText(), /^1 file put back, 1 could not/);
  assert.match(await page.locator('#done-fail').innerText(), /b\.png/);
  assert.equal(fs.readFileSync(path.join(shots, 'a.png'), 'utf8'), 'aaaa');
  assert.deepEqual(browser.errors, []);
});
