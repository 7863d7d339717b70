// Keyboard and screen-reader use of the page: axe-core on every screen (no
// serious or critical finding), dialogs that take, keep and give back focus
// and close on Escape, focus on each new screen's heading, focused elements
// never under the fixed bottom bar, and the states buttons announce.
//
// HALVO_SHOTS=<folder> also saves a screenshot of each screen checked.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { startSession, tempDir, writeTree, setMtime } from './halvo.mjs';

const AXE = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
const SHOTS = process.env.HALVO_SHOTS || '';

// Runs axe-core on the page as it is; fails on serious and critical findings
// and reports every finding's rule and impact.
async function axeCheck(t, page, screen) {
  if (!(await page.evaluate(() => Boolean(window.axe)))) await page.addScriptTag({ content: AXE });
  const found = await page.evaluate(async () => {
    const r = await window.axe.run(document, { resultTypes: ['violations'] });
    return r.violations.map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.map((n) => n.target.join(' ')).slice(0, 3) }));
  });
  t.diagnostic(`axe ${screen}: ${found.length ? found.map((v) => `${v.id} (${v.impact})`).join(', ') : 'no findings'}`);
  if (SHOTS) await page.screenshot({ path: path.join(SHOTS, screen.replace(/\W+/g, '_') + '.png') });
  const bad = found.filter((v) => v.impact === 'serious' || v.impact === 'critical');
  assert.deepEqual(bad, [], `${screen}: ${JSON.stringify(bad)}`);
}

// What has focus: its id, or its tag and class, and whether it lies in `inside`.
function focusOf(page, inside) {
  return page.evaluate((sel) => {
    const a = document.activeElement;
    return {
      id: a?.id || '',
      tag: a?.tagName.toLowerCase() || '',
      inside: Boolean(sel && a && a.closest(sel)),
      isBody: a === document.body || !a,
    };
  }, inside);
}

async function headingFocused(page, screen) {
  await page.waitForFunction(
    (s) => document.activeElement?.tagName === 'H1' && document.activeElement.closest('#screen-' + s),
    screen,
    { timeout: 5000 },
  );
}

// Tabs through a dialog a few times round: focus never leaves it for the page.
async function tabStaysIn(page, dialog, presses = 12) {
  for (let i = 0; i < presses; i++) {
    await page.keyboard.press('Tab');
    const f = await focusOf(page, dialog);
    assert.ok(f.inside || f.isBody, `Tab ${i + 1} left ${dialog} for ${f.tag}#${f.id}`);
  }
}

function duplicateTree(root) {
  const home = path.join(root, 'home');
  const dir = path.join(home, 'Stuff');
  writeTree(dir, {
    'a.txt': 'A'.repeat(3000),
    'deep/a copy.txt': 'A'.repeat(3000),
    'b.bin': 'B'.repeat(5000),
    'x/b.bin': 'B'.repeat(5000),
    'song.mp3': 'M'.repeat(100),
  });
  setMtime(path.join(dir, 'a.txt'), '2023-06-01');
  setMtime(path.join(dir, 'deep/a copy.txt'), '2020-06-01');
  const dl = path.join(home, 'Downloads');
  writeTree(dl, { 'old.pdf': 'p' });
  setMtime(path.join(dl, 'old.pdf'), '2020-01-01');
  return { home, dir };
}

test('every screen and dialog passes axe-core; dialogs hold and return focus; focus follows each step', async (t) => {
  const root = tempDir();
  const { dir } = duplicateTree(root);
  const { halvo, page } = await startSession(t, root);
  await page.setViewportSize({ width: 1280, height: 800 });

  // Home, nothing chosen yet: the actions say why they are off.
  await page.goto(halvo.url);
  await page.locator('#places .place').first().waitFor();
  await axeCheck(t, page, 'home');

  // The folder picker: focus moves in, Tab stays in, Escape closes it and
  // focus goes back to the button that opened it.
  await page.focus('#btn-browse');
  await page.keyboard.press('Enter');
  await page.locator('#m-browse:not(.hidden) .mrow').first().waitFor();
  assert.equal((await focusOf(page, '#m-browse')).inside, true);
  await axeCheck(t, page, 'folder picker');
  await tabStaysIn(page, '#m-browse');
  await page.keyboard.press('Escape');
  await page.locator('#m-browse.hidden').waitFor({ state: 'attached' });
  assert.equal((await focusOf(page)).id, 'btn-browse');

  // The progress screen, held in "hashing" until the test lets it finish.
  let hold = true;
  await page.route('**/api/scan/status', (r) =>
    hold
      ? r.fulfill({ contentType: 'application/json', body: JSON.stringify({ phase: 'hashing', files: 5, toHash: 4, hashed: 1, started: 1, now: 2 }) })
      : r.continue(),
  );
  await page.goto(`${halvo.url}&pick=${encodeURIComponent(dir)}`);
  await page.locator('#btn-dupes:enabled').click();
  await headingFocused(page, 'scan');
  await axeCheck(t, page, 'scan progress');
  hold = false;

  // Results: focus on the heading, rows in lists, the rule says which is on.
  await page.locator('#screen-dupes.active').waitFor();
  await headingFocused(page, 'dupes');
  assert.equal(await page.locator('#d-list .group [role="list"] > .frow[role="listitem"]').count(), 4);
  assert.deepEqual(
    await page.$$eval('#rule-old, #rule-short', (b) => b.map((x) => x.getAttribute('aria-pressed'))),
    ['true', 'false'],
  );
  await page.click('#rule-short');
  assert.deepEqual(
    await page.$$eval('#rule-old, #rule-short', (b) => b.map((x) => x.getAttribute('aria-pressed'))),
    ['false', 'true'],
  );
  // The keep choice from the keyboard: the row's main button, pressed once chosen.
  const pick = page.locator('#d-list .group').first().locator('.frow:not(.keep) .fpick');
  await pick.focus();
  await page.keyboard.press('Enter');
  const chosen = page.locator('#d-list .group').first().locator('.frow.keep .fpick');
  assert.equal(await chosen.getAttribute('aria-pressed'), 'true');
  assert.equal(await page.evaluate(() => document.activeElement.classList.contains('fpick')), true, 'focus stays on the row');
  await axeCheck(t, page, 'duplicates');

  // The confirmation: Cancel takes focus, the list can take focus too, Escape
  // answers no and gives focus back to the button.
  await page.focus('#btn-recycle');
  await page.keyboard.press('Enter');
  await page.locator('#m-confirm:not(.hidden)').waitFor();
  assert.equal((await focusOf(page)).id, 'mc-cancel');
  assert.equal(await page.getAttribute('#mc-list', 'tabindex'), '0');
  await axeCheck(t, page, 'confirmation');
  await tabStaysIn(page, '#m-confirm', 6);
  await page.keyboard.press('Escape');
  await page.locator('#m-confirm.hidden').waitFor({ state: 'attached' });
  assert.equal((await focusOf(page)).id, 'btn-recycle');
  assert.equal(await page.locator('#screen-dupes.active').count(), 1, 'Escape removes nothing');

  await page.click('#btn-recycle');
  await page.click('#mc-ok');
  await page.locator('#screen-done.active').waitFor();
  await headingFocused(page, 'done');
  await axeCheck(t, page, 'done');

  // Organize: setup and preview, each with its heading focused.
  await page.click('#screen-done [data-home]');
  await page.locator('#btn-org:enabled').click();
  await headingFocused(page, 'orgsetup');
  await axeCheck(t, page, 'organize setup');
  await page.click('#btn-preview');
  await page.locator('#screen-orgprev.active').waitFor();
  await headingFocused(page, 'orgprev');
  await axeCheck(t, page, 'organize preview');

  // The tools: each view, and the tools' dialog with Escape.
  for (const kind of ['wa', 'sc', 'ext', 'dl']) {
    await page.click('#brand');
    await page.click(`#v12-home [data-tool="${kind}"]`);
    await page.locator('#screen-v12.active .v12-back').waitFor();
    await page.waitForFunction(() => !document.querySelector('#screen-v12 .v12-busy'));
    await headingFocused(page, 'v12');
    await axeCheck(t, page, 'tool ' + kind);
    if (kind === 'wa') {
      // A view drawn anew by one of its controls keeps the focus on that control.
      await page.focus('#screen-v12 [data-sort="age"]');
      await page.keyboard.press('Enter');
      await page.locator('#screen-v12 [data-sort="age"].on').waitFor();
      assert.equal(await page.evaluate(() => document.activeElement.dataset.sort), 'age');
    }
  }
  await page.focus('#v12-go');
  await page.keyboard.press('Enter');
  await page.locator('#m-confirm:not(.hidden)').waitFor();
  assert.equal((await focusOf(page)).id, 'mc-cancel');
  await axeCheck(t, page, 'tools dialog');
  await tabStaysIn(page, '#m-confirm', 6);
  await page.keyboard.press('Escape');
  await page.locator('#m-confirm.hidden').waitFor({ state: 'attached' });
  assert.equal((await focusOf(page)).id, 'v12-go');
  await page.click('#v12-go');
  await page.click('#mc-ok');
  await page.locator('#screen-done.active').waitFor();
  await headingFocused(page, 'done');
  await axeCheck(t, page, 'tool done');
});

// Results with enough sets to scroll, answered by the test.
function manyGroups(n) {
  const groups = [];
  for (let id = 1; id <= n; id++) {
    const files = [0, 1, 2].map((k) => ({
      path: `/data/set ${id}/copy ${k}/file ${id}.bin`,
      name: `file ${id}.bin`,
      dir: `/data/set ${id}/copy ${k}`,
      size: 4096,
      mtime: Date.UTC(2020, 0, 1 + k),
      kind: 'Other',
    }));
    groups.push({ id, size: 4096, hash: 'h' + id, files });
  }
  return groups;
}

for (const [width, height] of [
  [1280, 800],
  [390, 844],
]) {
  test(`at ${width}×${height} no focused element hides under the bottom bar`, async (t) => {
    const root = tempDir();
    fs.mkdirSync(path.join(root, 'home', 'Docs'), { recursive: true });
    const { halvo, page } = await startSession(t, root);
    await page.setViewportSize({ width, height });
    const groups = manyGroups(12);
    await page.route('**/api/scan/start', (r) => r.fulfill({ contentType: 'application/json', body: '{"ok":true}' }));
    await page.route('**/api/scan/status', (r) =>
      r.fulfill({
        contentType: 'application/json',
        body: JSON.stringify({ phase: 'done', files: 36, started: 0, finished: 1000, now: 1000, groups, wasted: 98304 }),
      }),
    );
    await page.goto(`${halvo.url}&pick=${encodeURIComponent(path.join(halvo.home, 'Docs'))}`);
    await page.locator('#btn-dupes:enabled').click();
    await headingFocused(page, 'dupes');
    const hidden = [];
    let stops = 0;
    for (let i = 0; i < 80; i++) {
      await page.keyboard.press('Tab');
      const r = await page.evaluate(() => {
        const a = document.activeElement;
        if (!a || a === document.body) return null;
        const bar = document.querySelector('#screen-dupes .bottom').getBoundingClientRect();
        const box = a.getBoundingClientRect();
        return { what: a.className || a.id, inBar: Boolean(a.closest('.bottom')), under: box.bottom > bar.top + 1 };
      });
      if (!r) break;
      stops++;
      if (!r.inBar && r.under) hidden.push(r.what);
    }
    assert.ok(stops > 30, `only ${stops} focus stops`);
    assert.deepEqual(hidden, []);
  });
}
