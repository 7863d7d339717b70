// Choices a user expects: leaving a set alone, keeping a look-alike version
// as well (and seeing what stays in the confirmation), results that arrive
// in pages, the reason a disabled action gives, Downloads too new to sort,
// icons drawn without fonts, and the page's dark colour scheme.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startHalvo, startSession, openBrowser, tempDir, writeTree } from './halvo.mjs';

const T2020 = Date.UTC(2020, 5, 1, 12);
const T2023 = Date.UTC(2023, 5, 1, 12);

function file(p, size, mtime, extra = {}) {
  const i = p.lastIndexOf('/');
  return { path: p, name: p.slice(i + 1), dir: p.slice(0, i), size, mtime, kind: 'Other', ...extra };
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

// A fresh page whose listed routes the test answers; `calls` records each
// request body by route.
async function pageWith(routes, calls = {}) {
  const page = await browser.context.newPage();
  for (const [route, handler] of Object.entries(routes)) {
    await page.route('**' + route, async (r) => {
      const body = r.request().postDataJSON();
      (calls[route] ??= []).push(body);
      const out = await handler(body);
      r.fulfill({ status: out.status || 200, contentType: 'application/json', body: JSON.stringify(out.body ?? out) });
    });
  }
  await page.goto(`${halvo.url}&pick=${encodeURIComponent(path.join(halvo.home, 'Documents'))}`);
  await page.locator('#btn-dupes:enabled').waitFor();
  return page;
}

const text = async (page, sel) => (await page.locator(sel).innerText()).trim();
// The rows' tags, as kept or not (the removal tag names the system's bin).
const tags = (card) =>
  card.locator('.tag').evaluateAll((ts) => ts.map((x) => (x.classList.contains('tkeep') ? 'KEEP' : 'RECYCLE')));

function results() {
  return [
    {
      id: 1,
      size: 90000,
      hash: '',
      look: true,
      files: [
        file('/p/best.jpg', 90000, T2023, { kind: 'Pictures', w: 4000, h: 3000 }),
        file('/p/thumb.jpg', 30000, T2020, { kind: 'Pictures', w: 400, h: 300 }),
        file('/p/edit.png', 20000, T2020, { kind: 'Pictures', w: 4000, h: 3000 }),
      ],
    },
    { id: 2, size: 1000, hash: 'h2', files: [file('/d/a/x.txt', 1000, T2020), file('/d/b/x.txt', 1000, T2023)] },
    { id: 3, size: 500, hash: 'h3', files: [file('/d/a/y.txt', 500, T2020), file('/d/b/y.txt', 500, T2023)] },
  ];
}

test('a set left alone and a look-alike version kept too are not removed, and the confirmation lists them', async () => {
  const calls = {};
  const page = await pageWith(
    {
      '/api/scan/start': () => ({ ok: true }),
      '/api/scan/status': () => ({ phase: 'done', files: 7, started: 0, finished: 10, now: 10, groups: results(), wasted: 51500 }),
      '/api/recycle': () => ({ recycled: [], failed: [], freed: 0, parked: 0 }),
    },
    calls,
  );
  await page.click('#btn-dupes');
  await page.locator('#screen-dupes.active').waitFor();
  assert.equal(await text(page, '#btn-recycle'), 'Review & remove 4 extras (50.3 KB)');
  const look = page.locator('#d-list .group').nth(0);
  const exact = page.locator('#d-list .group').nth(1);

  // One click keeps the PNG edit as well; the chosen version has no such button.
  assert.equal(await look.locator('.frow').nth(0).locator('.ktoo').count(), 0);
  await look.locator('.frow').nth(2).locator('.ktoo').click();
  assert.equal(await look.locator('.frow').nth(2).locator('.ktoo').getAttribute('aria-pressed'), 'true');
  assert.deepEqual(await tags(look), ['KEEP', 'RECYCLE', 'KEEP']);
  assert.equal(await text(page, '#btn-recycle'), 'Review & remove 3 extras (30.8 KB)');

  // "Keep all" leaves the second set alone; a rule switch does not undo either choice.
  await exact.locator('.gskip').click();
  assert.equal(await exact.locator('.gskip').getAttribute('aria-pressed'), 'true');
  assert.deepEqual(await tags(exact), ['KEEP', 'KEEP']);
  await page.click('#rule-short');
  assert.deepEqual(await tags(look), ['KEEP', 'RECYCLE', 'KEEP']);
  assert.deepEqual(await tags(exact), ['KEEP', 'KEEP']);
  assert.equal(await text(page, '#btn-recycle'), 'Review & remove 2 extras (29.8 KB)');

  await page.click('#btn-recycle');
  await page.locator('#m-confirm:not(.hidden)').waitFor();
  assert.match(await text(page, '#mc-title'), /^Move 2 files to the (Recycle Bin|Trash)\?$/);
  assert.deepEqual(await page.$$eval('#mc-list > div', (d) => d.map((x) => x.textContent)), ['/p/thumb.jpg', '/d/b/y.txt']);
  assert.deepEqual(await page.$$eval('#mc-keep > div', (d) => d.map((x) => x.textContent)), [
    'Stays where it is (5):',
    '/p/best.jpg',
    '/p/edit.png',
    '/d/a/x.txt',
    '/d/b/x.txt',
    '/d/a/y.txt',
  ]);
  await page.click('#mc-ok');
  await page.locator('#screen-done.active').waitFor();
  assert.deepEqual(calls['/api/recycle'], [{ paths: ['/p/thumb.jpg', '/d/b/y.txt'] }]);
  await page.close();
});

test('choosing a copy in a set left alone ends "keep all"; keeping every version leaves nothing to remove', async () => {
  const page = await pageWith({
    '/api/scan/start': () => ({ ok: true }),
    '/api/scan/status': () => ({ phase: 'done', files: 3, started: 0, finished: 10, now: 10, groups: results().slice(0, 2), wasted: 1 }),
  });
  await page.click('#btn-dupes');
  await page.locator('#screen-dupes.active').waitFor();
  const look = page.locator('#d-list .group').nth(0);
  const exact = page.locator('#d-list .group').nth(1);
  await exact.locator('.gskip').click();
  await exact.locator('.frow').nth(1).click();
  assert.equal(await exact.locator('.gskip').getAttribute('aria-pressed'), 'false');
  assert.deepEqual(await tags(exact), ['RECYCLE', 'KEEP']);
  await look.locator('.frow').nth(1).locator('.ktoo').click();
  await look.locator('.frow').nth(2).locator('.ktoo').click();
  await exact.locator('.gskip').click();
  assert.equal(await text(page, '#btn-recycle'), 'Nothing to remove');
  assert.equal(await page.locator('#btn-recycle').isDisabled(), true);
  await page.close();
});

test('results in pages: the first groups show at once, the rest arrive before anything can be removed', async () => {
  const all = [];
  for (let id = 1; id <= 700; id++) {
    all.push({ id, size: 100, hash: 'h' + id, files: [file(`/s/${id}/a`, 100, T2020), file(`/s/${id}/b`, 100, T2023)] });
  }
  let release;
  const gate = new Promise((r) => (release = r));
  const calls = {};
  const page = await pageWith(
    {
      '/api/scan/start': () => ({ ok: true }),
      '/api/scan/status': (b) => ({
        phase: 'done', files: 1400, started: 77, finished: 90, now: 90, wasted: 70000,
        groups: all.slice(0, b.limit), groupCount: all.length,
      }),
      '/api/scan/groups': async (b) => {
        await gate;
        return { started: 77, groupCount: all.length, groups: all.slice(b.from, b.from + b.count) };
      },
    },
    calls,
  );
  await page.click('#btn-dupes');
  await page.locator('#screen-dupes.active').waitFor();
  assert.equal(await text(page, '#d-groups'), '700');
  assert.equal(await page.locator('#d-list .group').count(), 150);
  assert.equal(await text(page, '#btn-recycle'), 'Counting the extras…');
  assert.equal(await page.locator('#btn-recycle').isDisabled(), true);
  // Pages already here show at once; one that has not arrived shows when it does.
  await page.click('#d-more');
  assert.equal(await page.locator('#d-list .group').count(), 300);
  await page.click('#d-more');
  assert.equal(await page.locator('#d-list .group').count(), 300);
  release();
  await page.locator('#btn-recycle:enabled').waitFor();
  assert.equal(await page.locator('#d-list .group').count(), 450);
  assert.equal(await text(page, '#btn-recycle'), 'Review & remove 700 extras (68.4 KB)');
  assert.equal(calls['/api/scan/status'].at(-1).limit, 300);
  assert.deepEqual(calls['/api/scan/groups'][0], { from: 300, count: 2000 });
  await page.click('#d-more');
  await page.click('#d-more');
  assert.equal(await page.locator('#d-list .group').count(), 700);
  assert.equal(await page.locator('#d-more').isHidden(), true);
  await page.close();
});

test('pages of a newer scan are not mixed in: the page says so and goes home', async () => {
  const all = [1, 2, 3].map((id) => ({ id, size: 1, hash: 'h', files: [file(`/s/${id}/a`, 1, T2020), file(`/s/${id}/b`, 1, T2023)] }));
  const page = await pageWith({
    '/api/scan/start': () => ({ ok: true }),
    '/api/scan/status': () => ({ phase: 'done', files: 6, started: 5, finished: 9, now: 9, wasted: 3, groups: all.slice(0, 1), groupCount: 3 }),
    '/api/scan/groups': () => ({ started: 6, groupCount: 3, groups: all.slice(1) }),
  });
  await page.click('#btn-dupes');
  await page.waitForFunction(() => document.getElementById('toast').textContent.includes('newer scan'));
  await page.locator('#screen-home.active').waitFor();
  await page.close();
});

test('the actions say why they are off, the icons are drawn, and the page is dark for the browser too', async () => {
  const page = await browser.context.newPage();
  await page.goto(halvo.url);
  await page.locator('#places .place').first().waitFor();
  assert.equal(await page.locator('#btn-dupes').isDisabled(), true);
  assert.equal(await text(page, '#act-why'), 'Pick a drive or folder first');
  assert.equal(await page.getAttribute('#btn-dupes', 'aria-describedby'), 'act-why');
  await page.locator('#places .place').first().click();
  assert.equal(await page.locator('#act-why').isHidden(), true);
  assert.equal(await page.getAttribute('#btn-org', 'aria-describedby'), null);

  // Both action icons are shapes of their own, not characters a font may lack.
  for (const id of ['btn-dupes', 'btn-org']) {
    const icon = await page.$eval(`#${id} .aic`, (s) => ({
      text: s.textContent.trim(),
      svg: s.querySelectorAll('svg rect, svg path').length,
      w: s.querySelector('svg')?.getBoundingClientRect().width,
    }));
    assert.equal(icon.text, '', id);
    assert.ok(icon.svg >= 2 && icon.w > 20, `${id}: ${JSON.stringify(icon)}`);
  }
  // The home screen's order is unchanged: places, options, then the two actions.
  const order = await page.$$eval('#screen-home > *', (els) => els.map((e) => e.id || e.className.split(' ')[0]));
  assert.ok(order.indexOf('places') < order.indexOf('act-why') && order.indexOf('act-why') < order.indexOf('actions'), order.join());

  assert.equal(await page.$eval('meta[name="color-scheme"]', (m) => m.content), 'dark');
  assert.equal(await page.evaluate(() => getComputedStyle(document.documentElement).colorScheme), 'dark');
  await page.close();
});

test('Sort Downloads with only files too new to sort says so, not that the folder is sorted', async (t) => {
  const dir = tempDir();
  writeTree(path.join(dir, 'home', 'Downloads'), { 'just now.pdf': 'x', 'also new.jpg': 'y' });
  const { halvo: h, page } = await startSession(t, dir);
  await page.goto(h.url);
  await page.click('#v12-home [data-tool="dl"]');
  await page.locator('#screen-v12.active #v12-go').waitFor();
  const body = await text(page, '#screen-v12');
  assert.match(body, /2 files are too new to sort yet/);
  assert.doesNotMatch(body, /already sorted/);
  assert.equal(await text(page, '#v12-go'), 'Nothing to sort yet');
  assert.equal(await page.locator('#v12-go').isDisabled(), true);
});
