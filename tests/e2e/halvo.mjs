// Shared pieces of the browser tests: the real halvo binary in test mode with
// a fresh HOME and data folder, and the system's chromium driven by
// playwright-core (which never downloads a browser of its own).
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

// (import.meta.dirname would need Node 20.11; Debian 12 has Node 18.)
export const BIN = process.env.HALVO_BIN || fileURLToPath(new URL('../../build/halvo', import.meta.url));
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

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export function tempDir(prefix = 'halvo-e2e-') {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

// Writes files: { 'a/b.txt': 'content' or Buffer }; a value of null makes a folder.
export function writeTree(root, files) {
  for (const [rel, content] of Object.entries(files)) {
    const p = path.join(root, rel);
    if (content === null) {
      fs.mkdirSync(p, { recursive: true });
      continue;
    }
    fs.mkdirSync(path.dirname(p), { recursive: true });
    fs.writeFileSync(p, content);
  }
}

// Sets a file's modification time to the start of the given day (UTC).
export function setMtime(p, isoDay) {
  const t = new Date(isoDay + 'T12:00:00Z');
  fs.utimesSync(p, t, t);
}

// Starts halvo. Options: root (temp folder), env (extra variables).
// Returns { root, home, localAppData, port, base, url, proc, exited, api, stop }.
export async function startHalvo(opts = {}) {
  const root = opts.root || tempDir();
  const home = path.join(root, 'home');
  const localAppData = path.join(root, 'appdata');
  fs.mkdirSync(home, { recursive: true });
  const logPath = path.join(localAppData, 'Halvo', 'halvo.log');
  const env = { ...process.env, HALVO_TEST: '1', HOME: home, LOCALAPPDATA: localAppData, ...(opts.env || {}) };
  // The trash must be the one under the test's HOME.
  delete env.XDG_DATA_HOME;
  const proc = spawn(BIN, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  proc.stderr.on('data', (d) => {
    stderr += d;
  });
  let ended = null;
  const exited = new Promise((resolve) => proc.on('exit', (code, signal) => resolve({ code, signal })));
  exited.then((r) => {
    ended = r;
  });
  let port = 0;
  for (const end = Date.now() + 15000; !port; await sleep(25)) {
    if (ended) throw new Error(`halvo exited early (${JSON.stringify(ended)}): ${stderr}`);
    if (Date.now() > end) throw new Error('halvo did not write its start line into halvo.log');
    if (!fs.existsSync(logPath)) continue;
    const m = fs.readFileSync(logPath, 'utf8').match(/Halvo started at http:\/\/127\.0\.0\.1:(\d+)\//);
    if (m) port = Number(m[1]);
  }
  const base = `http://127.0.0.1:${port}`;
  return {
    root,
    home,
    localAppData,
    port,
    base,
    url: `${base}/?t=test`,
    proc,
    exited,
    // Calls the API directly, to learn what the page should show.
    async api(route, body = {}) {
      const res = await fetch(base + route, {
        method: 'POST',
        headers: { 'X-Halvo-Token': 'test', 'Content-Type': 'application/json' },
        body: JSON.stringify(body),
      });
      const json = await res.json();
      if (res.status !== 200) throw new Error(`${route}: ${res.status} ${JSON.stringify(json)}`);
      return json;
    },
    async stop() {
      if (!ended) proc.kill('SIGKILL');
      await exited;
    },
  };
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
