// The External drive view in a real browser, with a stand-in stick on
// /dev/shm: the drive list, a back-up from plan to done card, the second
// back-up that finds nothing new, and Stop during a large copy.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startSession, tempDir, writeTree } from './halvo.mjs';

const SHOTS = process.env.HALVO_SHOTS || '';

async function shot(page, name) {
  if (SHOTS) await page.screenshot({ path: path.join(SHOTS, name + '.png'), fullPage: true });
}

function stickDir(t) {
  const dir = fs.mkdtempSync('/dev/shm/halvo-stick-');
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

async function openExt(page) {
  await page.click('#v12-home [data-tool="ext"]');
  await page.locator('#screen-v12.active .v12-drive').first().waitFor();
}

test('the drive view lists the stick, backs up to the done card, then finds nothing new', async (t) => {
  const root = tempDir();
  const stick = stickDir(t);
  const home = path.join(root, 'home');
  writeTree(home, { 'Documents/letter.txt': 'dear', 'Pictures/cat.jpg': 'meow', 'Desktop/todo.txt': 'x' });
  const { halvo, browser, page } = await startSession(t, root, { env: { HALVO_TEST_DRIVE: stick } });
  await page.goto(halvo.url);
  await openExt(page);

  const drives = page.locator('.v12-drive');
  const last = drives.last();
  assert.match(await last.innerText(), /My Passport \(E:\)/);
  assert.match(await last.innerText(), /745 GB free of 931 GB/);
  assert.equal(await last.getAttribute('aria-pressed'), 'true');
  const system = page.locator('.v12-drive[data-path="/"]');
  assert.ok(await system.isDisabled());
  assert.match(await system.innerText(), /Linux is on this drive/);
  assert.equal(await page.locator('.v12-act').count(), 3);
  await shot(page, 'ext-drives');

  await page.click('[data-act="backup"]');
  await page.locator('#m-confirm:not(.hidden)').waitFor();
  assert.equal(await page.locator('#mc-title').innerText(), 'Copy 3 files (9 B) to the drive?');
  const dest = await page.locator('#mc-text').innerText();
  assert.match(dest, /^From Documents, Pictures, Desktop to \/dev\/shm\/.*\/Halvo Backup\/\d{4}-\d{2}-\d{2}\. 0 files are already backed up/);
  assert.ok(await page.locator('#mc-list').isHidden());
  await shot(page, 'ext-confirm');
  await page.click('#mc-ok');
  await page.locator('#screen-done.active').waitFor({ timeout: 15000 });
  assert.equal(await page.locator('#done-big').innerText(), '3 files backed up');
  assert.match(await page.locator('#done-txt').innerText(), /^Saved in \/dev\/shm\/.*\/Halvo Backup\/\d{4}-\d{2}-\d{2}$/);
  assert.match(await page.locator('#done-action').innerText(), /Open the backup folder/);
  await shot(page, 'ext-done');
  const day = fs.readdirSync(path.join(stick, 'Halvo Backup')).find((n) => /^\d{4}-/.test(n));
  assert.equal(fs.readFileSync(path.join(stick, 'Halvo Backup', day, 'Documents/letter.txt'), 'utf8'), 'dear');

  await page.click('#screen-done [data-home]');
  await page.locator('#screen-home.active').waitFor();
  await openExt(page);
  await page.click('[data-act="backup"]');
  await page.waitForFunction(() => document.getElementById('toast').textContent.startsWith('Everything is already backed up'));
  await page.locator('#screen-v12.active .v12-drive').first().waitFor();
  assert.ok(await page.locator('#m-confirm').isHidden());
  assert.deepEqual(browser.errors, []);
});

test('Stop during a large copy ends cancelled with the temporary file gone', async (t) => {
  const root = tempDir();
  const stick = stickDir(t);
  const docs = path.join(root, 'home/Documents');
  fs.mkdirSync(docs, { recursive: true });
  const big = path.join(docs, 'film.mkv');
  fs.writeFileSync(big, 'start');
  fs.truncateSync(big, 2 * 1024 ** 3); // sparse: quick to make, real bytes to copy
  const { halvo, browser, page } = await startSession(t, root, { env: { HALVO_TEST_DRIVE: stick } });
  await page.goto(halvo.url);
  await openExt(page);
  await page.click('[data-act="backup"]');
  await page.locator('#m-confirm:not(.hidden)').waitFor();
  await page.click('#mc-ok');
  await page.locator('#v12-pstop [data-act="stop"]').waitFor();
  // Stop once the copy is under way: its temporary file is on the stick.
  const part = () => {
    const found = [];
    const walk = (d) => {
      for (const e of fs.readdirSync(d, { withFileTypes: true })) {
        if (e.isDirectory()) walk(path.join(d, e.name));
        else if (e.name.endsWith('.halvo-part')) found.push(path.join(d, e.name));
      }
    };
    if (fs.existsSync(stick)) walk(stick);
    return found;
  };
  const end = Date.now() + 20000;
  while (!part().length) {
    assert.ok(Date.now() < end, 'the copy never started');
    await new Promise((r) => setTimeout(r, 5));
  }
  await shot(page, 'ext-copying');
  await page.click('#v12-pstop [data-act="stop"]');
  await page.locator('#screen-done.active').waitFor({ timeout: 20000 });
  assert.equal(await page.locator('#done-big').innerText(), '0 files backed up');
  assert.match(await page.locator('#done-fail').innerText(), /1 could not be moved[\s\S]*film\.mkv — cancelled/);
  await shot(page, 'ext-cancelled');
  const st = await halvo.api('/api/v12/backup/status');
  assert.equal(st.phase, 'cancelled');
  assert.deepEqual(part(), []);
  assert.ok(!fs.existsSync(path.join(st.dest, 'Documents/film.mkv')));
  assert.deepEqual(browser.errors, []);
});
