// Starts the real halvo binary in test mode with a fresh HOME and data folder
// and talks HTTP to it: the one "start Halvo" of the API and browser tests.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const BIN = process.env.HALVO_BIN || fileURLToPath(new URL('../../build/halvo', import.meta.url));

export function tempDir(prefix = 'halvo-api-') {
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

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function waitFor(fn, ms, what) {
  const end = Date.now() + ms;
  for (;;) {
    const v = fn();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(25);
  }
}

// Options: root (temp dir to use), env (extra variables), home and localAppData,
// wrap (a command and its arguments that start the binary, e.g. to drop privileges).
export async function startHalvo(opts = {}) {
  const root = opts.root || tempDir();
  const home = opts.home || path.join(root, 'home');
  const localAppData = opts.localAppData || path.join(root, 'appdata');
  fs.mkdirSync(home, { recursive: true });
  const dataDir = path.join(localAppData, 'Halvo');
  const logPath = path.join(dataDir, 'halvo.log');
  const before = fs.existsSync(logPath) ? fs.readFileSync(logPath, 'utf8').length : 0;
  const env = { ...process.env, HALVO_TEST: '1', HOME: home, LOCALAPPDATA: localAppData, ...(opts.env || {}) };
  // The trash must be the one under the test's HOME.
  if (!opts.env || !('XDG_DATA_HOME' in opts.env)) delete env.XDG_DATA_HOME;
  const [cmd, ...args] = [...(opts.wrap || []), BIN];
  const proc = spawn(cmd, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  proc.stderr.on('data', (d) => { stderr += d; });
  const exited = new Promise((resolve) => proc.on('exit', (code, signal) => resolve({ code, signal })));
  let done = null;
  exited.then((r) => { done = r; });
  const port = await waitFor(() => {
    if (done) throw new Error(`halvo exited early (${JSON.stringify(done)}): ${stderr}`);
    if (!fs.existsSync(logPath)) return null;
    const m = fs.readFileSync(logPath, 'utf8').slice(before).match(/Halvo started at http:\/\/127\.0\.0\.1:(\d+)\//);
    return m ? Number(m[1]) : null;
  }, 15000, 'the start line in halvo.log');
  const base = `http://127.0.0.1:${port}`;
  const h = {
    root, home, localAppData, dataDir, logPath, port, base, proc, exited,
    url: `${base}/?t=test`,
    // POSTs JSON (or a raw string) with the token; returns { status, headers, text, json }.
    async call(route, body = {}, { token = 'test', method = 'POST', raw } = {}) {
      const headers = { 'Content-Type': 'application/json' };
      if (token !== null) headers['X-Halvo-Token'] = token;
      const init = { method, headers };
      if (method !== 'GET' && method !== 'HEAD') init.body = raw !== undefined ? raw : JSON.stringify(body);
      const res = await fetch(base + route, init);
      const text = await res.text();
      let json;
      try { json = JSON.parse(text); } catch { json = undefined; }
      return { status: res.status, headers: res.headers, text, json };
    },
    // Calls a route and fails unless it answered 200.
    async api(route, body = {}) {
      const r = await h.call(route, body);
      if (r.status !== 200) throw new Error(`${route}: ${r.status} ${r.text}`);
      return r.json;
    },
    async stop() {
      if (!done) proc.kill('SIGKILL');
      await exited;
    },
  };
  return h;
}

export { sleep, waitFor };
