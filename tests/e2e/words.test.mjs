// The page in the user's own system's words and in their own language:
// Linux words on Linux and the Windows words on Windows, in English, Yiddish
// and Hebrew; the whole page translated and right to left outside English,
// with numbers, sizes, paths and names kept left to right and on the side of
// the text around them; counts of one in the singular; names that break only
// between words. Routes under test are answered here; the page files, places
// and ping come from the real server unless a test answers them.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startHalvo, openBrowser, tempDir } from './halvo.mjs';

const DAY = 86400000;
const T2020 = Date.UTC(2020, 5, 1, 12);

let halvo;
let root;
let browser;
let docs;

before(async () => {
  root = tempDir();
  docs = path.join(root, 'home', 'Documents');
  fs.mkdirSync(docs, { recursive: true });
  halvo = await startHalvo({ root });
  browser = await openBrowser();
});

after(async () => {
  await browser?.close();
  await halvo?.stop();
  fs.rmSync(root, { recursive: true, force: true });
});

// A fresh page in the given language (stored as the tools store it), with
// the given routes answered by the test and the Documents folder chosen.
async function pageWith(lang, routes = {}, viewport = { width: 1280, height: 800 }) {
  const page = await browser.context.newPage();
  await page.setViewportSize(viewport);
  await page.addInitScript((l) => localStorage.setItem('halvo.tl', l), lang);
  for (const [route, handler] of Object.entries(routes)) {
    await page.route('**' + route, async (r) => {
      const out = await handler(r.request().postDataJSON());
      r.fulfill({ status: out.status || 200, contentType: 'application/json', body: JSON.stringify(out.body ?? out) });
    });
  }
  await page.goto(`${halvo.url}&pick=${encodeURIComponent(docs)}`);
  await page.locator('#btn-dupes:enabled').waitFor();
  // The ping has answered once the version line names the system.
  await page.waitForFunction(() => /Linux|Windows/.test(document.querySelector('.ver').textContent));
  return page;
}

function file(p, size, mtime, extra = {}) {
  const i = p.lastIndexOf('/');
  return { path: p, name: p.slice(i + 1), dir: p.slice(0, i), size, mtime, kind: 'Other', w: 0, h: 0, ...extra };
}

// One exact group and one look-alike group, as a finished scan sends them.
function result(dir) {
  return {
    phase: 'done',
    files: 12,
    started: 1000,
    finished: 3500,
    wasted: 1536,
    errors: 1,
    unreadable: 2,
    groups: [
      {
        id: 1,
        size: 1536,
        hash: 'a',
        files: [file(dir + '/Quarterly report.pdf', 1536, T2020), file(dir + '/old/Quarterly report.pdf', 1536, T2020 + DAY)],
      },
      {
        id: 2,
        look: true,
        size: 0,
        files: [
          file(dir + '/beach.jpg', 90000, T2020, { kind: 'Pictures', w: 1600, h: 1200 }),
          file(dir + '/beach small.jpg', 9000, T2020, { kind: 'Pictures', w: 400, h: 300 }),
        ],
      },
    ],
  };
}

// The visible text of the page's open screen and dialogs with everything
// that is meant to stay Latin taken out: isolated runs (sizes, paths), names
// and paths in <bdi> or marked left to right, and the confirmation's list.
async function untranslated(page) {
  const text = await page.evaluate(() => {
    const shown = [...document.querySelectorAll('#app > .screen.active, .modal:not(.hidden)')];
    const parts = [];
    for (const el of shown) {
      const copy = el.cloneNode(true);
      for (const x of copy.querySelectorAll('bdi, .ltr, #mc-list, .hidden, .v12-langs')) x.remove();
      // Text by text, so that the words of neighbouring elements stay apart.
      const walk = document.createTreeWalker(copy, NodeFilter.SHOW_TEXT);
      for (let node = walk.nextNode(); node; node = walk.nextNode()) parts.push(node.textContent);
    }
    return parts.join('\n');
  });
  const stripped = text.replace(/\u2066[^\u2069]*\u2069/g, ' ');
  // Names of things that keep their own (Latin) name in every language.
  const own = new Set(['Halvo', 'Google', 'Drive', 'Gmail', 'WhatsApp', 'USB', 'WD', 'My', 'Passport', 'Linux', 'Duplicates', 'Other', 'GIF', 'Image', 'Video', 'Downloads', 'v1', 'English']);
  return [...new Set(stripped.match(/[A-Za-z][A-Za-z0-9]*/g) || [])].filter((w) => !own.has(w));
}

const text = async (page, sel) => (await page.locator(sel).innerText()).trim();

test('the word table: on Linux no row names Windows or its Recycle Bin; on Windows the rows read as quoted', async () => {
  const page = await pageWith('en');
  const r = await page.evaluate(async () => {
    const w = await import('/js/tools/words.js');
    const p = await import('/js/words.js');
    const keys = [...Object.keys(w.WORDS), ...Object.keys(p.PAGE)].filter((k) => !k.endsWith('_w'));
    const windowsy = /Recycle Bin|Windows|AppData|Program Files|סל המחזור|[A-Za-z]\\[A-Za-z]/;
    const bad = [];
    for (const lang of p.LANGS) {
      for (const key of keys) {
        for (const n of [1, 2]) {
          const s = w.lookup(lang, key, { n }, 'linux');
          if (windowsy.test(s)) bad.push(`${lang} ${key} ${n}: ${s}`);
        }
      }
    }
    const win = (key, values) => w.lookup('en', key, values, 'windows');
    return {
      bad,
      win: {
        skip: win('skip'),
        skip_s: win('skip_s'),
        dupes_s: win('dupes_s'),
        fine: win('fine'),
        d_hint: win('d_hint'),
        rec_h: win('rec_h', { n: '3' }),
        rec_t: win('rec_t', { s: '1.5 KB' }),
        rec_ok: win('rec_ok'),
        rec_done: win('rec_done', { n: '3' }),
        to_trash: win('to_trash', { n: 2, s: '3 B' }),
        c_trash_h: win('c_trash_h', { n: 2 }),
        c_trash_t: win('c_trash_t', { s: '3 B' }),
        done_trash: win('done_trash', { n: 2, s: '3 B' }),
        sc_note: win('sc_note'),
        wa_none: win('wa_none'),
        sysdrive: win('sysdrive'),
      },
      linux: {
        skip: w.lookup('en', 'skip', null, 'linux'),
        sc_note: w.lookup('en', 'sc_note', null, 'linux'),
        sysdrive: w.lookup('he', 'sysdrive', null, 'linux'),
        c_trash_t: w.lookup('he', 'c_trash_t', { s: '3 B' }, 'linux'),
      },
    };
  });
  assert.deepEqual(r.bad, []);
  assert.deepEqual(r.win, {
    skip: 'Skip Windows & program folders',
    skip_s: 'Windows, Program Files, AppData and other system folders are left alone. Recommended.',
    dupes_s: 'Same file twice? Keep one, extras go to the Recycle Bin.',
    fine: 'Nothing is moved or deleted until you check the list and press Confirm. Duplicates go to the Recycle Bin, never deleted forever.',
    d_hint:
      'Halvo keeps one copy of each file (green). The others go to the Recycle Bin. Click a file to keep that one instead.',
    rec_h: 'Move 3 files to the Recycle Bin?',
    rec_t:
      'These are the extra copies. One copy of each file stays where it is. You can get them back from the Recycle Bin. (On a USB stick they go to a "Halvo Duplicates" folder instead.) Frees 1.5 KB.',
    rec_ok: 'Confirm: move to Recycle Bin',
    rec_done: '3 extra copies moved to the Recycle Bin.',
    to_trash: 'Move 2 (3 B) to the Recycle Bin',
    c_trash_h: 'Move 2 files to the Recycle Bin?',
    c_trash_t: 'They go to the Windows Recycle Bin (3 B). Nothing is deleted forever, and you can Undo.',
    done_trash: '2 files in the Recycle Bin · 3 B',
    sc_note:
      'From Pictures\\Screenshots, OneDrive\\Pictures\\Screenshots, Videos\\Captures and screenshot files on the Desktop. They go to the Recycle Bin; Undo puts them back.',
    wa_none: 'No WhatsApp files found on this PC.',
    sysdrive: 'Windows is on this drive',
  });
  assert.deepEqual(r.linux, {
    skip: 'Skip system & program folders',
    sc_note:
      'From Pictures/Screenshots, OneDrive/Pictures/Screenshots, Videos/Captures and screenshot files on the Desktop. They go to the Trash; Undo puts them back.',
    sysdrive: 'Linux מותקן בכונן הזה',
    c_trash_t: 'הם עוברים לאשפה (3 B). שום דבר לא נמחק לצמיתות, ואפשר לבטל.',
  });
  await page.close();
});

test('the home screen speaks the system the server names, and its links name it too', async () => {
  for (const [platform, skip, bin] of [
    ['linux', 'Skip system & program folders', 'Same file twice? Keep one, extras go to the Trash.'],
    ['windows', 'Skip Windows & program folders', 'Same file twice? Keep one, extras go to the Recycle Bin.'],
  ]) {
    const page = await pageWith('en', {
      '/api/ping': () => ({ ok: true, home: halvo.home, undo: null, platform }),
    });
    assert.equal(await text(page, '[data-w="skip"]'), skip);
    assert.equal(await text(page, '#btn-dupes small'), bin);
    const froms = await page.$$eval('a[data-ext]', (as) => as.map((a) => new URL(a.href).searchParams.get('from')));
    assert.equal(froms.length, 4);
    assert.deepEqual(new Set(froms), new Set([platform]));
    const body = await page.locator('#screen-home').innerText();
    if (platform === 'linux') assert.doesNotMatch(body, /Recycle Bin|Windows|AppData/);
    else assert.match(body, /Program Files, AppData and other system folders are left alone/);
    await page.close();
  }
});

test('one language for the whole page: every screen in Yiddish and Hebrew, right to left, kept over a reload', async () => {
  const dir = docs;
  for (const lang of ['yi', 'he']) {
    let status = { phase: 'listing', files: 99, bytes: 2048, started: 1000, now: 3000 };
    const page = await pageWith(lang, {
      '/api/scan/start': () => ({ ok: true }),
      '/api/scan/status': () => status,
      '/api/recycle': () => ({
        recycled: [dir + '/old/Quarterly report.pdf'],
        freed: 1536,
        parked: 1,
        failed: [{ path: dir + '/beach small.jpg', error: 'Permission denied' }],
      }),
      '/api/organize/preview': () => ({
        moves: [
          { id: 1, name: 'a.jpg', from: dir + '/a.jpg', to: dir + '/Pictures/a.jpg', kind: 'Pictures', size: 10, singer: '' },
          { id: 2, name: 'song.mp3', from: dir + '/song.mp3', to: dir + '/Music/Ofra/song.mp3', kind: 'Music', size: 2048, singer: 'Ofra' },
          { id: 3, name: 'x.zip', from: dir + '/x.zip', to: dir + '/Other/x.zip', kind: 'Other', size: 5, singer: '' },
        ],
      }),
      '/api/organize/apply': () => ({ ok: true }),
      '/api/organize/status': () => ({ finished: true, done: 2, total: 2, moved: 2, failed: [], now: 5000, started: 1000, copyBytes: 0, copyTotal: 0 }),
    });
    const dir0 = await page.evaluate(() => [document.documentElement.dir, document.documentElement.lang]);
    assert.deepEqual(dir0, ['rtl', lang]);
    assert.deepEqual(await untranslated(page), [], `${lang} home`);
    assert.notEqual(await page.title(), 'Halvo · Clean up your PC');

    await page.click('#btn-browse');
    await page.locator('#m-browse:not(.hidden) .mrow').first().waitFor();
    assert.deepEqual(await untranslated(page), [], `${lang} folder picker`);
    await page.click('#mb-cancel');

    await page.click('#btn-dupes');
    await page.locator('#screen-scan.active #scan-count b').waitFor();
    assert.deepEqual(await untranslated(page), [], `${lang} listing`);
    status = { phase: 'hashing', files: 99, toHash: 10, hashed: 5, hashedBytes: 4096, started: 1000, now: 4000 };
    await page.waitForFunction(() => document.getElementById('scan-bar').style.width === '65%');
    assert.deepEqual(await untranslated(page), [], `${lang} hashing`);
    status = result(dir);
    await page.locator('#screen-dupes.active').waitFor();
    assert.deepEqual(await untranslated(page), [], `${lang} duplicates`);
    await page.click('#btn-recycle');
    await page.locator('#m-confirm:not(.hidden)').waitFor();
    assert.deepEqual(await untranslated(page), [], `${lang} confirmation`);
    await page.click('#mc-ok');
    await page.locator('#screen-done.active').waitFor();
    assert.deepEqual(await untranslated(page), [], `${lang} done`);

    await page.click('#screen-done [data-home]');
    await page.click('#btn-org');
    await page.locator('#screen-orgsetup.active').waitFor();
    assert.deepEqual(await untranslated(page), [], `${lang} organize setup`);
    await page.click('#btn-preview');
    await page.locator('#screen-orgprev.active').waitFor();
    assert.deepEqual(await untranslated(page), [], `${lang} organize preview`);
    await page.click('#btn-move');
    await page.locator('#m-confirm:not(.hidden)').waitFor();
    assert.deepEqual(await untranslated(page), [], `${lang} organize confirmation`);
    await page.click('#mc-ok');
    await page.locator('#screen-done.active').waitFor();
    assert.deepEqual(await untranslated(page), [], `${lang} organize done`);

    // The choice holds over a reload, for the whole page.
    await page.reload();
    await page.locator('#v12-home .v12-tile').first().waitFor();
    assert.equal(await page.evaluate(() => document.documentElement.dir), 'rtl');
    assert.deepEqual(await untranslated(page), [], `${lang} home after a reload`);
    await page.close();
  }
  assert.deepEqual(browser.errors, []);
});

test("the server's sentences and the days read in the page language; the system's own words stay as they came", async () => {
  const dir = docs;
  // [page language, the month of June 2020 as the page should write it, a month it must not]
  const cases = [
    ['yi', 'יוני', 'ביוני'],
    ['he', 'ביוני', null],
    ['en', 'Jun', null],
  ];
  const failed = [
    { path: dir + '/old/Quarterly report.pdf', error: 'file is gone' },
    { path: dir + '/beach small.jpg', error: 'could not move it to the Trash (Permission denied)' },
    { path: dir + '/beach.jpg', error: 'rename: Input/output error' },
  ];
  const says = {
    yi: ['די טעקע איז נישטאָ', 'מע האָט עס נישט געקענט אַריבערפֿירן אין מיסט־קאַסטן (\u2066Permission denied\u2069)'],
    he: ['הקובץ כבר לא קיים', 'לא ניתן היה להעביר אותו לאשפה (\u2066Permission denied\u2069)'],
    en: ['file is gone', 'could not move it to the Trash (Permission denied)'],
  };
  const refused = {
    yi: 'מע האָט נישט געקענט אָנהייבן זוכן',
    he: 'לא ניתן היה להתחיל בסריקה',
    en: 'The scan could not be started',
  };
  for (const [lang, month, notMonth] of cases) {
    let starts = 0;
    const page = await pageWith(lang, {
      '/api/scan/start': () => (++starts === 1 ? { status: 409, body: { error: 'The scan could not be started' } } : { ok: true }),
      '/api/scan/status': () => result(dir),
      '/api/recycle': () => ({ recycled: [], freed: 0, parked: 0, failed }),
    });
    // A refusal's toast.
    await page.click('#btn-dupes');
    await page.waitForFunction((want) => document.getElementById('toast').textContent === want, refused[lang]);

    await page.click('#btn-dupes');
    await page.locator('#screen-dupes.active').waitFor();
    const day = await text(page, '#d-list .frow .fdir >> nth=0');
    assert.ok(day.includes(month), `${lang}: "${day}" names ${month}`);
    if (notMonth) assert.ok(!day.includes(notMonth), `${lang}: "${day}" is not in Hebrew`);

    await page.click('#btn-recycle');
    await page.locator('#m-confirm:not(.hidden)').waitFor();
    await page.click('#mc-ok');
    await page.locator('#screen-done.active').waitFor();
    const box = await page.locator('#done-fail').evaluate((b) => b.textContent);
    for (const s of says[lang]) assert.ok(box.includes(s), `${lang}: the failures name "${s}": ${box}`);
    // The system's own words, which no table knows, stay as they came.
    assert.ok(box.includes('rename: Input/output error'), box);
    if (lang !== 'en') assert.deepEqual(await untranslated(page), [], `${lang} done`);
    await page.close();
  }
  assert.deepEqual(browser.errors, []);
});

test('switching the language redraws the page at once, and English reads as before', async () => {
  const page = await pageWith('en');
  const english = await page.locator('#screen-home h2.title').first().innerText();
  assert.equal(english, '1. Pick a drive or folder');
  await page.click('#v12-home [data-lang="he"]');
  assert.equal(await page.locator('#screen-home h2.title').first().innerText(), '1. בחרו כונן או תיקייה');
  assert.match(await text(page, '#places .place[data-path="/"] small'), /פנויים מתוך/);
  assert.equal(await page.evaluate(() => localStorage.getItem('halvo.tl')), 'he');
  await page.click('#v12-home [data-lang="en"]');
  assert.equal(await page.locator('#screen-home h2.title').first().innerText(), english);
  assert.equal(await page.evaluate(() => document.documentElement.dir), 'ltr');
  assert.equal(await text(page, '#screen-home .fine'), 'Nothing is moved or deleted until you check the list and press Confirm. Duplicates go to the Trash, never deleted forever.');
  await page.close();
});

test('right to left: sizes and paths read left to right, names line up with their second line, the toast reads right to left', async () => {
  const dir = docs;
  const page = await pageWith('he', {
    '/api/scan/start': () => ({ ok: true }),
    '/api/scan/status': () => result(dir),
    '/api/undo': () => ({ restored: 3, failed: [] }),
    '/api/v12/whatsapp': () => ({
      roots: [dir],
      cats: { images: { n: 1, bytes: 2048 } },
      items: [{ path: dir + '/WhatsApp Image 2024.jpeg', name: 'WhatsApp Image 2024.jpeg', size: 2048, mtime: T2020, cat: 'images' }],
    }),
  });
  await page.click('#btn-dupes');
  await page.locator('#screen-dupes.active').waitFor();
  // A size is an isolated left-to-right run inside the Hebrew.
  assert.equal(await page.locator('#d-space').textContent(), '\u20661.5 KB\u2069');
  assert.match(await page.locator('#btn-recycle').textContent(), /\(\u2066\d+\.\d KB\u2069\)$/);
  assert.equal(await page.$eval('#picked-path', (e) => getComputedStyle(e).direction), 'ltr');

  // A Latin name and its Hebrew second line end on the same (right) side.
  const edges = async (row, a, b) =>
    page.$eval(row, (r, [x, y]) => {
      const inner = (sel) => r.querySelector(sel).firstElementChild ?? r.querySelector(sel);
      const right = (el) => {
        const range = document.createRange();
        range.selectNodeContents(el);
        return Math.round(range.getBoundingClientRect().right);
      };
      return [right(inner(x)), right(r.querySelector(y))];
    }, [a, b]);
  const [nameRight, dirRight] = await edges('#d-list .frow', '.fname', '.fdir');
  assert.ok(Math.abs(nameRight - dirRight) <= 2, `name ends at ${nameRight}, its line at ${dirRight}`);

  // The toast of a Hebrew sentence runs right to left: its count at the right.
  await Promise.all([page.waitForResponse('**/api/ping'), page.click('#brand')]);
  await page.evaluate(() => {
    window.confirm = () => true;
  });
  await page.locator('#undo-card').evaluate((c) => c.classList.remove('hidden'));
  await page.click('#btn-undo');
  await page.waitForFunction(() => document.getElementById('toast').textContent.startsWith('3 '));
  const toast = await page.$eval('#toast', (t) => {
    const range = document.createRange();
    range.setStart(t.firstChild, 0);
    range.setEnd(t.firstChild, 1);
    const digit = range.getBoundingClientRect();
    const box = t.getBoundingClientRect();
    return { dir: getComputedStyle(t).direction, fromRight: box.right - digit.right, fromLeft: digit.left - box.left };
  });
  assert.equal(toast.dir, 'rtl');
  assert.ok(toast.fromRight < toast.fromLeft, `the count sits at the right end: ${JSON.stringify(toast)}`);

  // The tools' rows too.
  await page.click('#v12-home [data-tool="wa"]');
  await page.locator('#screen-v12 .v12-row').waitFor();
  const [waName, waLine] = await edges('#screen-v12 .v12-row', '.v12-name', '.v12-main small');
  assert.ok(Math.abs(waName - waLine) <= 2, `name ends at ${waName}, its line at ${waLine}`);
  await page.close();
  assert.deepEqual(browser.errors, []);
});

test('counts of one are singular, and the screenshot age is in the page language', async () => {
  const dir = docs;
  const now = Date.now();
  const routes = {
    '/api/organize/preview': () => ({
      moves: [{ id: 1, name: 'a.jpg', from: dir + '/a.jpg', to: dir + '/Pictures/a.jpg', kind: 'Pictures', size: 10, singer: '' }],
    }),
    '/api/v12/screens': () => ({
      bytes: 10,
      items: [{ path: dir + '/Screenshot 1.png', name: 'Screenshot 1.png', size: 10, mtime: now - 1691 * DAY - 3600000, cat: 'images' }],
    }),
  };
  const cases = [
    ['en', '1 file · 10 B', 'Review & move 1 file', '1691d', '1 screenshot older than that · 10 B'],
    ['yi', '1 טעקע · \u206610 B\u2069', 'איבערקוקן און אַריבערפֿירן 1 טעקע', '1691 טעג', '1 סקרינשאָט עלטער ווי דאָס · \u206610 B\u2069'],
    ['he', 'קובץ אחד · \u206610 B\u2069', 'בדיקה והעברה של קובץ אחד', '1691 ימים', 'צילום מסך אחד ישן מזה · \u206610 B\u2069'],
  ];
  for (const [lang, kindLine, button, age, found] of cases) {
    const page = await pageWith(lang, routes);
    await page.click('#btn-org');
    await page.click('#btn-preview');
    await page.locator('#screen-orgprev.active').waitFor();
    assert.equal(await page.locator('#o-list .ohead .muted').textContent(), ' · ' + kindLine, lang);
    assert.equal(await page.locator('#btn-move').textContent(), button, lang);
    await page.click('#brand');
    await page.click('#v12-home [data-tool="sc"]');
    await page.locator('#screen-v12 .v12-row').waitFor();
    assert.ok((await page.locator('#screen-v12 .v12-row small').textContent()).endsWith(' · ' + age), lang);
    assert.equal(await page.locator('#v12-found').textContent(), found, lang);
    await page.close();
  }
});

test('tile titles fit their tiles at 1280 pixels, and names and paths break only between words and folders at phone width', async () => {
  for (const lang of ['en', 'yi', 'he']) {
    const page = await pageWith(lang);
    const over = await page.$$eval('#v12-home .v12-tile', (tiles) =>
      tiles
        .map((tile) => {
          const box = tile.getBoundingClientRect();
          const spill = [...tile.children].some((c) => {
            const r = c.getBoundingClientRect();
            return r.left < box.left - 0.5 || r.right > box.right + 0.5;
          });
          return spill || tile.scrollWidth > tile.clientWidth ? tile.textContent.trim() : null;
        })
        .filter(Boolean),
    );
    assert.deepEqual(over, [], lang);
    await page.close();
  }

  const dir = docs;
  const long = 'Family holiday photographs collection.jpg';
  const page = await pageWith('en', {
    '/api/scan/start': () => ({ ok: true }),
    '/api/scan/status': () => ({
      phase: 'done',
      files: 2,
      started: 1000,
      finished: 2000,
      wasted: 123456789,
      groups: [{ id: 1, size: 123456789, files: [file(dir + '/' + long, 123456789, T2020), file(dir + '/b/' + long, 123456789, T2020)] }],
    }),
  }, { width: 360, height: 740 });
  await page.click('#btn-dupes');
  await page.locator('#screen-dupes.active').waitFor();
  // Every word of a name, in the group's title and in its rows, is on one line.
  assert.deepEqual(await page.$$eval('#d-list .ghead b, #d-list .fname', brokenWords), []);
  await page.close();

  // A long path breaks between its folders, not inside a folder's name.
  const deep = dir + '/Family holiday photographs/Summer in Tel Aviv';
  const org = await pageWith('he', {
    '/api/organize/preview': () => ({
      moves: [{ id: 1, name: long, from: deep + '/' + long, to: dir + '/Pictures/' + long, kind: 'Pictures', size: 10, singer: '' }],
    }),
  }, { width: 360, height: 740 });
  await org.click('#btn-org');
  await org.locator('#screen-orgsetup.active').waitFor();
  assert.deepEqual(await org.$$eval('#o-src, #o-dest, #picked-path', brokenWords), []);
  await org.click('#btn-preview');
  await org.locator('#screen-orgprev.active').waitFor();
  assert.deepEqual(await org.$$eval('#o-list .fdir bdi', brokenWords), []);
  await org.close();
});

// The words of the elements' text (parted by spaces, slashes and hyphens,
// where a line may break) that run over two lines although one could hold them.
function brokenWords(els) {
  const out = [];
  for (const el of els) {
    const width = el.getBoundingClientRect().width;
    const walk = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    for (let node = walk.nextNode(); node; node = walk.nextNode()) {
      let at = 0;
      for (const word of node.textContent.split(/[ /-]/)) {
        const range = document.createRange();
        range.setStart(node, at);
        range.setEnd(node, at + word.length);
        const rects = [...range.getClientRects()];
        const tops = new Set(rects.map((r) => Math.round(r.top)));
        const long = rects.reduce((a, r) => a + r.width, 0) > width;
        if (word && tops.size > 1 && !long) out.push(word);
        at += word.length + 1;
      }
    }
  }
  return out;
}

// The tools' screens and the steps of an undo, each reached from the last;
// every one must read in the page's language.
test('the tools, their dialog and done card, Sort Downloads with only new files, and an undo that stops half-way speak the page language', async () => {
  const dir = docs;
  const now = Date.now();
  let young = 0;
  let undo = { what: 'undo', finished: false, done: 1, total: 3 };
  const item = (name, cat, extra = {}) => ({ path: dir + '/' + name, name, size: 4096, mtime: now - 40 * DAY, cat, ...extra });
  const routes = {
    '/api/v12/whatsapp': () => ({ roots: [dir], cats: { video: { n: 1, bytes: 4096 } }, items: [item('VID-2024.mp4', 'video')] }),
    '/api/v12/screens': () => ({ bytes: 4096, items: [item('Screenshot 2024.png', 'images')] }),
    '/api/v12/downloads/preview': () => (young ? { items: [], young } : { items: [item('setup.pdf', 'Documents')], young: 0 }),
    '/api/v12/drives': () => [
      { path: '/', name: 'System', kind: 'fixed', system: true, free: 5e10, total: 1e11 },
      { path: '/media/stick', name: 'My Passport', kind: 'usb', system: false, free: 8e11, total: 1e12 },
    ],
    '/api/v12/recycle': () => ({ recycled: [dir + '/VID-2024.mp4'], freed: 4096, failed: [] }),
    '/api/undo': () => ({ started: true }),
    '/api/batch/status': () => undo,
    '/api/ping': () => ({ ok: true, home: halvo.home, platform: 'linux', undo: { when: '2024-03-05 14:07:09', count: 3, kind: 'duplicates' } }),
  };
  const screens = [
    ['WhatsApp', async (page) => {
      await page.click('#v12-home [data-tool="wa"]');
      await page.locator('#screen-v12 .v12-row').waitFor();
    }],
    ['tools dialog', async (page) => {
      await page.check('#screen-v12 .v12-ck');
      await page.click('#v12-go');
      await page.locator('#m-confirm:not(.hidden)').waitFor();
    }],
    ['tool done', async (page) => {
      await page.click('#mc-ok');
      await page.locator('#screen-done.active').waitFor();
    }],
    ['Screenshots', async (page) => {
      await page.click('#brand');
      await page.click('#v12-home [data-tool="sc"]');
      await page.locator('#screen-v12 .v12-row').waitFor();
    }],
    ['Sort Downloads', async (page) => {
      await page.click('#brand');
      await page.click('#v12-home [data-tool="dl"]');
      await page.locator('#screen-v12 .v12-row').waitFor();
    }],
    ['Sort Downloads, only new files', async (page) => {
      young = 2;
      await page.click('#brand');
      await page.click('#v12-home [data-tool="dl"]');
      await page.locator('#screen-v12 .v12-empty').waitFor();
    }],
    ['External drive', async (page) => {
      await page.click('#brand');
      await page.click('#v12-home [data-tool="ext"]');
      await page.locator('#screen-v12 .v12-drive').first().waitFor();
    }],
    ['undo under way', async (page) => {
      await page.click('#brand');
      await page.click('#btn-undo');
      await page.waitForFunction(() => /3/.test(document.getElementById('btn-undo').textContent));
    }],
    ['undo that left files behind', async (page) => {
      undo = {
        what: 'undo',
        finished: true,
        result: { restored: 2, failed: [{ path: dir + '/VID-2024.mp4', error: 'Permission denied' }], batch: 'b7' },
      };
      await page.locator('#screen-done.active #done-leave:not(.hidden)').waitFor();
    }],
  ];
  for (const lang of ['yi', 'he']) {
    young = 0;
    undo = { what: 'undo', finished: false, done: 1, total: 3 };
    const page = await pageWith(lang, routes);
    // The questions the browser asks are in the page's language too.
    await page.evaluate(() => {
      window.asked = [];
      window.confirm = (q) => window.asked.push(q) > 0;
    });
    for (const [name, reach] of screens) {
      await reach(page);
      assert.deepEqual(await untranslated(page), [], `${lang} ${name}`);
    }
    await page.click('#done-leave');
    const asked = await page.evaluate(() => window.asked);
    assert.equal(asked.length, 2);
    for (const q of asked) assert.doesNotMatch(q, /[A-Za-z]/, `${lang} asks: ${q}`);
    await page.close();
  }
  assert.deepEqual(browser.errors, []);
});

test('every row of the page table has all three languages', async () => {
  const page = await pageWith('en');
  const missing = await page.evaluate(async () => {
    const p = await import('/js/words.js');
    const tables = [p.PAGE, p.ONE, ...Object.values(p.PLATFORM)];
    return tables.flatMap((table) =>
      Object.entries(table)
        .filter(([, row]) => row.length !== p.LANGS.length || row.some((cell) => typeof cell !== 'string' || !cell))
        .map(([key]) => key),
    );
  });
  assert.deepEqual(missing, []);
  await page.close();
});
