// The page's own rules, checked against scripted API replies: progress and
// speeds, paging of groups, keep rules, look-alike groups, the confirmation
// cap, failures on the done screen, the undo card. The page files, places and
// ping come from the real server; the routes under test are answered here.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startHalvo, openBrowser, tempDir } from './halvo.mjs';

const DAY = 86400000;
const T2020 = Date.UTC(2020, 5, 1, 12);
const T2023 = Date.UTC(2023, 5, 1, 12);
const EVIL = '<img src=x onerror="window.__pwned=1">';

function file(p, size, mtime, extra = {}) {
  const i = p.lastIndexOf('/');
  return { path: p, name: p.slice(i + 1), dir: p.slice(0, i), size, mtime, kind: 'Other', w: 0, h: 0, ...extra };
}

let halvo;
let root;
let browser;

before(async () => {
  root = tempDir();
  fs.mkdirSync(path.join(root, 'home', 'Documents'), { recursive: true });
  halvo = await startHalvo({ root });
  browser = await openBrowser();
});

after(async () => {
  await browser?.close();
  await halvo?.stop();
  fs.rmSync(root, { recursive: true, force: true });
});

// A fresh page with the given routes answered by the test.
async function pageWith(routes) {
  const page = await browser.context.newPage();
  for (const [route, handler] of Object.entries(routes)) {
    await page.route('**' + route, async (r) => {
      const out = await handler(r.request().postDataJSON());
      r.fulfill({ status: out.status || 200, contentType: 'application/json', body: JSON.stringify(out.body ?? out) });
    });
  }
  const docs = path.join(halvo.home, 'Documents');
  await page.goto(`${halvo.url}&pick=${encodeURIComponent(docs)}`);
  await page.locator('#btn-dupes:enabled').waitFor();
  return page;
}

const text = async (page, sel) => (await page.locator(sel).innerText()).trim();
const waitText = (page, sel, want) =>
  page.waitForFunction(([s, w]) => document.querySelector(s)?.textContent.trim() === w, [sel, want]);
const keptNames = (page, i) =>
  page
    .locator('#d-list .group')
    .nth(i)
    .locator('.frow.keep .fname')
    .allInnerTexts();

test('progress: phases, bar, counters and live speeds', async () => {
  let status = { phase: 'listing', files: 99, bytes: 2048, started: 1000, now: 3000 };
  const started = [];
  const page = await pageWith({
    '/api/scan/start': (b) => (started.push(b), { ok: true }),
    '/api/scan/status': () => status,
  });
  await page.click('#opt-look');
  await page.click('#btn-dupes');
  await page.locator('#screen-scan.active').waitFor();
  assert.deepEqual(started, [
    { path: path.join(halvo.home, 'Documents'), skipSystem: true, minSize: 0, look: false },
  ]);
  assert.equal(await text(page, '#scan-where'), path.join(halvo.home, 'Documents'));
  await waitText(page, '#scan-count', '99 files found · 2.0 KB0 files/second · 2 s');
  assert.equal(await text(page, '#scan-title'), 'Looking through your files…');
  assert.equal(await page.$eval('#scan-bar', (b) => b.style.width), '13%');
  assert.equal(await page.$eval('#scan-count b', (b) => b.textContent), '99');

  status = { phase: 'listing', files: 1299, bytes: 5 << 20, started: 1000, now: 5000 };
  await waitText(page, '#scan-count', '1,299 files found · 5.0 MB600 files/second · 4 s');
  // 3 + 5 × log10(1300), under the 30% cap.
  assert.equal(await page.$eval('#scan-bar', (b) => parseFloat(b.style.width).toFixed(3)), '18.570');

  status = {
    phase: 'hashing', files: 1299, bytes: 5 << 20, toHash: 10, hashed: 5, hashedBytes: 4 << 20, started: 1000, now: 7000,
  };
  await waitText(page, '#scan-title', 'Comparing files…');
  await waitText(page, '#scan-count', '1,299 files · compared 5 of 10reading 2.0 MB/s · 6 s');
  assert.equal(await page.$eval('#scan-bar', (b) => b.style.width), '65%');

  // Replies closer than 400 ms leave the meter alone.
  status = { ...status, hashed: 6, hashedBytes: 100 << 20, now: 7100 };
  await waitText(page, '#scan-count', '1,299 files · compared 6 of 10reading 2.0 MB/s · 6 s');
  status = { ...status, hashed: 10, hashedBytes: 12 << 20, now: 9000 };
  // Half the old 2 MB/s plus half of (12 − 4) MB over 2 s.
  await waitText(page, '#scan-count', '1,299 files · compared 10 of 10reading 3.0 MB/s · 8 s');
  assert.equal(await page.$eval('#scan-bar', (b) => b.style.width), '100%');

  status = { ...status, phase: 'pictures', picTotal: 0, picDone: 0, now: 10000 };
  await waitText(page, '#scan-title', 'Comparing pictures…');
  await waitText(page, '#scan-count', '1,299 files · looked at 0 of 0 picturesby the picture itself, not the name · 9 s');
  assert.equal(await page.$eval('#scan-bar', (b) => b.style.width), '100%');
  status = { ...status, picTotal: 8, picDone: 2, now: 10500 };
  await waitText(page, '#scan-count', '1,299 files · looked at 2 of 8 picturesby the picture itself, not the name · 10 s');
  assert.equal(await page.$eval('#scan-bar', (b) => b.style.width), '70%');

  status = { ...status, phase: 'done', groups: null, wasted: 0, finished: 4500 };
  await page.locator('#screen-dupes.active').waitFor();
  assert.equal(await text(page, '#d-files'), '1,299');
  assert.equal(await text(page, '#d-groups'), '0');
  assert.equal(await text(page, '#d-space'), '0 B');
  assert.equal(await text(page, '#d-time'), 'Checked in 3.5 seconds.');
  assert.equal(await text(page, '#d-list .empty h3'), 'No duplicates');
  assert.equal(await page.locator('#btn-recycle').isDisabled(), true);
  assert.equal(await text(page, '#btn-recycle'), 'Nothing to remove');
  await page.close();
});

test('stop, and a refused start', async () => {
  let status = { phase: 'listing', files: 3, bytes: 10, started: 1, now: 2 };
  let cancels = 0;
  let refuse = true;
  const page = await pageWith({
    '/api/scan/start': () => (refuse ? { status: 400, body: { error: 'A scan is already running' } } : { ok: true }),
    '/api/scan/status': () => status,
    '/api/scan/cancel': () => {
      cancels++;
      status = { ...status, phase: 'cancelled', finished: 3 };
      return { ok: true };
    },
  });
  await page.click('#btn-dupes');
  await waitText(page, '#toast', 'A scan is already running');
  assert.equal(await page.locator('#screen-home.active').count(), 1);

  refuse = false;
  await page.click('#btn-dupes');
  await page.locator('#screen-scan.active').waitFor();
  await page.click('#btn-cancel');
  await waitText(page, '#toast', 'Scan stopped');
  await page.locator('#screen-home.active').waitFor();
  assert.equal(cancels, 1);
  await page.close();
});

// 399 exact groups of ten copies behind one look-alike group of three.
function bigResult() {
  const groups = [];
  groups.push({
    id: 1,
    size: 90000,
    hash: '',
    look: true,
    files: [
      file('/p/a much longer folder name/best.jpg', 90000, T2023, { kind: 'Pictures', w: 4000, h: 3000 }),
      file('/p/s.jpg', 30000, T2020, { kind: 'Pictures', w: 1200, h: 900 }),
      file(`/p/${EVIL}.jpg`, 20000, T2020, { kind: 'Pictures', w: 800, h: 600 }),
    ],
  });
  // Group 2: the old rule keeps the 2020 copy; the short rule the shorter path.
  groups.push({
    id: 2, size: 1000, hash: 'h2',
    files: [file('/d/longer/name.txt', 1000, T2020), file('/d/name.txt', 1000, T2023)],
  });
  // Group 3: equal times, so both rules keep the shorter path.
  groups.push({
    id: 3, size: 1000, hash: 'h3',
    files: [file('/d/longer/same.txt', 1000, T2020), file('/d/same.txt', 1000, T2020)],
  });
  // Group 4: equal lengths, so both rules keep the older one; a full tie keeps the first.
  groups.push({
    id: 4, size: 1000, hash: 'h4',
    files: [file('/d/b/x.txt', 1000, T2023), file('/d/a/x.txt', 1000, T2020), file('/d/c/x.txt', 1000, T2020)],
  });
  for (let id = 5; groups.length < 400; id++) {
    const files = [];
    for (let k = 0; k < 10; k++) files.push(file(`/g${id}/c${k}/f${id}.bin`, 2048, T2020 + k * DAY));
    groups.push({ id, size: 2048, hash: 'h' + id, files });
  }
  return groups;
}

test('groups: paging, keep rules, clicks, look-alikes, confirmation and failures', async () => {
  const groups = bigResult();
  const removable = groups.reduce((n, g) => n + g.files.length - 1, 0);
  let recycleReply = { status: 400, body: { error: 'Please scan again first' } };
  const recycled = [];
  const page = await pageWith({
    '/api/scan/start': () => ({ ok: true }),
    '/api/scan/status': () => ({
      phase: 'done',
      files: 5000,
      started: 0,
      finished: 42400,
      now: 42400,
      groups,
      wasted: 123456789,
      errors: 3,
      unreadable: 1,
    }),
    '/api/recycle': (b) => (recycled.push(b), recycleReply),
  });
  await page.click('#btn-dupes');
  await page.locator('#screen-dupes.active').waitFor();
  assert.equal(await text(page, '#d-files'), '5,000');
  assert.equal(await text(page, '#d-groups'), '400');
  assert.equal(await text(page, '#d-space'), '118 MB');
  // What could not be looked at is said, not hidden behind the results.
  assert.equal(await text(page, '#d-time'), 'Checked in 42 seconds. 3 files and 1 folder could not be checked.');

  // Pages of 150.
  const count = () => page.locator('#d-list .group').count();
  assert.equal(await count(), 150);
  assert.equal(await page.locator('#d-more').isVisible(), true);
  await page.click('#d-more');
  assert.equal(await count(), 300);

  // The look-alike group: first file kept, thumbnails from /pic, dimensions.
  const look = page.locator('#d-list .group').first();
  assert.equal(await text(page, '#d-list .group >> nth=0 >> .ghead b'), '🖼️ Same picture');
  assert.equal(await text(page, '#d-list .group >> nth=0 >> .ghead span'), '3 versions');
  assert.equal(await text(page, '#d-list .group >> nth=0 >> .gnote'), 'Found by the picture itself, not the name');
  assert.deepEqual(await look.locator('.fdim').allInnerTexts(), ['4000×3000 · 87.9 KB', '1200×900 · 29.3 KB', '800×600 · 19.5 KB']);
  assert.deepEqual(await keptNames(page, 0), ['best.jpg']);
  assert.deepEqual(await look.locator('.fname').allInnerTexts(), ['best.jpg', 's.jpg', EVIL + '.jpg']);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  // No scan on the server: previews answer 404 and leave the placeholder.
  await page.waitForFunction(() => document.querySelectorAll('#d-list .group.look img').length === 0);
  assert.equal(await look.locator('.thumb').count(), 3);

  assert.deepEqual(await keptNames(page, 1), ['name.txt']);
  assert.equal(await text(page, '#d-list .group >> nth=1 >> .frow.keep .fdir'), '/d/longer · Jun 1, 2020');
  assert.deepEqual(await keptNames(page, 2), ['same.txt']);
  assert.equal(await text(page, '#d-list .group >> nth=2 >> .frow.keep .fdir'), '/d · Jun 1, 2020');
  assert.equal(await text(page, '#d-list .group >> nth=3 >> .frow.keep .fdir'), '/d/a · Jun 1, 2020');
  assert.equal(await text(page, '#d-list .group >> nth=1 >> .ghead span'), '2 copies · 1000 B each');

  const extras = `Review & remove ${removable.toLocaleString('en-US')} extras`;
  assert.ok((await text(page, '#btn-recycle')).startsWith(extras + ' ('));

  // A click keeps another copy, in that group only.
  await page.locator('#d-list .group').nth(3).locator('.frow').nth(2).click();
  assert.equal(await text(page, '#d-list .group >> nth=3 >> .frow.keep .fdir'), '/d/c · Jun 1, 2020');
  assert.equal(await page.locator('#d-list .group').nth(3).locator('.tag', { hasText: 'KEEP' }).count(), 1);
  await page.locator('#d-list .group').nth(0).locator('.frow').nth(2).click();
  assert.deepEqual(await keptNames(page, 0), [EVIL + '.jpg']);

  // The short rule: clicks are forgotten, 300 groups stay shown.
  await page.click('#rule-short');
  assert.equal(await count(), 300);
  assert.deepEqual(await keptNames(page, 0), ['best.jpg']);
  assert.equal(await text(page, '#d-list .group >> nth=1 >> .frow.keep .fdir'), '/d · Jun 1, 2023');
  assert.equal(await text(page, '#d-list .group >> nth=2 >> .frow.keep .fdir'), '/d · Jun 1, 2020');
  assert.equal(await text(page, '#d-list .group >> nth=3 >> .frow.keep .fdir'), '/d/a · Jun 1, 2020');
  await page.click('#d-more');
  assert.equal(await count(), 400);
  assert.equal(await page.locator('#d-more').isHidden(), true);

  // The confirmation lists 3000 paths and counts the rest.
  await page.click('#btn-recycle');
  await page.locator('#m-confirm:not(.hidden)').waitFor();
  assert.equal(await text(page, '#mc-title'), `Move ${removable.toLocaleString('en-US')} files to the Trash?`);
  const rows = await page.$$eval('#mc-list > div', (ds) => ds.map((d) => d.textContent));
  assert.equal(rows.length, 3001);
  assert.equal(rows[3000], `…and ${(removable - 3000).toLocaleString('en-US')} more`);
  assert.deepEqual(rows.slice(0, 3), ['/p/s.jpg', `/p/${EVIL}.jpg`, '/d/longer/name.txt']);
  assert.equal(await page.locator('#mc-list img').count(), 0);
  await page.click('#mc-ok');

  // A refused request: toast, and the button is as before.
  await waitText(page, '#toast', 'Please scan again first');
  assert.equal(await page.locator('#screen-dupes.active').count(), 1);
  assert.ok((await text(page, '#btn-recycle')).startsWith(extras + ' ('));
  assert.equal(await page.locator('#btn-recycle').isEnabled(), true);
  assert.equal(recycled[0].paths.length, removable);

  // Every file fails: nothing was removed, the count of failures and eight of them.
  const failed = recycled[0].paths.slice(0, 10).map((p) => ({ path: p, error: 'file is gone' }));
  recycleReply = { recycled: [], failed, freed: 0, parked: 0 };
  await page.click('#btn-recycle');
  await page.click('#mc-ok');
  await page.locator('#screen-done.active').waitFor();
  assert.equal(await text(page, '#done-big'), 'Nothing was removed');
  assert.equal(await text(page, '#done-txt'), 'None of the extra copies could be moved to the Trash.');
  assert.equal(await text(page, '#screen-done .check'), '!');
  const lines = (await text(page, '#done-fail')).split('\n');
  assert.equal(lines[0], '10 files could not be moved:');
  assert.deepEqual(lines.slice(1), failed.slice(0, 8).map((f) => `${f.path} — file is gone`));
  assert.equal(await page.locator('#done-fail img').count(), 0);
  assert.equal(await page.locator('#done-undo').isHidden(), true);
  await page.close();
});

// Sets after the first page are laid out only when scrolled near, at a
// guessed height. When focus or a scroll brings "Show more" into view, the
// sets laid out then must not push it away a few frames later: a keyboard
// user would lose it, and a click could land on a set instead.
test('"Show more" stays in view once focus brings it there, and Enter takes it', async () => {
  const page = await pageWith({
    '/api/scan/start': () => ({ ok: true }),
    '/api/scan/status': () => ({ phase: 'done', files: 5000, started: 0, finished: 1000, now: 1000, groups: bigResult(), wasted: 1 }),
  });
  await page.click('#btn-dupes');
  await page.locator('#screen-dupes.active').waitFor();
  const count = () => page.locator('#d-list .group').count();
  await page.click('#d-more');
  assert.equal(await count(), 300);
  // From the top of the list, as after a keep-rule switch, focus goes back to the button.
  const frames = await page.evaluate(async () => {
    const b = document.getElementById('d-more');
    b.blur();
    window.scrollTo(0, 0);
    await new Promise((r) => requestAnimationFrame(r));
    b.focus();
    const out = [];
    for (let i = 0; i < 20; i++) {
      const r = b.getBoundingClientRect();
      out.push({ top: Math.round(r.top), bottom: Math.round(r.bottom), height: innerHeight });
      await new Promise((r) => requestAnimationFrame(r));
    }
    return out;
  });
  for (const [i, f] of frames.entries()) assert.ok(f.top >= 0 && f.bottom <= f.height, `frame ${i}: ${JSON.stringify(f)}`);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'd-more');
  await page.keyboard.press('Enter');
  assert.equal(await count(), 400);
  await page.close();
});

test('the done screen explains failures by what the errors mean', async () => {
  const g = { id: 7, size: 100, hash: 'h7', files: [file('/k/a', 100, T2020), file('/k/b', 100, T2023), file('/k/c', 100, T2023)] };
  const busy = 'file is still there (maybe open in another program)';
  const denied = 'could not move it to the Trash (Permission denied)';
  // [errors of the two extras, moved?, first line of the warning box]
  const cases = [
    [['file is gone', 'changed since the scan — scan again'], false, '2 files could not be moved:'],
    [['the copy you keep is gone — scan again'], true, '1 file could not be moved:'],
    [[denied, 'rename /k/c /x: permission denied'], false, '2 files could not be moved (no permission to change them):'],
    [['Operation not permitted'], true, '1 file could not be moved (no permission to change them):'],
    [[busy, 'Text file busy'], false, '2 files could not be moved (maybe open in another program):'],
    [
      [denied, 'The process cannot access the file because it is being used by another process.'],
      false,
      '2 files could not be moved (maybe open in another program, or no permission to change them):',
    ],
  ];
  let reply;
  const page = await pageWith({
    '/api/scan/start': () => ({ ok: true }),
    '/api/scan/status': () => ({ phase: 'done', files: 3, started: 0, finished: 1, groups: [g], wasted: 200 }),
    '/api/recycle': () => reply,
  });
  for (const [errors, moved, head] of cases) {
    const failed = errors.map((error, i) => ({ path: '/k/' + 'bc'[i], error }));
    reply = moved
      ? { recycled: ['/k/c'], failed, freed: 100, parked: 0 }
      : { recycled: null, failed, freed: 0, parked: 0 };
    await page.click('#btn-dupes');
    await page.locator('#screen-dupes.active').waitFor();
    await page.click('#btn-recycle');
    await page.click('#mc-ok');
    await page.locator('#screen-done.active').waitFor();
    const lines = (await text(page, '#done-fail')).split('\n');
    assert.deepEqual(lines, [head, ...failed.map((f) => `${f.path} — ${f.error}`)], errors.join(' | '));
    assert.equal(await text(page, '#done-big'), moved ? '100 B freed' : 'Nothing was removed');
    assert.equal(await text(page, '#screen-done .check'), moved ? '✓' : '!');
    assert.equal(await page.locator('#screen-done .check.none').count(), moved ? 0 : 1);
    await page.click('#screen-done [data-home]');
    await page.locator('#screen-home.active').waitFor();
  }
  await page.close();
});

test('the version line names the platform from the ping', async () => {
  const tail = ' v1.3 · PC cleaning runs only on this computer, nothing is uploaded';
  for (const [platform, want] of [
    ['linux', 'Halvo for Linux'],
    ['windows', 'Halvo for Windows'],
    [undefined, 'Halvo'],
  ]) {
    // The undo card shows once the ping's reply is in.
    const undo = { when: '2024-03-05 14:07:09', count: 1 };
    const page = await pageWith({ '/api/ping': () => ({ ok: true, home: halvo.home, undo, platform }) });
    await page.locator('#undo-card:not(.hidden)').waitFor();
    assert.equal(await text(page, '.ver'), want + tail);
    await page.close();
  }
});

test('the undo card and its answers', async () => {
  let undoReply = { restored: 1500, failed: [{ path: '/a', error: 'x' }, { path: '/b', error: 'y' }] };
  let undo = { when: '2024-03-05 14:07:09', count: 1204 };
  const page = await pageWith({
    '/api/ping': () => ({ ok: true, home: halvo.home, undo, platform: 'linux' }),
    '/api/undo': () => {
      const r = undoReply;
      undo = null;
      return r;
    },
  });
  await page.locator('#undo-card:not(.hidden)').waitFor();
  assert.equal(await text(page, '#undo-txt'), '1,204 files moved on 2024-03-05 14:07:09');
  page.once('dialog', (d) => d.accept());
  await page.click('#btn-undo');
  await waitText(page, '#toast', '1,500 files put back, 2 could not');
  // The files that could not go back are listed on the done card; home then
  // shows no batch left to undo.
  await page.locator('#screen-done.active').waitFor();
  assert.equal(await page.locator('#done-fail').isHidden(), false);
  await page.click('#screen-done [data-home]');
  await page.locator('#undo-card.hidden').waitFor({ state: 'attached' });

  undoReply = { status: 400, body: { error: 'Nothing to undo' } };
  undo = { when: '', count: 0 };
  await page.click('#brand');
  page.once('dialog', (d) => d.accept());
  await page.evaluate(() => document.getElementById('btn-undo').click());
  await waitText(page, '#toast', 'Nothing to undo');
  assert.equal(await page.locator('#undo-card').isHidden(), true);
  await page.close();
  assert.deepEqual(browser.errors, []);
});
