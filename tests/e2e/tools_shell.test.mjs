// The tools block in a real browser: three languages, direction, the choice
// kept over a reload, and the word table's lookup rules.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startSession, tempDir } from './halvo.mjs';

const TILE_TEXT = {
  en: ['WhatsApp cleaner', 'Screenshots cleaner', 'Sort Downloads', 'External drive'],
  yi: ['WhatsApp־רייניקער', 'סקרינשאָט־רייניקער', 'סאָרטיר די אַראָפּלאָדונגען', 'דרויסנדיקער דיסק'],
  he: ['ניקוי WhatsApp', 'ניקוי צילומי מסך', 'סידור ההורדות', 'כונן חיצוני'],
};

async function tiles(page) {
  return page.$$eval('#v12-home .v12-tile b', (bs) => bs.map((b) => b.textContent));
}

test('the tools block in English, Yiddish and Hebrew, right to left outside English, kept over a reload', async (t) => {
  const { halvo, browser, page } = await startSession(t, tempDir());
  await page.goto(halvo.url);
  await page.locator('#v12-home .v12-tile').first().waitFor();

  // Placed before the home screen's first heading, tiles in their order.
  assert.equal(
    await page.$eval('#v12-home', (b) => b.nextElementSibling.classList.contains('title')),
    true,
    'the block sits right before "1. Pick a drive or folder"',
  );
  assert.deepEqual(await tiles(page), TILE_TEXT.en);
  assert.match(await page.locator('#v12-home h2').innerText(), /✨\s*New in v1\.2/);
  assert.equal(await page.$eval('#v12-home', (b) => getComputedStyle(b).direction), 'ltr');

  for (const lang of ['yi', 'he']) {
    await page.click(`#v12-home [data-lang="${lang}"]`);
    assert.deepEqual(await tiles(page), TILE_TEXT[lang], lang);
    assert.equal(await page.$eval('#v12-home', (b) => getComputedStyle(b).direction), 'rtl', lang);
    assert.equal(await page.$eval('#screen-v12', (b) => getComputedStyle(b).direction), 'rtl', lang);
    assert.equal(await page.$eval('#m-confirm', (b) => getComputedStyle(b).direction), 'rtl', lang);
    assert.deepEqual(await page.$$eval('#v12-home .v12-lang.on', (bs) => bs.map((b) => b.dataset.lang)), [lang]);
    // The rest of the page follows the same choice.
    assert.equal(await page.$eval('html', (h) => [h.dir, h.lang].join(' ')), `rtl ${lang}`);
    assert.notEqual(await page.locator('#screen-home h2.title').first().innerText(), '1. Pick a drive or folder');
  }

  // Hebrew survives a reload.
  await page.reload();
  await page.locator('#v12-home .v12-tile').first().waitFor();
  assert.deepEqual(await tiles(page), TILE_TEXT.he);
  assert.equal(await page.$eval('#v12-home', (b) => getComputedStyle(b).direction), 'rtl');
  assert.equal(await page.evaluate(() => localStorage.getItem('halvo.tl')), 'he');

  // Back to English.
  await page.click('#v12-home [data-lang="en"]');
  assert.deepEqual(await tiles(page), TILE_TEXT.en);
  assert.equal(await page.$eval('#v12-home', (b) => getComputedStyle(b).direction), 'ltr');
  assert.deepEqual(browser.errors, []);
});

test('word table: 87 rows of three, the Windows rows, fallbacks and placeholders', async (t) => {
  const { halvo, browser, page } = await startSession(t, tempDir());
  await page.goto(halvo.url);
  // The ping has named the system once the version line says it.
  await page.waitForFunction(() => document.querySelector('.ver').textContent.includes('Linux'));
  const r = await page.evaluate(async () => {
    const w = await import('/js/tools/words.js');
    const rows = Object.values(w.WORDS);
    w.WORDS.only_en = ['Only English', '', ''];
    return {
      count: rows.length,
      allThree: rows.every((x) => x.length === 3 && x.every((c) => typeof c === 'string' && c.length > 0)),
      windows: w.lookup('en', 'to_trash', { n: 3, s: '1.5 KB' }, 'windows'),
      linux: w.lookup('en', 'to_trash', { n: 3, s: '1.5 KB' }),
      plain: w.lookup('he', 'copy'),
      fallback: w.lookup('yi', 'only_en'),
      unknown: w.lookup('he', 'no_such_row'),
      open: w.lookup('en', 'to_trash', { n: 2 }, 'windows'),
      two: w.lookup('en', 'free_of', { f: '1 GB', t: '2 GB' }),
    };
  });
  assert.equal(r.count, 87);
  assert.equal(r.allThree, true, 'every row has English, Yiddish and Hebrew');
  assert.equal(r.windows, 'Move 3 (1.5 KB) to the Recycle Bin');
  assert.equal(r.linux, 'Move 3 (1.5 KB) to the Trash', 'the page runs on Linux here');
  assert.equal(r.plain, 'עותק');
  assert.equal(r.fallback, 'Only English');
  assert.equal(r.unknown, 'no_such_row');
  assert.equal(r.open, 'Move 2 ({s}) to the Recycle Bin');
  assert.equal(r.two, '1 GB free of 2 GB');
  assert.deepEqual(browser.errors, []);
});

test('the tools dialog lists at most 300 lines and says how many more', async (t) => {
  const { halvo, browser, page } = await startSession(t, tempDir());
  await page.goto(halvo.url);
  await page.locator('#v12-home .v12-tile').first().waitFor();
  await page.evaluate(async () => {
    const s = await import('/js/tools/shell.js');
    const lines = Array.from({ length: 305 }, (_, i) => 'file ' + i);
    window.__answer = s.ask({ title: 'T', text: 'X', lines });
  });
  await page.locator('#m-confirm:not(.hidden)').waitFor();
  const rows = await page.$$eval('#mc-list > div', (ds) => ds.map((d) => d.textContent));
  assert.equal(rows.length, 301);
  assert.equal(rows[299], 'file 299');
  assert.equal(rows[300], '… +5');
  assert.equal(await page.locator('#mc-ok').innerText(), 'Confirm');
  await page.click('#mc-cancel');
  assert.equal(await page.evaluate(() => window.__answer), false);
  assert.equal(await page.locator('#m-confirm').isHidden(), true);
  assert.deepEqual(browser.errors, []);
});

test('?v12= opens that tool; a failing tool returns home with the sentence', async (t) => {
  const { halvo, browser, page } = await startSession(t, tempDir());
  await page.goto(halvo.url + '&v12=sc');
  await page.locator('#screen-v12.active #v12-go').waitFor({ timeout: 5000 });
  assert.equal(await page.locator('#v12-go').innerText(), 'No screenshots that old. 🎉');
  assert.equal(await page.locator('#v12-go').isDisabled(), true);

  // No Downloads folder: back home with the server's sentence.
  await page.click('#brand');
  await page.click('#v12-home [data-tool="dl"]');
  await page.waitForFunction(() => document.getElementById('toast').textContent === "can't open the Downloads folder");
  assert.equal(await page.locator('#screen-home').evaluate((s) => s.classList.contains('active')), true);

  assert.deepEqual(browser.errors, []);
});
