// Look-alike pictures in a real browser: a photo, its identical copy and a
// resized version (made with ImageMagick) show as one "Same picture" group
// with thumbnails from /pic, the largest first.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { startSession, tempDir, setMtime } from './halvo.mjs';

// Debian's ImageMagick, called by its own path.
const CONVERT = fs.existsSync('/usr/bin/convert') ? '/usr/bin/convert' : 'convert';

test('a resized photo and two identical copies make one Same picture group of three', async (t) => {
  const root = tempDir();
  const dir = path.join(root, 'home', 'Photos');
  fs.mkdirSync(path.join(dir, 'small'), { recursive: true });
  const big = path.join(dir, 'beach.jpg');
  execFileSync(CONVERT, ['-seed', '11', '-size', '1600x1200', 'plasma:fractal', '-blur', '0x3', '-quality', '90', big]);
  fs.copyFileSync(big, path.join(dir, 'beach copy.jpg'));
  execFileSync(CONVERT, [big, '-resize', '400x300', '-quality', '85', path.join(dir, 'small', 'beach small.jpg')]);
  execFileSync(CONVERT, ['-seed', '12', '-size', '1200x900', 'plasma:fractal', '-blur', '0x3', path.join(dir, 'other.jpg')]);
  setMtime(big, '2020-01-01');
  setMtime(path.join(dir, 'beach copy.jpg'), '2021-01-01');
  const { halvo, browser, page } = await startSession(t, root);

  const pics = [];
  page.on('response', (r) => {
    if (new URL(r.url()).pathname === '/pic') pics.push(r.status());
  });
  await page.goto(`${halvo.url}&pick=${encodeURIComponent(dir)}`);
  await page.locator('#btn-dupes:enabled').waitFor();
  await page.click('#btn-dupes');
  await page.locator('#screen-dupes.active').waitFor({ timeout: 60000 });

  const cards = page.locator('#d-list .group');
  assert.equal(await cards.count(), 1);
  const card = cards.first();
  assert.match(await card.locator('.ghead').innerText(), /🖼️ Same picture\s*3 versions/);
  assert.match(await card.innerText(), /Found by the picture itself, not the name/);
  const rows = await card.locator('.frow').evaluateAll((rs) =>
    rs.map((r) => ({ name: r.querySelector('.fname').textContent, dims: r.querySelector('.fdim').textContent })),
  );
  assert.deepEqual(rows.map((r) => r.name), ['beach.jpg', 'beach copy.jpg', 'beach small.jpg']);
  assert.match(rows[0].dims, /^1600×1200 · /);
  assert.match(rows[2].dims, /^400×300 · /);

  // Every thumbnail loads from /pic.
  const imgs = card.locator('.thumb img');
  assert.equal(await imgs.count(), 3);
  await page.waitForFunction(
    () => [...document.querySelectorAll('#d-list .thumb img')].every((i) => i.complete && i.naturalWidth > 0),
    null,
    { timeout: 10000 },
  );
  const srcs = await imgs.evaluateAll((is) => is.map((i) => new URL(i.src).pathname));
  assert.deepEqual(srcs, ['/pic', '/pic', '/pic']);
  assert.ok(pics.length >= 3 && pics.every((s) => s === 200), JSON.stringify(pics));
  assert.deepEqual(browser.errors, []);

  const shots = process.env.HALVO_SHOTS;
  if (shots) {
    fs.mkdirSync(shots, { recursive: true });
    await page.screenshot({ path: path.join(shots, 'same-picture.png'), fullPage: true });
  }
});

test('while pictures are compared, the scan screen says how each was read', async (t) => {
  const root = tempDir();
  const dir = path.join(root, 'home', 'Photos');
  fs.mkdirSync(dir, { recursive: true });
  execFileSync(CONVERT, ['-seed', '5', '-size', '640x480', 'plasma:fractal', path.join(dir, 'a.jpg')]);
  const { halvo, browser, page } = await startSession(t, root);
  // The fixture scans in a blink, so the pictures phase is held on screen by
  // answering the status polls with the real reply in that phase.
  let held = true;
  await page.route('**/api/scan/status*', async (route) => {
    const real = await route.fetch();
    const s = await real.json();
    if (held) {
      Object.assign(s, {
        phase: 'pictures',
        picTotal: 1200,
        picDone: 450,
        picThumb: 120,
        picDc: 300,
        picFull: 28,
        picFailed: 2,
      });
    }
    await route.fulfill({ response: real, json: s });
  });
  await page.goto(`${halvo.url}&pick=${encodeURIComponent(dir)}`);
  await page.locator('#btn-dupes:enabled').waitFor();
  await page.click('#btn-dupes');
  const count = page.locator('#scan-count');
  await page.waitForFunction(() => /pictures/.test(document.querySelector('#scan-count')?.textContent || ''));
  const text = await count.innerText();
  assert.match(text, /^1 file · looked at 450 of 1,200 pictures/);
  assert.match(text, /120 from previews · 300 quick · 28 full · 2 unreadable/);
  assert.equal(await page.locator('#scan-title').innerText(), 'Comparing pictures…');
  const shots = process.env.HALVO_SHOTS;
  if (shots) {
    fs.mkdirSync(shots, { recursive: true });
    await page.screenshot({ path: path.join(shots, 'pictures-phase.png') });
  }
  held = false;
  await page.locator('#screen-dupes.active').waitFor({ timeout: 60000 });
  assert.deepEqual(browser.errors, []);
});
