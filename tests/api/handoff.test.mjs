// A later start hands the token only to an instance that proves it is ours;
// when no browser opens, the user is told where to go.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { startHalvo, tempDir, fakeBrowser, runOnce, holdPort, waitFor, WINE, fetchHalvo } from './helpers.mjs';

// Why a test cannot run against Halvo.exe under Wine.
const WINE_TCP_TABLE = WINE && "Wine's TCP table names no owning process, so no listener is ever ours (the hand-off is refused)";
const WINE_LAUNCHER = WINE && 'a fake xdg-open on PATH: Windows opens the browser through rundll32';

const STALE = '0123456789abcdef0123456789abcdef';

// A data folder left by an earlier instance that served on `port`.
function staleSession(root, port) {
  const dataDir = path.join(root, 'appdata', 'Halvo');
  fs.mkdirSync(dataDir, { recursive: true });
  fs.writeFileSync(path.join(dataDir, 'session.txt'), STALE);
  if (port !== undefined) fs.writeFileSync(path.join(dataDir, 'session-port.txt'), String(port));
}

for (const portFile of [true, false]) {
  test(`a listener that is not Halvo never receives the token; the start serves on its own port (port file ${portFile ? 'present' : 'missing'})`, { skip: WINE_TCP_TABLE }, async (t) => {
    // 51888 when free, else a port of our own named in the port file: either
    // way the stored address leads to this listener.
    const foreign = await holdPort();
    t.after(() => foreign.close());
    if (!portFile && foreign.port !== 51888) {
      t.skip('51888 is busy with another program: without a port file the stored address is not ours to test');
      return;
    }
    const root = tempDir();
    staleSession(root, portFile ? foreign.port : undefined);
    const browser = fakeBrowser(root);
    // Out of test mode the start opens its browser on its own address.
    const h = await startHalvo({ root, env: { HALVO_TEST: '', PATH: browser.PATH } });
    t.after(() => h.stop());
    assert.notEqual(h.port, foreign.port);
    const token = fs.readFileSync(path.join(h.dataDir, 'session.txt'), 'utf8');
    assert.match(token, /^[0-9a-f]{32}$/);
    assert.equal(fs.readFileSync(path.join(h.dataDir, 'session-port.txt'), 'utf8'), String(h.port));
    assert.equal((await h.call('/api/ping', {}, { token })).status, 200);

    await waitFor(() => browser.opened(), 5000, 'the browser to be opened');
    assert.equal(browser.opened(), `http://127.0.0.1:${h.port}/?t=${token}\n`);
    const seen = foreign.received();
    // The listener belongs to this user, so it was asked to prove itself.
    assert.match(seen, /^POST \/api\/handoff\?n=[0-9a-f]{32} HTTP\/1\.1\r\n/);
    for (const secret of [STALE, token, 't=']) assert.ok(!seen.includes(secret), `the listener saw ${secret}: ${seen}`);
  });
}

// A listener run as another user (nobody): records what it receives in `dir`.
function foreignUserListener(dir) {
  fs.chmodSync(dir, 0o777);
  const script = `
    const net = require('node:net'), fs = require('node:fs');
    const rec = (d) => fs.appendFileSync(${JSON.stringify(path.join(dir, 'received'))}, d);
    const srv = net.createServer((s) => { rec('<connection>'); s.on('data', rec); s.on('error', () => {}); });
    const go = (port) => srv.listen(port, '127.0.0.1', () =>
      fs.writeFileSync(${JSON.stringify(path.join(dir, 'port'))}, String(srv.address().port)));
    srv.once('error', () => go(0));
    go(51888);`;
  return spawn('setpriv', ['--reuid=65534', '--regid=65534', '--clear-groups', process.execPath, '-e', script], { stdio: 'ignore' });
}

test('a listener of another user is not even asked: the token and the proof stay home', async (t) => {
  if (process.getuid() !== 0 || spawnSync('setpriv', ['--version']).error) {
    t.skip('needs root and setpriv to run a listener as another user');
    return;
  }
  const dir = tempDir('halvo-foreign-');
  const foreign = foreignUserListener(dir);
  t.after(() => foreign.kill('SIGKILL'));
  const portFile = path.join(dir, 'port');
  await waitFor(() => fs.existsSync(portFile) && fs.readFileSync(portFile, 'utf8'), 5000, 'the foreign listener');
  const port = Number(fs.readFileSync(portFile, 'utf8'));
  const root = tempDir();
  staleSession(root, port);
  const h = await startHalvo({ root });
  t.after(() => h.stop());
  assert.notEqual(h.port, port);
  assert.equal((await h.call('/api/ping')).status, 200);
  assert.ok(!fs.existsSync(path.join(dir, 'received')), 'nothing connected to the other user\'s listener');
});

test('a later start hands off to an instance of ours on the stored port, and the foreign listener sees nothing', { skip: WINE_TCP_TABLE }, async (t) => {
  const foreign = await holdPort();
  t.after(() => foreign.close());
  const root = tempDir();
  const first = await startHalvo({ root });
  t.after(() => first.stop());
  assert.notEqual(first.port, foreign.port);
  const browser = fakeBrowser(root);
  const r = await runOnce({ HALVO_TEST: '1', HOME: first.home, LOCALAPPDATA: first.localAppData, PATH: browser.PATH });
  assert.equal(r.code, 0);
  assert.equal(browser.opened(), `http://127.0.0.1:${first.port}/?t=test\n`);
  assert.equal(foreign.received(), '');
});

test('the hand-off route refuses a caller that cannot prove the token', async (t) => {
  const h = await startHalvo();
  t.after(() => h.stop());
  const nonce = 'ab'.repeat(16);
  for (const headers of [{}, { 'X-Halvo-Token': 'test' }, { 'X-Halvo-Proof': 'test' }, { 'X-Halvo-Proof': 'f'.repeat(64) }]) {
    const res = await fetchHalvo(`${h.base}/api/handoff?n=${nonce}`, { method: 'POST', headers, body: '{}' });
    assert.equal(res.status, 403, JSON.stringify(headers));
  }
});

for (const [what, browserExit] of [['the browser launcher fails', 3], ['there is no browser launcher', null]]) {
  test(`when ${what}, standard error has the whole address and the log the address without the token`, { skip: WINE_LAUNCHER }, async (t) => {
    const root = tempDir();
    const PATH = browserExit === null ? path.join(root, 'empty-bin') : fakeBrowser(root, browserExit).PATH;
    const h = await startHalvo({ root, env: { HALVO_TEST: '', PATH } });
    t.after(() => h.stop());
    const address = `http://127.0.0.1:${h.port}/`;
    await waitFor(() => h.stderr().includes('\n'), 8000, 'the message on standard error');
    const m = h.stderr().match(/^Halvo: could not open a browser\. Open (http:\/\/127\.0\.0\.1:(\d+)\/\?t=([0-9a-f]{32})) in your browser\.\n$/);
    assert.ok(m, h.stderr());
    assert.equal(Number(m[2]), h.port);
    const token = m[3];
    const log = fs.readFileSync(h.logPath, 'utf8');
    assert.match(log, new RegExp(`could not open a browser; open ${address.replace(/\./g, '\\.')} in a browser\n`));
    assert.ok(!log.includes(token), 'the log never holds the token');
    // The printed address works, and the page itself loads without a token.
    assert.equal((await h.call('/api/ping', {}, { token })).status, 200);
    const page = await fetchHalvo(address);
    assert.equal(page.status, 200);
    assert.match(await page.text(), /<title>Halvo/);
  });
}

test('a hand-off that cannot open a browser prints the running instance\'s address', { skip: WINE_TCP_TABLE }, async (t) => {
  const root = tempDir();
  const first = await startHalvo({ root });
  t.after(() => first.stop());
  const browser = fakeBrowser(root, 1);
  const r = await runOnce({ HALVO_TEST: '1', HOME: first.home, LOCALAPPDATA: first.localAppData, PATH: browser.PATH });
  assert.equal(r.code, 0);
  assert.equal(r.stderr, `Halvo: could not open a browser. Open http://127.0.0.1:${first.port}/?t=test in your browser.\n`);
  const log = fs.readFileSync(first.logPath, 'utf8');
  assert.match(log, new RegExp(`could not open a browser; open http://127\\.0\\.0\\.1:${first.port}/ in a browser\n$`));
});

// In test mode every instance has the token "test": a data folder's stale
// session that names the port of another test's instance must not make a
// start hand off to it (seen as a flaky test when two suites ran at once).
test('test mode: a start never hands off to the instance of another data folder', { skip: WINE_TCP_TABLE }, async (t) => {
  const other = await startHalvo({ root: tempDir() });
  t.after(() => other.stop());
  const root = tempDir();
  const dataDir = path.join(root, 'appdata', 'Halvo');
  fs.mkdirSync(dataDir, { recursive: true });
  fs.writeFileSync(path.join(dataDir, 'session.txt'), 'test');
  fs.writeFileSync(path.join(dataDir, 'session-port.txt'), String(other.port));
  const h = await startHalvo({ root });
  t.after(() => h.stop());
  assert.notEqual(h.port, other.port);
  assert.equal((await h.api('/api/ping')).home, h.home);
});
