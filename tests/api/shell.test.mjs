// The server shell: envelope, token guard, page files, ping, quit, hand-off.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { startHalvo, tempDir, sleep, fakeBrowser, runOnce, holdPort, WINE, fetchHalvo } from './helpers.mjs';

test('token guard: missing, wrong and wrong-case tokens get 403 "forbidden" only', async (t) => {
  const h = await startHalvo();
  t.after(() => h.stop());
  for (const token of [null, '', 'TEST', 'tes', 'testx']) {
    const r = await h.call('/api/ping', {}, { token });
    assert.equal(r.status, 403, `token ${token}`);
    assert.equal(r.text, 'forbidden\n');
    assert.match(r.headers.get('content-type'), /^text\/plain; charset=utf-8/);
    assert.equal(r.headers.get('x-content-type-options'), 'nosniff');
  }
});

// The server closes a connection left idle for 30 s; a client that sends on
// it at that moment loses its request unless it was told to close first.
test('a kept-alive reply names how long the connection stays open, well before the server closes it', async (t) => {
  const h = await startHalvo();
  t.after(() => h.stop());
  const r = await h.call('/api/ping');
  assert.equal(r.status, 200);
  const m = /^timeout=(\d+)$/.exec(r.headers.get('keep-alive') || '');
  assert.ok(m, `keep-alive: ${r.headers.get('keep-alive')}`);
  assert.ok(Number(m[1]) > 0 && Number(m[1]) <= 25, m[1]);
});

test('envelope: errors are 400 with one member, bad JSON gets the reader message, empty body EOF', async (t) => {
  const h = await startHalvo();
  t.after(() => h.stop());
  const empty = await h.call('/api/list', null, { raw: '' });
  assert.equal(empty.status, 400);
  assert.deepEqual(empty.json, { error: 'EOF' });
  assert.equal(empty.headers.get('content-type'), 'application/json');
  assert.ok(empty.text.endsWith('}\n'));

  for (const raw of ['{', 'not json', '{"path": 5}', '[1,2]']) {
    const r = await h.call('/api/list', null, { raw });
    assert.equal(r.status, 400, raw);
    assert.deepEqual(Object.keys(r.json), ['error'], raw);
    assert.ok(r.json.error.length > 0, raw);
  }
  const missing = await h.call('/api/list', { path: path.join(h.root, 'nope') });
  assert.equal(missing.status, 400);
  assert.deepEqual(missing.json, { error: "Can't open this folder" });
});

test('no reply carries a CORS grant, whatever the Origin', async (t) => {
  const h = await startHalvo();
  t.after(() => h.stop());
  for (const [route, method] of [['/api/ping', 'POST'], ['/api/ping', 'OPTIONS'], ['/', 'GET'], ['/nope', 'GET']]) {
    const res = await fetchHalvo(h.base + route, {
      method, headers: { Origin: 'https://evil.example', 'X-Halvo-Token': 'test', 'Access-Control-Request-Method': 'POST' },
      body: method === 'POST' ? '{}' : undefined,
    });
    for (const k of res.headers.keys()) assert.ok(!k.startsWith('access-control-'), `${method} ${route}: ${k}`);
  }
});

test('API paths match exactly; GET reaches the handler like POST', async (t) => {
  const h = await startHalvo();
  t.after(() => h.stop());
  const get = await h.call('/api/ping', {}, { method: 'GET' });
  assert.equal(get.status, 200);
  assert.equal(get.json.ok, true);
  for (const p of ['/api/ping/', '/API/PING', '/api/Ping', '/api']) {
    const r = await h.call(p);
    assert.equal(r.status, 404, p);
    assert.equal(r.headers.get('cache-control'), 'no-store', p);
  }
});

test('page files are served with types and no-store; unknown paths 404', async (t) => {
  const h = await startHalvo();
  t.after(() => h.stop());
  const files = { '/': /text\/html/, '/index.html': /text\/html/, '/app.js': /javascript/, '/tools.js': /javascript/,
    '/styles.css': /text\/css/, '/win.css': /text\/css/, '/tools.css': /text\/css/, '/icon.svg': /image\/svg\+xml/,
    '/js/api.js': /^text\/javascript/, '/js/dom.js': /^text\/javascript/ };
  for (const [p, type] of Object.entries(files)) {
    const res = await fetchHalvo(h.base + p);
    assert.equal(res.status, 200, p);
    assert.match(res.headers.get('content-type'), type, p);
    assert.equal(res.headers.get('cache-control'), 'no-store', p);
    assert.ok((await res.text()).length > 0, p);
  }
  const index = await (await fetchHalvo(h.base + '/')).text();
  assert.match(index, /<title>Halvo · Clean up your PC<\/title>/);
  for (const p of ['/nope', '/ui/index.html', '/index.html/', '/INDEX.HTML', '/js', '/js/', '/api.js', '/ui/js/api.js']) {
    const res = await fetchHalvo(h.base + p);
    assert.equal(res.status, 404, p);
    assert.equal(res.headers.get('cache-control'), 'no-store', p);
  }
});

test('ping reports ok, home, no undo and the platform; the log never holds the token', async (t) => {
  const h = await startHalvo();
  t.after(() => h.stop());
  const r = await h.call('/api/ping');
  assert.equal(r.status, 200);
  assert.deepEqual(r.json, { ok: true, home: h.home, undo: null, platform: WINE ? 'windows' : 'linux' });
  const log = fs.readFileSync(h.logPath, 'utf8');
  assert.match(log, /^\d{4}\/\d\d\/\d\d \d\d:\d\d:\d\d Halvo started at http:\/\/127\.0\.0\.1:\d+\/\n/);
  assert.ok(!log.includes('?t='));
});

test('session.txt holds the token alone, owner-only', async (t) => {
  const h = await startHalvo();
  t.after(() => h.stop());
  const p = path.join(h.dataDir, 'session.txt');
  assert.equal(fs.readFileSync(p, 'utf8'), 'test');
  // Windows keeps the data folder to its user by an access list (unit-tested), not by these bits.
  if (!WINE) assert.equal(fs.statSync(p).mode & 0o777, 0o600);
  assert.ok(fs.statSync(path.join(h.dataDir, 'undo')).isDirectory());
});

test('quit answers ok and the process is gone soon after', async (t) => {
  const h = await startHalvo();
  t.after(() => h.stop());
  const r = await h.call('/api/quit');
  assert.deepEqual(r.json, { ok: true });
  const res = await Promise.race([h.exited, sleep(3000).then(() => 'still running')]);
  assert.deepEqual(res, { code: 0, signal: null });
});

test('port taken and no session file: serves on a port the system picks', async (t) => {
  const blocker = net.createServer();
  const held = await new Promise((resolve) => {
    blocker.once('error', () => resolve(false));
    blocker.listen(51888, '127.0.0.1', () => resolve(true));
  });
  t.after(() => held && blocker.close());
  const h = await startHalvo();
  t.after(() => h.stop());
  // When another test's instance held 51888 instead of us, it may have let go meanwhile.
  if (held) assert.notEqual(h.port, 51888);
  const r = await h.call('/api/ping');
  assert.equal(r.status, 200);
});

test('a second start hands off to the running instance on the port it serves and changes nothing', { skip: WINE && "Wine's TCP table names no owning process" }, async (t) => {
  // Whoever holds 51888 (this test's listener, or another test's instance),
  // the first instance may serve elsewhere: the port file says where.
  const blocker = await holdPort();
  t.after(() => blocker.close());
  const root = tempDir();
  const first = await startHalvo({ root });
  t.after(() => first.stop());
  const sessionFile = path.join(first.dataDir, 'session.txt');
  const portFile = path.join(first.dataDir, 'session-port.txt');
  assert.equal(fs.readFileSync(portFile, 'utf8'), String(first.port));
  assert.equal(fs.statSync(portFile).mode & 0o777, 0o600);
  const stamps = [sessionFile, portFile].map((f) => fs.statSync(f).mtimeMs);
  const logBefore = fs.readFileSync(first.logPath, 'utf8');

  const browser = fakeBrowser(root);
  const r = await runOnce({ HALVO_TEST: '1', HOME: first.home, LOCALAPPDATA: first.localAppData, PATH: browser.PATH });
  assert.equal(r.code, 0);
  assert.equal(r.stderr, '');
  assert.equal(browser.opened(), `http://127.0.0.1:${first.port}/?t=test\n`);
  assert.equal(fs.readFileSync(sessionFile, 'utf8'), 'test');
  assert.deepEqual([sessionFile, portFile].map((f) => fs.statSync(f).mtimeMs), stamps);
  assert.equal(fs.readFileSync(first.logPath, 'utf8'), logBefore, 'the hand-off logs nothing');
  assert.ok(!blocker.received().includes('test'), 'the listener that is not Halvo saw no token');
});

test('the data folder is owner-only, also when an older one was readable by others', { skip: WINE && 'permission bits (Windows: an access list, unit-tested)' }, async (t) => {
  const root = tempDir();
  const dataDir = path.join(root, 'appdata', 'Halvo');
  fs.mkdirSync(path.join(dataDir, 'undo'), { recursive: true, mode: 0o755 });
  fs.chmodSync(dataDir, 0o755);
  const h = await startHalvo({ root });
  t.after(() => h.stop());
  assert.equal(fs.statSync(h.dataDir).mode & 0o777, 0o700);

  const fresh = await startHalvo();
  t.after(() => fresh.stop());
  assert.equal(fs.statSync(fresh.dataDir).mode & 0o777, 0o700);
});

test('a request that is not HTTP gets a 400 answer and the server keeps serving', async (t) => {
  const h = await startHalvo();
  t.after(() => h.stop());
  const answer = await new Promise((resolve, reject) => {
    const s = net.connect(h.port, '127.0.0.1', () => s.write('GARBAGE\r\n\r\n'));
    let got = '';
    s.on('data', (d) => { got += d; });
    s.on('end', () => resolve(got));
    s.on('error', reject);
  });
  assert.match(answer, /^HTTP\/1\.1 400 /);
  const r = await h.call('/api/ping');
  assert.equal(r.status, 200);
});
