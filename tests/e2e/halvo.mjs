// Shared pieces of the browser tests: the real halvo binary in test mode with
// a fresh HOME and data folder, and the system's chromium driven by
// playwright-core (which never downloads a browser of its own).
import fs from 'node:fs';
import { chromium } from 'playwright-core';
import { startHalvo } from '../api/helpers.mjs';

export const CHROMIUM = process.env.HALVO_CHROMIUM || '/usr/bin/chromium';

// Chromium stalls on a closed network without the background-networking flags.
const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

export { startHalvo, tempDir, writeTree } from '../api/helpers.mjs';
import { tempDir } from '../api/helpers.mjs';

// Sets a file's modification time to the start of the given day (UTC).
export function setMtime(p, isoDay) {
  const t = new Date(isoDay + 'T12:00:00Z');
  fs.utimesSync(p, t, t);
}

// A fresh browser profile each time. Page errors fail the test that reads them.
export async function openBrowser() {
  const profile = tempDir('halvo-chromium-');
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_ARGS,
    viewport: { width: 1000, height: 900 },
  });
  const errors = [];
  const page = context.pages()[0] || (await context.newPage());
  const watch = (p) => p.on('pageerror', (e) => errors.push(e.message));
  watch(page);
  context.on('page', watch);
  return {
    context,
    page,
    errors,
    async close() {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Halvo and a browser for one test, both ended (and the folder removed) when it ends.
export async function startSession(t, root, opts = {}) {
  const halvo = await startHalvo({ root, ...opts });
  const browser = await openBrowser();
  t.after(async () => {
    await browser.close();
    await halvo.stop();
    fs.rmSync(root, { recursive: true, force: true });
  });
  return { halvo, browser, page: browser.page };
}
