// Starts the real halvo binary in test mode with a fresh HOME and data folder
// and talks HTTP to it: the one "start Halvo" of the API and browser tests.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const BIN = process.env.HALVO_BIN || fileURLToPath(new URL('../../build/halvo', import.meta.url));

// Under Wine (HALVO_WINE=1, with HALVO_BIN on tests/windows/halvo-wine) Halvo.exe
// sees the test's folders through drive Z:, which Wine maps to "/". Paths are
// translated here, at the edge, so each test reads the same on both systems:
// "/tmp/x/a.txt" goes out as "Z:\tmp\x\a.txt" and comes back as it went.
export const WINE = process.env.HALVO_WINE === '1';

// The system's own drive: "/" on Linux, C: on Windows.
export const SYSTEM_ROOT = WINE ? 'C:\\' : '/';

export function toHalvo(p) {
  return WINE && typeof p === 'string' && p.startsWith('/') ? 'Z:' + p.replaceAll('/', '\\') : p;
}

// Every "Z:\..." in a text back to the host's form. A path runs to the end of
// its line, as in Halvo's sentences; no test names a file with a backslash.
export function fromHalvo(s) {
  if (!WINE || typeof s !== 'string') return s;
  return s.replace(/Z:(\\[^\t\n]*)/g, (m, rest) => rest.replaceAll('\\', '/'));
}

// The same inside the JSON text of a reply, where a backslash is written twice.
function fromHalvoJson(text) {
  if (!WINE) return text;
  return text.replace(/Z:((?:\\\\[^"\\\t\n]*)+)/g, (m, rest) => rest.replaceAll('\\\\', '/'));
}

// fetch for requests to Halvo. Under Wine only: Wine 8 now and then keeps a
// connection's request inside its own server and never lets Halvo.exe read
// it (the socket, its request unread, belongs to wineserver), so a request
// unanswered for 30 s is sent once more (its connection is dropped), after
// saying so with the port's sockets on standard error. Elsewhere a hang stays
// a failure.
const WINE_REPLY_MS = 30000;
export async function fetchHalvo(url, init = {}) {
  if (!WINE) return fetch(url, init);
  try {
    return await fetch(url, { ...init, signal: AbortSignal.timeout(WINE_REPLY_MS) });
  } catch (e) {
    if (e.name !== 'TimeoutError') throw e;
    const port = new URL(url).port;
    let sockets = '';
    try {
      sockets = execFileSync('ss', ['-tnpiH', 'state', 'all', `( sport = :${port} or dport = :${port} )`]).toString();
    } catch (err) {
      sockets = String(err);
    }
    process.stderr.write(`wine: no answer in ${WINE_REPLY_MS / 1000} s to ${init.method || 'GET'} ${url}; asking again\n${sockets}\n`);
    return fetch(url, init);
  }
}

// A file Halvo wrote (log, journal, index), its paths in the host's form.
export function readHalvoText(file) {
  return fromHalvo(fs.readFileSync(file, 'utf8'));
}

export function readHalvoJson(file) {
  return mapStrings(JSON.parse(fs.readFileSync(file, 'utf8')), fromHalvo);
}

function mapStrings(v, f) {
  if (typeof v === 'string') return f(v);
  if (Array.isArray(v)) return v.map((x) => mapStrings(x, f));
  if (v && typeof v === 'object') return Object.fromEntries(Object.entries(v).map(([k, x]) => [k, mapStrings(x, f)]));
  return v;
}

// Every folder tempDir made and every Halvo startHalvo started, ended and
// removed when the process that ran the tests ends, also after a failed or
// timed-out test: a run leaves nothing in the system's temporary folder.
const madeDirs = [];
const liveProcs = new Set();
function removeMade() {
  for (const dir of madeDirs.splice(0)) {
    try {
      fs.rmSync(dir, { recursive: true, force: true });
    } catch {
      // A process killed just now may still be closing a file there; leave it.
    }
  }
}
process.on('exit', () => {
  for (const p of liveProcs) p.kill('SIGKILL');
  removeMade();
});
// Under node's test runner a Halvo a failed test left running would keep the
// file's process alive: the runner's last hook ends it first.
if (process.env.NODE_TEST_CONTEXT) {
  const { after } = await import('node:test');
  after(async () => {
    await Promise.all([...liveProcs].map((p) => new Promise((resolve) => {
      if (p.exitCode !== null || p.signalCode !== null) return resolve();
      p.once('exit', resolve);
      p.kill('SIGKILL');
    })));
    removeMade();
  });
}

export function tempDir(prefix = 'halvo-api-') {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  madeDirs.push(dir);
  return dir;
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

// The environment Halvo starts with. Under Wine the home folder is the
// profile (USERPROFILE) and the folders a test names are drive Z: paths.
function halvoEnv(env) {
  if (!WINE) return env;
  const out = { ...env };
  if (env.HOME) out.USERPROFILE = env.HOME;
  for (const k of ['USERPROFILE', 'LOCALAPPDATA', 'HALVO_TEST_DRIVE', 'OneDrive']) {
    if (out[k]) out[k] = toHalvo(out[k]);
  }
  return out;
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
  const env = halvoEnv({ ...process.env, HALVO_TEST: '1', HOME: home, LOCALAPPDATA: localAppData, ...(opts.env || {}) });
  // The trash must be the one under the test's HOME.
  if (!opts.env || !('XDG_DATA_HOME' in opts.env)) delete env.XDG_DATA_HOME;
  const [cmd, ...args] = [...(opts.wrap || []), BIN];
  const proc = spawn(cmd, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  proc.stderr.on('data', (d) => { stderr += d; });
  proc.stdout.resume();
  liveProcs.add(proc);
  const exited = new Promise((resolve) => proc.on('exit', (code, signal) => resolve({ code, signal })));
  if (WINE) exited.then(() => releaseOutputs(proc));
  exited.then(() => liveProcs.delete(proc));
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
      if (method !== 'GET' && method !== 'HEAD') init.body = raw !== undefined ? raw : JSON.stringify(mapStrings(body, toHalvo));
      const res = await fetchHalvo(base + route, init);
      const text = fromHalvoJson(await res.text());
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
    // What the process wrote to standard error so far.
    stderr: () => fromHalvo(stderr),
    async stop() {
      if (!done) proc.kill('SIGKILL');
      await exited;
    },
  };
  return h;
}

// Under Wine the programs Halvo.exe starts keep its standard error open after
// it ends (Wine hands its own error output on to every program, and the
// desktop's process a new session starts for explorer.exe keeps it for the
// session's life), which would keep the test from ending: a moment after
// Halvo has ended, what is still unread is given up and the pipes closed.
function releaseOutputs(proc) {
  const timer = setTimeout(() => {
    proc.stdout.destroy();
    proc.stderr.destroy();
  }, 1000);
  timer.unref();
  proc.on('close', () => clearTimeout(timer));
}

// A fake xdg-open that records the address it was asked to open (and exits
// with `code`), first on PATH.
export function fakeBrowser(dir, code = 0) {
  const bin = path.join(dir, 'bin');
  fs.mkdirSync(bin, { recursive: true });
  const rec = path.join(dir, 'opened.txt');
  fs.writeFileSync(path.join(bin, 'xdg-open'), `#!/bin/sh\necho "$1" >> '${rec}'\nexit ${code}\n`, { mode: 0o755 });
  return { PATH: `${bin}:${process.env.PATH}`, rec, opened: () => (fs.existsSync(rec) ? fs.readFileSync(rec, 'utf8') : '') };
}

// Runs the binary to its end; resolves with its exit code and standard error.
export function runOnce(env, ms = 15000) {
  return new Promise((resolve, reject) => {
    const p = spawn(BIN, [], { env: halvoEnv({ ...process.env, ...env }), stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    p.stderr.on('data', (d) => { stderr += d; });
    const timer = setTimeout(() => { p.kill('SIGKILL'); reject(new Error(`halvo did not end within ${ms} ms`)); }, ms);
    p.on('exit', (code) => { clearTimeout(timer); resolve({ code, stderr: fromHalvo(stderr) }); });
  });
}

// A plain TCP listener that accepts and records every byte sent to it and
// never answers: port 51888 when it is free, else one the system picks.
export async function holdPort(preferred = 51888) {
  let received = '';
  const sockets = new Set();
  const make = () => net.createServer((s) => {
    sockets.add(s);
    s.on('data', (d) => { received += d.toString('latin1'); });
    s.on('close', () => sockets.delete(s));
    s.on('error', () => {});
  });
  const listen = (srv, port) => new Promise((resolve) => {
    srv.once('error', () => resolve(false));
    srv.listen(port, '127.0.0.1', () => resolve(true));
  });
  let server = make();
  if (!(await listen(server, preferred))) {
    server = make();
    if (!(await listen(server, 0))) throw new Error('cannot bind any loopback port');
  }
  return {
    port: server.address().port,
    received: () => received,
    close: () => new Promise((resolve) => { for (const s of sockets) s.destroy(); server.close(() => resolve()); }),
  };
}

// Sends raw bytes on a new connection; resolves with everything received
// once the server closes, or after ms with what came so far.
export function rawExchange(port, text, ms = 5000) {
  return new Promise((resolve, reject) => {
    const s = net.connect(port, '127.0.0.1', () => s.write(text));
    let got = '';
    const timer = setTimeout(() => { s.destroy(); resolve({ data: got, closed: false }); }, ms);
    s.on('data', (d) => { got += d.toString('latin1'); });
    s.on('close', () => { clearTimeout(timer); resolve({ data: got, closed: true }); });
    s.on('error', (e) => { if (e.code !== 'ECONNRESET') reject(e); });
  });
}

// One field of /proc/<pid>/status as a number (VmRSS in kB, Threads).
export function procStatus(pid, field) {
  const m = fs.readFileSync(`/proc/${pid}/status`, 'utf8').match(new RegExp(`^${field}:\\s+(\\d+)`, 'm'));
  return m ? Number(m[1]) : NaN;
}

export { sleep, waitFor };

function runTool(cmd, args) {
  return execFileSync(cmd, args, { stdio: ['ignore', 'pipe', 'pipe'], timeout: 60000 }).toString();
}

function isMounted(dir) {
  return fs.readFileSync('/proc/self/mountinfo', 'utf8').split('\n').some((l) => l.split(' ')[4] === dir);
}

// A real FAT file system for tests that need one: a mkfs.vfat image mounted
// by loop (or, where the kernel has no FAT driver, by fusefat). Needs root and
// dosfstools. The image is unmounted and removed when the test ends.
// Makes a FAT image of `size` bytes (sparse) with mkfs.vfat `args` and mounts
// it; returns the mount point, or the reason it cannot be done.
export function mountFat(t, size, args) {
  const root = tempDir('halvo-fat-');
  const img = path.join(root, 'stick.img');
  const mnt = path.join(root, 'mnt');
  fs.mkdirSync(mnt);
  t.after(() => {
    for (let i = 0; i < 20 && isMounted(mnt); i++) {
      try { runTool('umount', [mnt]); } catch { try { runTool('fusermount', ['-u', mnt]); } catch { execFileSync('sleep', ['0.2']); } }
    }
    fs.rmSync(root, { recursive: true, force: true });
  });
  try {
    fs.closeSync(fs.openSync(img, 'w'));
    fs.truncateSync(img, size);
    runTool('mkfs.vfat', [...args, img]);
  } catch (e) {
    return { why: `cannot make a FAT image (is dosfstools installed?): ${e.message.split('\n')[0]}` };
  }
  const tries = [];
  try {
    runTool('mount', ['-o', 'loop', '-t', 'vfat', img, mnt]);
    return { mnt };
  } catch (e) {
    tries.push(`mount -o loop: ${String(e.stderr || e.message).trim().split('\n')[0]}`);
  }
  try {
    runTool('fusefat', ['-o', 'rw+', img, mnt]);
    if (isMounted(mnt)) return { mnt };
    tries.push('fusefat: not mounted');
  } catch (e) {
    tries.push(`fusefat: ${String(e.stderr || e.message).trim().split('\n')[0]}`);
  }
  return { why: `cannot mount a FAT image here (${tries.join('; ')})` };
}
