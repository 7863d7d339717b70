// Screenshots of every screen and dialog in English, Yiddish and Hebrew, at
// 1280×800 and at phone width (390×844), for a person to look at. Run by
// hand, not by the test suite:
//
//   HALVO_BIN=$PWD/build/halvo node tests/e2e/shots.mjs [folder]
//
// The images go to the folder (default /tmp/halvo-shots) as
// <screen>-<lang>-<width>.png. The page files, places and folder lists come
// from the real server; scans, results and the tools' lists are answered
// here, with long names and counts of one where they show layout faults.
// axe-core checks each screen as it is shot; the findings are printed per
// screen, language and width.
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { openBrowser, startHalvo, tempDir } from './halvo.mjs';

const OUT = process.argv[2] || '/tmp/halvo-shots';
const LANGS = ['en', 'yi', 'he'];
const SIZES = [
  [1280, 800],
  [390, 844],
];
const AXE = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
const DAY = 86400000;
const T2020 = Date.UTC(2020, 5, 1, 12);

function file(p, size, mtime, extra = {}) {
  const i = p.lastIndexOf('/');
  return { path: p, name: p.slice(i + 1), dir: p.slice(0, i), size, mtime, kind: 'Other', w: 0, h: 0, ...extra };
}

function results(dir) {
  const long = 'Family holiday photographs from the summer in Tel Aviv.jpg';
  return {
    phase: 'done',
    files: 12840,
    started: 1000,
    finished: 48500,
    wasted: 2.4e9,
    errors: 1,
    unreadable: 2,
    groups: [
      {
        id: 1,
        size: 1.2e9,
        hash: 'a',
        files: [
          file(dir + '/Videos/Wedding 2019 full.mp4', 1.2e9, T2020, { kind: 'Videos' }),
          file(dir + '/Backup/old laptop/Videos/Wedding 2019 full.mp4', 1.2e9, T2020 + DAY, { kind: 'Videos' }),
        ],
      },
      {
        id: 2,
        size: 1536,
        hash: 'b',
        files: [
          file(dir + '/Quarterly report.pdf', 1536, T2020, { kind: 'Documents' }),
          file(dir + '/old/Quarterly report.pdf', 1536, T2020 + DAY, { kind: 'Documents' }),
          file(dir + '/Downloads/Quarterly report.pdf', 1536, T2020 + 2 * DAY, { kind: 'Documents' }),
        ],
      },
      {
        id: 3,
        look: true,
        size: 0,
        files: [
          file(dir + '/' + long, 4.5e6, T2020, { kind: 'Pictures', w: 4000, h: 3000 }),
          file(dir + '/thumbs/' + long, 90000, T2020, { kind: 'Pictures', w: 400, h: 300 }),
        ],
      },
    ],
  };
}

function moves(dir) {
  return [
    ['IMG_2041.jpg', 'Pictures', 3.1e6, ''],
    ['beach.png', 'Pictures', 820000, ''],
    ['Hava Nagila (live).mp3', 'Music', 6.4e6, 'Ofra Haza'],
    ['Im Nin Alu.mp3', 'Music', 5.1e6, 'Ofra Haza'],
    ['Tax return 2023 final signed copy.pdf', 'Documents', 240000, ''],
    ['holiday.mp4', 'Videos', 9.9e7, ''],
    ['archive.zip', 'Other', 5e6, ''],
  ].map(([name, kind, size, singer], i) => ({
    id: i + 1,
    name,
    from: dir + '/' + name,
    to: dir + '/' + kind + (singer ? '/' + singer : '') + '/' + name,
    kind,
    size,
    singer,
  }));
}

function toolItems(dir, now) {
  const it = (name, cat, size, days, extra = {}) => ({ path: dir + '/' + name, name, size, mtime: now - days * DAY, cat, ...extra });
  return {
    wa: {
      roots: [dir + '/WhatsApp'],
      cats: { video: { n: 2, bytes: 2.1e8 }, voice: { n: 1, bytes: 4e5 }, images: { n: 1, bytes: 2e6 } },
      items: [
        it('VID-20240105-WA0007.mp4', 'video', 1.8e8, 400),
        it('VID-20240105-WA0007(1).mp4', 'video', 3e7, 390, { dup: true }),
        it('PTT-20230611-WA0002.opus', 'voice', 4e5, 560),
        it('WhatsApp Image 2024-02-11 at 21.14.03.jpeg', 'images', 2e6, 300),
      ],
    },
    sc: {
      bytes: 5.2e6,
      items: [it('Screenshot 2021-04-02 101500.png', 'images', 4.1e6, 1691), it('Screenshot 2024-09-30 083012.png', 'images', 1.1e6, 78)],
    },
    dl: {
      young: 0,
      items: [
        it('setup-installer-x64.exe', 'Apps', 9.6e7, 3),
        it('Boarding pass.pdf', 'Documents', 120000, 12),
        it('IMG_3301.HEIC', 'Pictures', 2.4e6, 1),
      ],
    },
    drives: [
      { path: '/', name: 'System', kind: 'fixed', system: true, free: 5.1e10, total: 2.5e11 },
      { path: '/media/passport', name: 'My Passport (E:)', kind: 'usb', system: false, free: 8e11, total: 1e12 },
    ],
  };
}

async function main() {
  fs.mkdirSync(OUT, { recursive: true });
  const root = tempDir();
  const docs = path.join(root, 'home', 'Documents');
  fs.mkdirSync(path.join(docs, 'Old letters'), { recursive: true });
  fs.mkdirSync(path.join(docs, 'Taxes'), { recursive: true });
  const halvo = await startHalvo({ root });
  const browser = await openBrowser();
  const now = Date.now();
  const tools = toolItems(docs, now);
  let scan = { phase: 'listing', files: 0 };
  let young = false;
  let undo = { what: 'undo', finished: false, done: 412, total: 1204 };
  const routes = {
    '/api/ping': () => ({
      ok: true,
      home: halvo.home,
      platform: 'linux',
      undo: { when: '2024-03-05 14:07:09', count: 1204, kind: 'duplicates' },
    }),
    '/api/scan/start': () => ({ ok: true }),
    '/api/scan/status': () => scan,
    '/api/recycle': () => ({
      recycled: [docs + '/old/Quarterly report.pdf'],
      freed: 1.2e9,
      parked: 1,
      failed: [{ path: docs + '/Downloads/Quarterly report.pdf', error: 'Permission denied' }],
    }),
    '/api/organize/preview': () => ({ moves: moves(docs) }),
    '/api/organize/apply': () => ({ ok: true }),
    '/api/organize/status': () => ({ finished: true, done: 7, total: 7, moved: 7, failed: [], now: 5000, started: 1000 }),
    '/api/v12/whatsapp': () => tools.wa,
    '/api/v12/screens': () => tools.sc,
    '/api/v12/downloads/preview': () => (young ? { items: [], young: 1 } : tools.dl),
    '/api/v12/drives': () => tools.drives,
    '/api/v12/recycle': () => ({ recycled: [docs + '/VID-20240105-WA0007.mp4'], freed: 1.8e8, failed: [] }),
    '/api/undo': () => ({ started: true }),
    '/api/batch/status': () => undo,
  };

  const taken = [];
  for (const [width, height] of SIZES) {
    for (const lang of LANGS) {
      scan = { phase: 'listing', files: 0 };
      young = false;
      undo = { what: 'undo', finished: false, done: 412, total: 1204 };
      const page = await browser.context.newPage();
      await page.setViewportSize({ width, height });
      await page.addInitScript((l) => {
        localStorage.setItem('halvo.tl', l);
        window.confirm = () => true;
      }, lang);
      for (const [route, answer] of Object.entries(routes)) {
        await page.route('**' + route, (r) => r.fulfill({ contentType: 'application/json', body: JSON.stringify(answer()) }));
      }
      const shot = async (name, full = false) => {
        await page.evaluate(() => document.fonts.ready);
        const file = path.join(OUT, `${name}-${lang}-${width}.png`);
        await page.screenshot({ path: file, fullPage: full, animations: 'disabled' });
        taken.push(file);
        if (!(await page.evaluate(() => Boolean(window.axe)))) await page.addScriptTag({ content: AXE });
        const found = await page.evaluate(async () => {
          const r = await window.axe.run(document, { resultTypes: ['violations'] });
          return r.violations.map((v) => `${v.id} (${v.impact}) ${v.nodes.map((n) => n.target.join(' ')).slice(0, 2).join(', ')}`);
        });
        console.log(`axe ${name} ${lang} ${width}: ${found.length ? found.join('; ') : 'no findings'}`);
      };
      const home = async () => {
        await page.click('#brand');
        await page.locator('#screen-home.active').waitFor();
      };

      await page.goto(`${halvo.url}&pick=${encodeURIComponent(docs)}`);
      await page.locator('#btn-dupes:enabled').waitFor();
      await page.locator('#undo-card:not(.hidden)').waitFor();
      await shot('home', true);

      await page.click('#btn-browse');
      await page.locator('#m-browse:not(.hidden) .mrow').first().waitFor();
      await shot('picker');
      await page.click('#mb-cancel');

      scan = { phase: 'hashing', files: 12840, toHash: 900, hashed: 412, hashedBytes: 3.1e9, started: 1000, now: 21000 };
      await page.click('#btn-dupes');
      await page.locator('#screen-scan.active #scan-count b').waitFor();
      await page.waitForTimeout(400);
      await shot('scan');
      scan = results(docs);
      await page.locator('#screen-dupes.active').waitFor();
      await shot('dupes', true);
      await page.click('#btn-recycle');
      await page.locator('#m-confirm:not(.hidden)').waitFor();
      await shot('dupes-confirm');
      await page.click('#mc-ok');
      await page.locator('#screen-done.active').waitFor();
      await shot('dupes-done');

      await home();
      await page.click('#btn-org');
      await page.locator('#screen-orgsetup.active').waitFor();
      await shot('org-setup');
      await page.click('#btn-preview');
      await page.locator('#screen-orgprev.active').waitFor();
      await shot('org-preview', true);
      await page.click('#btn-move');
      await page.locator('#m-confirm:not(.hidden)').waitFor();
      await shot('org-confirm');
      await page.click('#mc-ok');
      await page.locator('#screen-done.active').waitFor();
      await shot('org-done');

      for (const kind of ['wa', 'sc', 'dl', 'ext']) {
        await home();
        await page.click(`#v12-home [data-tool="${kind}"]`);
        await page.locator(kind === 'ext' ? '#screen-v12 .v12-drive' : '#screen-v12 .v12-row').first().waitFor();
        await shot('tool-' + kind, true);
      }
      young = true;
      await home();
      await page.click('#v12-home [data-tool="dl"]');
      await page.locator('#screen-v12 .v12-empty').waitFor();
      await shot('tool-dl-young');

      await home();
      await page.click('#v12-home [data-tool="wa"]');
      await page.locator('#screen-v12 .v12-row').first().waitFor();
      await page.check('#screen-v12 .v12-ck');
      await page.click('#v12-go');
      await page.locator('#m-confirm:not(.hidden)').waitFor();
      await shot('tool-confirm');
      await page.click('#mc-ok');
      await page.locator('#screen-done.active').waitFor();
      await shot('tool-done');

      await home();
      await page.click('#btn-undo');
      await page.waitForFunction(() => document.getElementById('btn-undo').disabled);
      await page.waitForTimeout(500);
      await shot('undo-working');
      undo = {
        what: 'undo',
        finished: true,
        result: {
          restored: 1203,
          failed: [{ path: docs + '/Old letters/letter to grandma.docx', error: 'Permission denied' }],
          batch: 'b7',
        },
      };
      await page.locator('#screen-done.active #done-leave:not(.hidden)').waitFor();
      await shot('undo-left');
      await page.close();
    }
  }
  await browser.close();
  await halvo.stop();
  fs.rmSync(root, { recursive: true, force: true });
  if (browser.errors.length) console.log('page errors:\n' + browser.errors.join('\n'));
  console.log(`${taken.length} screenshots in ${OUT}`);
}

await main();
