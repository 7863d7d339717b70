// Finding and removing duplicates in a real browser against the real server:
// the Trash on the home file system, and parking on a drive without one.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startSession, tempDir, writeTree, setMtime } from './halvo.mjs';

const fill = (ch, n) => Buffer.alloc(n, ch);

async function textOf(page, sel) {
  return (await page.locator(sel).innerText()).trim();
}

// The names of a group's rows, and the one marked to keep.
async function groupState(page, index) {
  const card = page.locator('#d-list .group').nth(index);
  const rows = await card.locator('.frow').evaluateAll((rs) =>
    rs.map((r) => ({
      name: r.querySelector('.fname').textContent,
      keep: r.classList.contains('keep'),
      tag: r.querySelector('.tag').textContent,
    })),
  );
  return { names: rows.map((r) => r.name), kept: rows.filter((r) => r.keep).map((r) => r.name), tags: rows.map((r) => r.tag) };
}

async function scan(page, halvo, folder) {
  await page.goto(`${halvo.url}&pick=${encodeURIComponent(folder)}`);
  await page.locator('#btn-dupes:enabled').waitFor();
  await page.click('#btn-dupes');
  await page.locator('#screen-dupes.active').waitFor({ timeout: 60000 });
}

test('scan, switch the keep rule, pick a copy, and send the extras to the Trash', async (t) => {
  const root = tempDir();
  const home = path.join(root, 'home');
  const dir = path.join(home, 'Stuff');
  writeTree(dir, {
    'a.txt': fill('A', 3000),
    'deep/er/a copy.txt': fill('A', 3000),
    'b1.bin': fill('B', 5000),
    'x/b2.bin': fill('B', 5000),
    'x/y/b3.bin': fill('B', 5000),
    'same size.txt': fill('C', 3000),
    'unique.txt': fill('D', 4000),
  });
  setMtime(path.join(dir, 'a.txt'), '2023-06-01');
  setMtime(path.join(dir, 'deep/er/a copy.txt'), '2020-06-01');
  setMtime(path.join(dir, 'b1.bin'), '2022-01-01');
  setMtime(path.join(dir, 'x/b2.bin'), '2019-01-01');
  setMtime(path.join(dir, 'x/y/b3.bin'), '2021-01-01');
  const { halvo, browser, page } = await startSession(t, root);

  await scan(page, halvo, dir);
  assert.equal(await textOf(page, '#d-files'), '7');
  assert.equal(await textOf(page, '#d-groups'), '2');
  assert.equal(await textOf(page, '#d-space'), '12.7 KB');
  assert.equal(await page.locator('#d-more').isHidden(), true);

  // Largest waste first; the oldest copy is kept at first.
  let b = await groupState(page, 0);
  let a = await groupState(page, 1);
  assert.deepEqual(b.kept, ['b2.bin']);
  assert.deepEqual(a.kept, ['a copy.txt']);
  assert.deepEqual(b.tags.sort(), ['KEEP', 'TRASH', 'TRASH']);
  assert.match(await textOf(page, '#d-list .group >> nth=0 >> .ghead'), /3 copies · 4\.9 KB each/);
  assert.equal(await textOf(page, '#btn-recycle'), 'Review & remove 3 extras (12.7 KB)');

  await page.click('#rule-short');
  assert.equal(await page.locator('#rule-short.on').count(), 1);
  assert.equal(await page.locator('#rule-old.on').count(), 0);
  b = await groupState(page, 0);
  a = await groupState(page, 1);
  assert.deepEqual(b.kept, ['b1.bin']);
  assert.deepEqual(a.kept, ['a.txt']);
  assert.equal(await textOf(page, '#btn-recycle'), 'Review & remove 3 extras (12.7 KB)');

  // "Show" only reveals; it does not change the choice. The call is caught
  // here so that no file manager opens on the test machine.
  await page.route('**/api/reveal', (route) =>
    route.fulfill({ contentType: 'application/json', body: '{"ok":true}' }),
  );
  const reveal = page.waitForRequest('**/api/reveal');
  await page.locator('#d-list .group >> nth=0').locator('.frow', { hasText: 'b3.bin' }).locator('.show').click();
  assert.deepEqual((await reveal).postDataJSON(), { path: path.join(dir, 'x/y/b3.bin') });
  assert.deepEqual((await groupState(page, 0)).kept, ['b1.bin']);

  await page.locator('#d-list .group >> nth=0').locator('.frow', { hasText: 'b3.bin' }).click();
  assert.deepEqual((await groupState(page, 0)).kept, ['b3.bin']);
  assert.deepEqual((await groupState(page, 1)).kept, ['a.txt']);

  const gone = [path.join(dir, 'x/b2.bin'), path.join(dir, 'b1.bin'), path.join(dir, 'deep/er/a copy.txt')];
  const kept = [path.join(dir, 'x/y/b3.bin'), path.join(dir, 'a.txt')];

  // Cancel first: nothing moves.
  await page.click('#btn-recycle');
  await page.locator('#m-confirm:not(.hidden)').waitFor();
  await page.click('#mc-cancel');
  assert.equal(await page.locator('#m-confirm').isHidden(), true);
  for (const p of gone) assert.ok(fs.existsSync(p), p);

  await page.click('#btn-recycle');
  await page.locator('#m-confirm:not(.hidden)').waitFor();
  assert.equal(await textOf(page, '#mc-title'), 'Move 3 files to the Trash?');
  assert.match(await textOf(page, '#mc-text'), /"Halvo Duplicates" folder instead\.\) Frees 12\.7 KB\.$/);
  assert.equal(await textOf(page, '#mc-ok'), 'Confirm: move to Trash');
  const listed = await page.$$eval('#mc-list > div', (ds) => ds.map((d) => d.textContent));
  assert.deepEqual([...listed].sort(), [...gone].sort());
  await page.click('#mc-ok');

  await page.locator('#screen-done.active').waitFor();
  assert.equal(await textOf(page, '#done-big'), '12.7 KB freed');
  assert.equal(await textOf(page, '#done-txt'), '3 extra copies moved to the Trash.');
  assert.equal(await page.locator('#done-fail').isHidden(), true);
  // Trashed copies are journaled too: the batch can be undone.
  assert.equal(await page.locator('#done-undo').isVisible(), true);

  for (const p of gone) assert.ok(!fs.existsSync(p), `${p} left its place`);
  for (const p of kept) assert.ok(fs.existsSync(p), `${p} stayed`);
  const trash = path.join(home, '.local/share/Trash');
  assert.deepEqual(fs.readdirSync(path.join(trash, 'files')).sort(), ['a copy.txt', 'b1.bin', 'b2.bin']);
  assert.deepEqual(fs.readdirSync(path.join(trash, 'info')).sort(), [
    'a copy.txt.trashinfo',
    'b1.bin.trashinfo',
    'b2.bin.trashinfo',
  ]);

  // Home shows the batch as the last clean-up; its Undo brings every copy
  // back out of the Trash.
  await page.click('#screen-done [data-home]');
  await page.locator('#screen-home.active').waitFor();
  await page.locator('#undo-card:not(.hidden)').waitFor();
  assert.equal(await textOf(page, '#undo-title'), 'Last clean-up');
  assert.match(await textOf(page, '#undo-txt'), /^3 files removed on \d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
  page.once('dialog', (d) => d.accept());
  await page.click('#btn-undo');
  await page.locator('#toast.show').waitFor();
  assert.equal(await textOf(page, '#toast'), '3 files put back');
  for (const p of gone) assert.ok(fs.existsSync(p), `${p} is back`);
  assert.deepEqual(fs.readdirSync(path.join(trash, 'files')), []);
  assert.deepEqual(browser.errors, []);
});

test('on a drive without a Trash the extras are parked, and Undo puts them back', async (t) => {
  const root = tempDir();
  const stick = path.join(root, 'stick');
  writeTree(stick, {
    'photo.dat': fill('P', 2000),
    'sub/photo.dat': fill('P', 2000),
  });
  setMtime(path.join(stick, 'photo.dat'), '2020-01-01');
  setMtime(path.join(stick, 'sub/photo.dat'), '2022-01-01');
  const { halvo, browser, page } = await startSession(t, root, { env: { HALVO_TEST_DRIVE: stick } });
  const moved = path.join(stick, 'sub/photo.dat');
  const parked = path.join(stick, 'Halvo Duplicates', 'photo.dat');

  await scan(page, halvo, stick);
  assert.deepEqual((await groupState(page, 0)).kept, ['photo.dat']);
  assert.equal(await page.locator('#d-list .group .frow.keep .fdir').innerText(), `${stick} · Jan 1, 2020`);
  await page.click('#btn-recycle');
  await page.locator('#m-confirm:not(.hidden)').waitFor();
  assert.deepEqual(await page.$$eval('#mc-list > div', (ds) => ds.map((d) => d.textContent)), [moved]);
  await page.click('#mc-ok');

  await page.locator('#screen-done.active').waitFor();
  assert.equal(await textOf(page, '#done-big'), '2.0 KB freed');
  assert.equal(
    await textOf(page, '#done-txt'),
    '1 extra copy moved to the Trash. 1 on a USB/network drive went to the "Halvo Duplicates" folder there.',
  );
  assert.equal(await page.locator('#done-undo').isVisible(), true);
  assert.ok(!fs.existsSync(moved));
  assert.ok(fs.existsSync(parked));

  // Saying no to the browser's box changes nothing.
  page.once('dialog', (d) => d.dismiss());
  await page.click('#done-undo');
  assert.equal(await page.locator('#screen-done.active').count(), 1);
  assert.ok(fs.existsSync(parked));

  let asked = '';
  page.once('dialog', (d) => {
    asked = d.message();
    d.accept();
  });
  await page.click('#done-undo');
  await page.locator('#toast.show').waitFor();
  assert.equal(asked, 'Put the files back where they were?');
  assert.equal(await textOf(page, '#toast'), '1 file put back');
  await page.locator('#screen-home.active').waitFor();
  assert.ok(fs.existsSync(moved), 'the copy is back in its folder');
  assert.ok(!fs.existsSync(parked));
  assert.deepEqual(await halvo.api('/api/ping').then((r) => r.undo), null);
  assert.equal(await page.locator('#undo-card').isHidden(), true);
  assert.deepEqual(browser.errors, []);
});
