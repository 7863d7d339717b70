// Organizing a folder in a real browser against the real server: the setup,
// the preview by kind and singer, the confirmation, the progress, the done
// screen and its undo. HALVO_SHOTS=<folder> keeps a screenshot of each screen.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startSession, tempDir, writeTree } from './halvo.mjs';

const SHOTS = process.env.HALVO_SHOTS || '';

async function shot(page, name) {
  if (!SHOTS) return;
  fs.mkdirSync(SHOTS, { recursive: true });
  await page.screenshot({ path: path.join(SHOTS, `organize-${name}.png`), fullPage: true, animations: 'disabled' });
}

// An MP3 with an ID3v2.3 tag holding one TPE1 frame.
function taggedSong(artist) {
  const body = Buffer.concat([Buffer.from([0]), Buffer.from(artist, 'latin1')]);
  const head = Buffer.alloc(10);
  head.write('TPE1', 0, 'latin1');
  head.writeUInt32BE(body.length, 4);
  const frames = Buffer.concat([head, body]);
  const n = frames.length;
  const tag = Buffer.from([0x49, 0x44, 0x33, 3, 0, 0, (n >> 21) & 127, (n >> 14) & 127, (n >> 7) & 127, n & 127]);
  return Buffer.concat([tag, frames, Buffer.alloc(64, 0xff)]);
}

const FILES = {
  'IMG_0001.jpg': 'picture one',
  'holiday/beach.png': 'picture two',
  'clip.mp4': 'a video',
  'track.mp3': taggedSong('Adele'),
  'other.mp3': taggedSong('Coldplay'),
  '02 - Beyonce - Halo.mp3': 'no tag',
  'report.pdf': 'document',
  'notes.txt': 'more words',
  'archive.xyz': 'something else',
  'setup.exe': 'a program',
};

function listTree(dir) {
  return fs
    .readdirSync(dir, { recursive: true })
    .filter((n) => fs.statSync(path.join(dir, n)).isFile())
    .sort();
}

test('organize a folder: preview by kind and singer, untick, confirm, progress, done, undo', async (t) => {
  const root = tempDir();
  const dir = path.join(root, 'home', 'Mess');
  writeTree(dir, FILES);
  const before = listTree(dir);
  const { halvo, browser, page } = await startSession(t, root);
  await page.route('**/api/reveal', (route) => route.fulfill({ contentType: 'application/json', body: '{"ok":true}' }));

  await page.goto(`${halvo.url}&pick=${encodeURIComponent(dir)}`);
  await page.locator('#btn-org:enabled').click();
  await page.locator('#screen-orgsetup.active').waitFor();
  assert.equal(await page.locator('#o-src').innerText(), dir);
  assert.equal(await page.locator('#o-dest').innerText(), dir);
  assert.equal(await page.locator('#opt-sub').isChecked(), true);
  await shot(page, '1-setup');

  // "Change" opens the picker on the destination; Cancel keeps it.
  await page.click('#btn-dest');
  await page.locator('#m-browse:not(.hidden)').waitFor();
  assert.equal(await page.locator('#mb-title').innerText(), 'Where should the folders go?');
  await page.locator('#mb-path', { hasText: dir }).waitFor();
  await page.click('#mb-cancel');
  assert.equal(await page.locator('#o-dest').innerText(), dir);

  await page.click('#btn-preview');
  await page.locator('#screen-orgprev.active').waitFor();
  const kinds = await page.locator('#o-list .okind').evaluateAll((cs) => cs.map((c) => c.dataset.kind));
  assert.deepEqual(kinds, ['Pictures', 'Videos', 'Music', 'Documents', 'Other']);
  const figures = await page.locator('#o-stats b').allInnerTexts();
  assert.deepEqual(figures, ['9', '3', '5']);
  const singers = await page.locator('.okind[data-kind="Music"] .osinger').allInnerTexts();
  assert.deepEqual(singers, ['🎤 Adele', '🎤 Beyonce', '🎤 Coldplay']);
  assert.match(await page.locator('.okind[data-kind="Music"] .ohead').innerText(), /Music · 3 files ·/);
  // "Other" starts switched off, row and switch alike.
  assert.equal(await page.locator('input[data-kind="Other"]').isChecked(), false);
  assert.equal(await page.locator('.okind[data-kind="Other"] input[data-id]').isChecked(), false);
  assert.equal(await page.locator('input[data-kind="Pictures"]').isChecked(), true);
  const trackRow = page.locator('.orow', { hasText: 'track.mp3' });
  assert.match(await trackRow.innerText(), new RegExp('to Music/Adele/track\\.mp3'));
  assert.equal(await page.locator('#btn-move').innerText(), 'Review & move 8 files');
  await shot(page, '2-preview');

  // One row unticked: the count follows, and the kind's switch shows it at
  // the next rendering.
  await page.locator('.orow', { hasText: 'notes.txt' }).locator('input').uncheck();
  assert.equal(await page.locator('#btn-move').innerText(), 'Review & move 7 files');
  await page.locator('input[data-kind="Videos"]').uncheck();
  assert.equal(await page.locator('#btn-move').innerText(), 'Review & move 6 files');
  assert.equal(await page.locator('input[data-kind="Documents"]').isChecked(), false);
  await page.locator('input[data-kind="Videos"]').check();
  assert.equal(await page.locator('#btn-move').innerText(), 'Review & move 7 files');

  await page.click('#btn-move');
  await page.locator('#m-confirm:not(.hidden)').waitFor();
  assert.equal(await page.locator('#mc-title').innerText(), 'Move 7 files?');
  assert.equal(
    await page.locator('#mc-text').innerText(),
    `Each file moves into its folder in ${dir}. Nothing is deleted, and you can Undo afterwards.`,
  );
  const rows = await page.locator('#mc-list > div').allInnerTexts();
  assert.equal(rows.length, 7);
  assert.ok(rows.includes(`${path.join(dir, 'track.mp3')}\n→ ${path.join(dir, 'Music/Adele/track.mp3')}`), rows[4]);
  assert.ok(!rows.some((r) => r.includes('notes.txt') || r.includes('archive.xyz')));
  assert.equal(await page.locator('#mc-ok').innerText(), 'Confirm: move files');
  await shot(page, '3-confirm');

  const reveal = page.waitForRequest('**/api/reveal');
  await page.click('#mc-ok');
  await page.locator('#screen-done.active').waitFor({ timeout: 30000 });
  assert.equal(await page.locator('#done-big').innerText(), '7 files sorted');
  assert.match(
    await page.locator('#done-txt').innerText(),
    new RegExp(`^Done in \\d+(\\.\\d)? seconds\\. Your files are in Pictures, Videos, Music, Documents and Other inside ${dir}\\.$`),
  );
  assert.equal(await page.locator('#done-undo').isVisible(), true);
  assert.equal(await page.locator('#done-fail').isHidden(), true);
  assert.deepEqual((await reveal).postDataJSON(), { path: dir });
  assert.equal(await page.locator('#scan-bar').evaluate((b) => b.style.width), '100%');
  assert.deepEqual(listTree(dir), [
    'Documents/report.pdf',
    'Music/Adele/track.mp3',
    'Music/Beyonce/02 - Beyonce - Halo.mp3',
    'Music/Coldplay/other.mp3',
    'Pictures/IMG_0001.jpg',
    'Pictures/beach.png',
    'Videos/clip.mp4',
    'archive.xyz',
    'notes.txt',
    'setup.exe',
  ]);
  await shot(page, '5-done');

  page.once('dialog', (d) => d.accept());
  await page.click('#done-undo');
  await page.locator('#screen-home.active').waitFor();
  await page.locator('#toast', { hasText: '7 files put back' }).waitFor();
  assert.deepEqual(listTree(dir), before);
  assert.deepEqual(fs.readdirSync(dir).sort(), ['02 - Beyonce - Halo.mp3', 'archive.xyz', 'clip.mp4', 'holiday', 'IMG_0001.jpg', 'notes.txt', 'other.mp3', 'report.pdf', 'setup.exe', 'track.mp3'].sort());
  assert.deepEqual(browser.errors, []);
});

// Walks the folder picker to a folder by its rows: up to the root, then down.
async function pickFolder(page, target) {
  await page.locator('#m-browse:not(.hidden)').waitFor();
  const at = () => page.locator('#mb-path').innerText();
  await page.waitForFunction(() => document.getElementById('mb-path').textContent !== '');
  while ((await at()) !== '/') {
    const now = await at();
    await page.click('#mb-list .mrow:has-text("Up one level")');
    await page.waitForFunction((p) => document.getElementById('mb-path').textContent !== p, now);
  }
  const parts = target.split('/').filter(Boolean);
  for (let i = 1; i <= parts.length; i++) {
    const p = '/' + parts.slice(0, i).join('/');
    await page.locator(`#mb-list .mrow[data-path="${p}"]`).click();
    await page.locator('#mb-path', { hasText: new RegExp(`^${p.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`) }).waitFor();
  }
  await page.click('#mb-ok');
}

test('across drives the progress shows copied bytes and speed; with every kind off nothing is selected', async (t) => {
  const root = tempDir();
  const dest = path.join(root, 'dest');
  fs.mkdirSync(dest);
  // The source on another file system; the copies are flushed to the disk
  // one by one, so the batch lasts long enough to be watched.
  const dir = fs.mkdtempSync('/dev/shm/halvo-e2e-');
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const files = {};
  for (let i = 0; i < 60; i++) files[`clip${String(i).padStart(2, '0')}.mp4`] = Buffer.alloc(1 << 20, i);
  writeTree(dir, files);
  const { halvo, browser, page } = await startSession(t, root);
  await page.route('**/api/reveal', (route) => route.fulfill({ contentType: 'application/json', body: '{"ok":true}' }));
  await page.goto(`${halvo.url}&pick=${encodeURIComponent(dir)}`);
  await page.locator('#btn-org:enabled').click();
  await page.click('#btn-dest');
  await pickFolder(page, dest);
  assert.equal(await page.locator('#o-dest').innerText(), dest);
  assert.equal(await page.locator('#o-src').innerText(), dir);

  await page.click('#btn-preview');
  await page.locator('#screen-orgprev.active').waitFor();
  await page.locator('input[data-kind="Videos"]').uncheck();
  assert.equal(await page.locator('#btn-move').innerText(), 'Nothing selected');
  assert.equal(await page.locator('#btn-move').isDisabled(), true);
  await page.locator('input[data-kind="Videos"]').check();
  assert.equal(await page.locator('#btn-move').innerText(), 'Review & move 60 files');

  await page.click('#btn-move');
  await page.click('#mc-ok');
  await page.locator('#screen-scan.active').waitFor();
  assert.equal(await page.locator('#scan-title').innerText(), 'Moving files…');
  assert.equal(await page.locator('#btn-cancel').isHidden(), true);
  assert.equal(await page.locator('#scan-where').innerText(), dest);
  const second = page.locator('#scan-count', { hasText: 'copying to the other drive:' });
  await second.waitFor({ timeout: 30000 });
  assert.match(await second.innerText(), /^\d+ of 60 files\ncopying to the other drive: .+ of 60\.0 MB · .+\/s$/);
  await shot(page, '4-progress');
  await page.locator('#screen-done.active').waitFor({ timeout: 60000 });
  assert.equal(await page.locator('#done-big').innerText(), '60 files sorted');
  assert.equal(fs.readdirSync(path.join(dest, 'Videos')).length, 60);
  assert.deepEqual(fs.readdirSync(dir), []);
  assert.deepEqual(browser.errors, []);
});

test('a long kind shows 200 rows, and its switch and the confirmation still take every file', async (t) => {
  const root = tempDir();
  const dir = path.join(root, 'home', 'Photos');
  const files = { 'film.mp4': 'v' };
  for (let i = 0; i < 250; i++) files[`p${String(i).padStart(3, '0')}.jpg`] = 'p';
  writeTree(dir, files);
  const { halvo, browser, page } = await startSession(t, root);
  await page.goto(`${halvo.url}&pick=${encodeURIComponent(dir)}`);
  await page.locator('#btn-org:enabled').click();
  await page.click('#btn-preview');
  await page.locator('#screen-orgprev.active').waitFor();
  const pics = page.locator('.okind[data-kind="Pictures"]');
  assert.equal(await pics.locator('.orow').count(), 200);
  assert.equal(
    await pics.locator('.omore').innerText(),
    '…and 50 more pictures (moved with the switch above, all listed on the Confirm screen)',
  );
  await page.locator('input[data-kind="Pictures"]').uncheck();
  assert.equal(await page.locator('#btn-move').innerText(), 'Review & move 1 file');
  await page.locator('input[data-kind="Pictures"]').check();
  assert.equal(await page.locator('#btn-move').innerText(), 'Review & move 251 files');
  await page.click('#btn-move');
  await page.locator('#m-confirm:not(.hidden)').waitFor();
  assert.equal(await page.locator('#mc-list > div').count(), 251);
  await page.click('#mc-cancel');
  assert.equal(await page.locator('#screen-orgprev.active').count(), 1);
  // Back returns to the setup, not home.
  await page.click('#o-back');
  await page.locator('#screen-orgsetup.active').waitFor();
  assert.deepEqual(browser.errors, []);
});
