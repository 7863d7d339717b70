// The home screen in a real browser: places, the folder picker, choosing a
// folder, and closing Halvo.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { startSession, tempDir, writeTree } from './halvo.mjs';

// A folder name that would run script if the page put it into markup unescaped.
const EVIL = '<img src=x onerror="window.__pwned=1">&amp;';

test('places, folder picker, choosing a folder and closing Halvo', async (t) => {
  const root = tempDir();
  const home = path.join(root, 'home');
  writeTree(home, {
    Desktop: null,
    Documents: null,
    Pictures: null,
    'Documents/Only files/one.txt': '1',
    'Documents/Only files/two.txt': '2',
    'Documents/Only files/three.txt': '3',
    'Documents/Projects/notes.txt': 'n',
    'Documents/node_modules/x.js': 'x',
    'Documents/.hidden/secret.txt': 's',
    [`Documents/${EVIL}/a.txt`]: 'a',
  });
  const { halvo, browser, page } = await startSession(t, root);
  const docs = path.join(home, 'Documents');
  const onlyFiles = path.join(docs, 'Only files');

  await page.goto(halvo.url);

  // Places: the page shows what the server lists, in its order.
  const places = await halvo.api('/api/places');
  await page.locator('#places .place').first().waitFor();
  const shown = await page.$$eval('#places .place', (bs) => bs.map((b) => b.dataset.path));
  assert.deepEqual(
    shown,
    places.map((p) => p.path),
  );
  assert.ok(shown.includes('/'), 'the root file system is a place');
  for (const name of ['Desktop', 'Documents', 'Pictures']) assert.ok(shown.includes(path.join(home, name)), name);
  assert.ok(!shown.includes(path.join(home, 'Music')), 'a missing home folder is not a place');
  const rootCard = page.locator('#places .place[data-path="/"]');
  assert.match(await rootCard.innerText(), /free of/);
  const pics = page.locator(`#places .place[data-path="${path.join(home, 'Pictures')}"]`);
  assert.equal(await pics.locator('b').innerText(), 'Pictures');
  assert.equal(await pics.locator('small').innerText(), path.join(home, 'Pictures'));

  // The version line names the platform the server runs on.
  assert.equal(
    (await page.locator('.ver').innerText()).trim(),
    'Halvo for Linux v1.3 · PC cleaning runs only on this computer, nothing is uploaded',
  );

  // Nothing chosen: both actions wait.
  assert.equal(await page.locator('#btn-dupes').isDisabled(), true);
  assert.equal(await page.locator('#btn-org').isDisabled(), true);
  assert.equal(await page.locator('#picked').isHidden(), true);

  // A place click chooses it and highlights only that card.
  await rootCard.click();
  assert.equal(await page.locator('#picked-path').innerText(), '/');
  assert.deepEqual(await page.$$eval('#places .place.sel', (bs) => bs.map((b) => b.dataset.path)), ['/']);

  // The picker starts at the chosen place: a drive root has no way up but
  // offers every other non-folder place.
  await page.click('#btn-browse');
  await page.locator('#m-browse:not(.hidden)').waitFor();
  assert.equal(await page.locator('#mb-title').innerText(), 'Choose a folder');
  await page.waitForFunction(() => document.getElementById('mb-path').textContent === '/');
  const rootRows = await page.$$eval('#mb-list .mrow', (rs) => rs.map((r) => [r.dataset.path ?? null, r.textContent]));
  assert.ok(!rootRows.some(([, txt]) => txt.includes('Up one level')));
  const otherDrives = places.filter((p) => p.kind !== 'folder' && p.path !== '/');
  assert.deepEqual(
    rootRows.filter(([, txt]) => txt.startsWith('💽 ')),
    otherDrives.map((p) => [p.path, '💽 ' + p.name]),
  );

  // Walk down to Documents, one row at a time.
  const steps = [];
  for (let p = docs; p !== '/'; p = path.dirname(p)) steps.unshift(p);
  for (const p of steps) {
    await page.click(`#mb-list .mrow[data-path="${p}"]`);
    await page.waitForFunction((want) => document.getElementById('mb-path').textContent === want, p);
  }
  const docRows = await page.$$eval('#mb-list .mrow', (rs) => rs.map((r) => r.textContent));
  assert.deepEqual(docRows, [
    '⬆️ Up one level',
    '📁 ' + EVIL,
    '📁 node_modules system, skipped',
    '📁 Only files',
    '📁 Projects',
  ]);
  // The hostile name stayed text.
  assert.equal(await page.locator('#mb-list img').count(), 0);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  const sys = page.locator('#mb-list .mrow', { hasText: 'node_modules' }).locator('.sys');
  assert.equal(await sys.innerText(), 'system, skipped');

  // Up one level, then back down.
  await page.click('#mb-list .mrow:has-text("Up one level")');
  await page.waitForFunction((want) => document.getElementById('mb-path').textContent === want, home);
  assert.deepEqual(await page.$$eval('#mb-list .mrow', (rs) => rs.map((r) => r.textContent)), [
    '⬆️ Up one level',
    '📁 Desktop',
    '📁 Documents',
    '📁 Pictures',
  ]);
  await page.click(`#mb-list .mrow[data-path="${docs}"]`);
  await page.waitForFunction((want) => document.getElementById('mb-path').textContent === want, docs);

  // A folder with files only.
  await page.click(`#mb-list .mrow[data-path="${onlyFiles}"]`);
  await page.waitForFunction((want) => document.getElementById('mb-path').textContent === want, onlyFiles);
  assert.deepEqual(await page.$$eval('#mb-list .mrow', (rs) => rs.map((r) => [r.className, r.textContent])), [
    ['mrow', '⬆️ Up one level'],
    ['mrow empty', 'No folders inside (3 files)'],
  ]);

  // "Use this folder" chooses it; no place card matches it; the next step
  // comes into view even on a short window.
  await page.setViewportSize({ width: 1000, height: 600 });
  await page.evaluate(() => window.scrollTo(0, 0));
  const actionsInView = () =>
    page.evaluate(() => {
      const r = document.querySelector('#screen-home .actions').getBoundingClientRect();
      return r.top >= 0 && r.bottom <= window.innerHeight;
    });
  assert.equal(await actionsInView(), false, 'the actions start below the fold');
  await page.click('#mb-ok');
  await page.waitForFunction(() => {
    const r = document.querySelector('#screen-home .actions').getBoundingClientRect();
    return r.top >= 0 && r.bottom <= window.innerHeight;
  });
  assert.equal(await actionsInView(), true);
  await page.setViewportSize({ width: 1000, height: 900 });
  assert.equal(await page.locator('#m-browse').isHidden(), true);
  assert.equal(await page.locator('#picked').isVisible(), true);
  assert.equal(await page.locator('#picked-path').innerText(), onlyFiles);
  assert.equal(await page.locator('#btn-dupes').isEnabled(), true);
  assert.equal(await page.locator('#btn-org').isEnabled(), true);
  assert.equal(await page.locator('#places .place.sel').count(), 0);

  // Cancel leaves the choice alone even after walking elsewhere.
  await page.click('#btn-browse');
  await page.waitForFunction((want) => document.getElementById('mb-path').textContent === want, onlyFiles);
  await page.click('#mb-list .mrow:has-text("Up one level")');
  await page.waitForFunction((want) => document.getElementById('mb-path').textContent === want, docs);
  await page.click('#mb-cancel');
  assert.equal(await page.locator('#m-browse').isHidden(), true);
  assert.equal(await page.locator('#picked-path').innerText(), onlyFiles);

  // A folder that cannot be listed: a toast, and the picker stays where it was.
  await page.click('#btn-browse');
  await page.waitForFunction((want) => document.getElementById('mb-path').textContent === want, onlyFiles);
  await page.click('#mb-list .mrow:has-text("Up one level")');
  await page.waitForFunction((want) => document.getElementById('mb-path').textContent === want, docs);
  fs.rmSync(path.join(docs, 'Projects'), { recursive: true });
  await page.click('#mb-list .mrow:has-text("Projects")');
  await page.locator('#toast.show').waitFor();
  assert.equal(await page.locator('#toast').innerText(), "Can't open this folder");
  assert.equal(await page.locator('#mb-path').innerText(), docs);
  await page.click('#mb-cancel');

  assert.deepEqual(browser.errors, []);

  // Closing: confirm, then the page is replaced and the process ends.
  let asked = '';
  page.once('dialog', (d) => {
    asked = d.message();
    d.accept();
  });
  await page.click('#btn-quit');
  await page.getByText('Halvo is closed. You can close this tab.').waitFor();
  assert.equal(asked, 'Close Halvo?');
  assert.equal(await page.locator('#app').count(), 0);
  assert.deepEqual(await halvo.exited, { code: 0, signal: null });
});

test('the pick address chooses a place, a wrong token stops every call', async (t) => {
  const root = tempDir();
  writeTree(path.join(root, 'home'), { Music: null, 'Music/song.mp3': 'x' });
  const { halvo, browser, page } = await startSession(t, root);
  const music = path.join(halvo.home, 'Music');

  await page.goto(`${halvo.url}&pick=${encodeURIComponent(music)}`);
  await page.locator('#places .place.sel').waitFor();
  assert.deepEqual(await page.$$eval('#places .place.sel', (bs) => bs.map((b) => b.dataset.path)), [music]);
  assert.equal(await page.locator('#picked-path').innerText(), music);
  assert.equal(await page.locator('#btn-dupes').isEnabled(), true);
  assert.equal(await page.locator('#btn-org').isEnabled(), true);
  assert.equal(await page.locator('#undo-card').isHidden(), true);

  // Cancelling the close box keeps everything running.
  page.once('dialog', (d) => d.dismiss());
  await page.click('#btn-quit');
  assert.equal(await page.locator('#screen-home.active').count(), 1);
  assert.equal((await halvo.api('/api/ping')).ok, true);

  await page.goto(`${halvo.base}/?t=wrong`);
  await page.locator('#toast.show').waitFor();
  assert.equal(await page.locator('#toast').innerText(), 'Halvo stopped. Open it again.');
  assert.equal(await page.locator('#places .place').count(), 0);

  // The address as the log gives it (no key): the page says where to find
  // the right one instead of claiming that Halvo stopped.
  await page.goto(`${halvo.base}/`);
  await page.locator('#toast.show').waitFor();
  assert.equal(
    await page.locator('#toast').innerText(),
    'This address has no key. Use the address Halvo printed when it started, or start Halvo again.',
  );
  assert.equal((await halvo.api('/api/ping')).ok, true);
  assert.deepEqual(browser.errors, []);
});

// A stick that the desktop mounted under /run/media/<user>/ is a place like
// any other. Stood in for by a bind mount of a folder, where mounting is
// allowed here.
test('a stick mounted under /run/media appears among the places', async (t) => {
  const root = tempDir();
  const source = path.join(root, 'stick-files');
  writeTree(source, { 'DCIM/a.jpg': 'a' });
  const point = path.join('/run/media', `halvo-test-${process.pid}`, 'STICK');
  try {
    fs.mkdirSync(point, { recursive: true });
    execFileSync('mount', ['--bind', source, point], { stdio: 'ignore' });
  } catch (e) {
    fs.rmSync(path.dirname(point), { recursive: true, force: true });
    t.skip(`a bind mount under /run/media is not possible here (${e.message.split('\n')[0]})`);
    return;
  }
  t.after(() => {
    try {
      execFileSync('umount', [point], { stdio: 'ignore' });
    } finally {
      fs.rmSync(path.dirname(point), { recursive: true, force: true });
    }
  });
  const { halvo, page } = await startSession(t, root);
  await page.goto(halvo.url);
  const card = page.locator(`#places .place[data-path="${point}"]`);
  await card.waitFor();
  assert.match(await card.textContent(), /STICK/);
});
