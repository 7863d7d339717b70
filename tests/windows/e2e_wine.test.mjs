// One browser flow against Halvo.exe under Wine: scan a folder on a mapped
// drive that stands in for a USB stick, remove the extra copy (parked in
// "Halvo Duplicates" there), and undo. scripts/test-windows runs it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startSession, tempDir, writeTree, setMtime } from '../e2e/halvo.mjs';

const prefix = process.env.WINEPREFIX;

test('on a mapped stick the extra is parked, and Undo puts it back', { skip: !prefix && 'WINEPREFIX is not set' }, async (t) => {
  const root = tempDir();
  const stick = path.join(root, 'stick');
  writeTree(stick, { 'photo.dat': Buffer.alloc(2000, 'P'), 'sub/photo.dat': Buffer.alloc(2000, 'P') });
  setMtime(path.join(stick, 'photo.dat'), '2020-01-01');
  setMtime(path.join(stick, 'sub/photo.dat'), '2022-01-01');
  const link = path.join(prefix, 'dosdevices', 'r:');
  fs.rmSync(link, { force: true });
  fs.symlinkSync(stick, link);
  t.after(() => fs.rmSync(link, { force: true }));
  const { halvo, browser, page } = await startSession(t, root, { env: { HALVO_TEST_DRIVE: 'R:\\' } });
  const moved = path.join(stick, 'sub/photo.dat');
  const parked = path.join(stick, 'Halvo Duplicates', 'photo.dat');

  await page.goto(`${halvo.url}&pick=${encodeURIComponent('R:\\')}`);
  await page.locator('#btn-dupes:enabled').waitFor();
  await page.click('#btn-dupes');
  await page.locator('#screen-dupes.active').waitFor({ timeout: 60000 });
  assert.equal(await page.locator('#d-list .group .frow.keep .fname').innerText(), 'photo.dat');
  assert.equal(await page.locator('#d-list .group .frow.keep .fdir').innerText(), 'R:\\ · Jan 1, 2020');
  await page.click('#btn-recycle');
  await page.locator('#m-confirm:not(.hidden)').waitFor();
  assert.deepEqual(await page.$$eval('#mc-list > div', (ds) => ds.map((d) => d.textContent)), ['R:\\sub\\photo.dat']);
  await page.click('#mc-ok');

  await page.locator('#screen-done.active').waitFor();
  assert.equal((await page.locator('#done-big').innerText()).trim(), '2.0 KB freed');
  assert.ok(!fs.existsSync(moved));
  assert.ok(fs.existsSync(parked));

  page.once('dialog', (d) => d.accept());
  await page.click('#done-undo');
  await page.locator('#toast.show').waitFor();
  assert.equal((await page.locator('#toast').innerText()).trim(), '1 file put back');
  await page.locator('#screen-home.active').waitFor();
  assert.ok(fs.existsSync(moved), 'the copy is back in its folder');
  assert.ok(!fs.existsSync(parked));
  assert.deepEqual(browser.errors, []);
});
