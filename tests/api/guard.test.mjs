// What a local process without the token can make the server do: Host and
// Origin checks, bodies refused before they are read, the connection bound.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import path from 'node:path';
import { BIN, startHalvo, tempDir, rawExchange, procStatus, sleep, waitFor, fetchHalvo } from './helpers.mjs';

// One request through node's http client, with the headers exactly as given.
function request(port, { method = 'GET', path = '/', headers = {}, body } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, method, path, headers, agent: false }, (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (d) => { text += d; });
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, text }));
    });
    req.on('error', reject);
    req.end(body);
  });
}

test('a Host other than our address and port is refused, for page files and the API alike', async (t) => {
  const h = await startHalvo();
  t.after(() => h.stop());
  const own = `127.0.0.1:${h.port}`;
  for (const [host, want] of [[own, 200], [`localhost:${h.port}`, 200], ['evil.example', 403],
    [`evil.example:${h.port}`, 403], ['127.0.0.1', 403], [`127.0.0.1:${h.port + 1}`, 403]]) {
    const page = await request(h.port, { headers: { Host: host } });
    assert.equal(page.status, want, `page, Host ${host}`);
    const api = await request(h.port, { method: 'POST', path: '/api/ping', headers: { Host: host, 'X-Halvo-Token': 'test' }, body: '{}' });
    assert.equal(api.status, want, `api, Host ${host}`);
    if (want === 403) assert.equal(api.text, 'forbidden\n');
  }
  // No Host at all (HTTP/1.0 allows leaving it out).
  const bare = await rawExchange(h.port, 'GET / HTTP/1.0\r\n\r\n');
  assert.match(bare.data, /^HTTP\/1\.0 403 /);
});

test('an API call from another page\'s Origin is refused; our own page\'s passes', async (t) => {
  const h = await startHalvo();
  t.after(() => h.stop());
  for (const [origin, want] of [[`http://127.0.0.1:${h.port}`, 200], [`http://localhost:${h.port}`, 200],
    ['http://evil.example', 403], ['null', 403], [`http://127.0.0.1:${h.port + 1}`, 403], [`https://127.0.0.1:${h.port}`, 403]]) {
    const r = await request(h.port, { method: 'POST', path: '/api/ping', headers: { Origin: origin, 'X-Halvo-Token': 'test' }, body: '{}' });
    assert.equal(r.status, want, origin);
    if (want === 403) assert.equal(r.text, 'forbidden\n', origin);
  }
  const page = await request(h.port, { headers: { Origin: 'http://evil.example' } });
  assert.equal(page.status, 200, 'page files do not look at Origin');
});

test('a body without the token is refused before it is read', async (t) => {
  const h = await startHalvo();
  t.after(() => h.stop());
  const head = (extra) => `POST /api/recycle HTTP/1.1\r\nHost: 127.0.0.1:${h.port}\r\nContent-Type: application/json\r\n${extra}Content-Length: 1000000000\r\n\r\n{"paths": [`;
  // The client sends the header and a few bytes of the body, then waits.
  for (const extra of ['', 'X-Halvo-Token: wrong\r\n', 'Expect: 100-continue\r\n']) {
    const r = await rawExchange(h.port, head(extra), 5000);
    assert.match(r.data, /^HTTP\/1\.1 403 Forbidden\r\n/, JSON.stringify(extra));
    assert.match(r.data, /\r\nConnection: close\r\n/i);
    assert.ok(r.data.endsWith('\r\n\r\nforbidden\n'), r.data);
    assert.ok(r.closed, 'the connection closes after the refusal');
  }
  // With the token, a declared body beyond the limit is refused too, unread.
  const big = await rawExchange(h.port, head('X-Halvo-Token: test\r\n'), 5000);
  assert.match(big.data, /^HTTP\/1\.1 413 /);
  // With the token and Expect, the client is told to go on.
  const go = await rawExchange(h.port, `POST /api/list HTTP/1.1\r\nHost: 127.0.0.1:${h.port}\r\nX-Halvo-Token: test\r\nExpect: 100-continue\r\nContent-Length: 100\r\n\r\n`, 1500);
  assert.match(go.data, /^HTTP\/1\.1 100 Continue\r\n\r\n$/);
  // A refused body does not hold the server back.
  assert.equal((await h.call('/api/ping')).status, 200);
});

test('a body within the limit is read whole, also in chunks', async (t) => {
  const h = await startHalvo();
  t.after(() => h.stop());
  // A recycle request of 100,000 long paths, none of them from a scan.
  const paths = Array.from({ length: 100000 }, (_, i) => `/home/someone/Pictures/2023/Holidays/Some quite long folder name/photo ${i}.jpg`);
  const r = await h.call('/api/recycle', { paths });
  // The handler saw the whole list (a cut body would be a JSON error).
  assert.equal(r.status, 400, r.text);
  assert.deepEqual(r.json, { error: 'Please scan again first' });
  const chunked = await request(h.port, { method: 'POST', path: '/api/list', headers: { 'X-Halvo-Token': 'test', 'Transfer-Encoding': 'chunked' }, body: JSON.stringify({ path: h.home }) });
  assert.equal(chunked.status, 200, chunked.text);
});

test('connections are bounded: idle ones make room, threads stay few, the page is still served', async (t) => {
  const h = await startHalvo();
  t.after(() => h.stop());
  await h.call('/api/ping');
  const threadsBefore = procStatus(h.proc.pid, 'Threads');
  const sockets = [];
  let closedByServer = 0;
  for (let i = 0; i < 200; i++) {
    const s = net.connect(h.port, '127.0.0.1');
    s.on('error', () => {});
    s.on('close', () => { closedByServer++; });
    sockets.push(s);
    // Half of them start a request and stall in the middle of its header.
    if (i % 2) s.write('GET / HTTP/1.1\r\nHost: 127.0');
  }
  t.after(() => sockets.forEach((s) => s.destroy()));
  await waitFor(() => closedByServer >= 200 - 64, 10000, 'the server to close the connections beyond its bound');
  await sleep(300);
  assert.ok(200 - closedByServer <= 64, `${200 - closedByServer} connections still open`);
  const threads = procStatus(h.proc.pid, 'Threads');
  assert.ok(threads <= threadsBefore + 64, `threads ${threadsBefore} -> ${threads}`);
  // A new caller still gets through, for the API and the page alike (each on
  // a connection of its own: a kept-alive one may be the idle one let go).
  for (const req of [
    `POST /api/ping HTTP/1.1\r\nHost: 127.0.0.1:${h.port}\r\nX-Halvo-Token: test\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}`,
    `GET / HTTP/1.1\r\nHost: 127.0.0.1:${h.port}\r\nConnection: close\r\n\r\n`,
  ]) {
    const r = await rawExchange(h.port, req);
    assert.match(r.data, /^HTTP\/1\.1 200 /, req);
  }
});

test('without threads to spare, connections are dropped and logged, and the process lives on', async (t) => {
  // A small address space leaves room for a few thread stacks only.
  const probe = spawnSync('prlimit', ['--version']);
  if (probe.error) return t.skip('prlimit is not installed');
  const root = tempDir();
  const env = { ...process.env, HALVO_TEST: '1', HOME: root, LOCALAPPDATA: root };
  const proc = spawn('prlimit', ['--as=250000000', '--', BIN], { env, stdio: 'ignore' });
  let exited = null;
  proc.on('exit', (code, signal) => { exited = { code, signal }; });
  t.after(() => proc.kill('SIGKILL'));
  const log = path.join(root, 'Halvo', 'halvo.log');
  const started = () => fs.existsSync(log) && fs.readFileSync(log, 'utf8').match(/Halvo started at http:\/\/127\.0\.0\.1:(\d+)\//);
  for (let i = 0; i < 100 && !started() && !exited; i++) await sleep(50);
  if (!started()) return t.skip('halvo cannot start in a small address space (a sanitizer build reserves more)');
  const port = Number(started()[1]);
  // Requests that wait for their bodies hold their threads.
  const sockets = [];
  for (let i = 0; i < 60; i++) {
    const s = net.connect(port, '127.0.0.1', () => s.write(`POST /api/list HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nX-Halvo-Token: test\r\nContent-Length: 10\r\n\r\n`));
    s.on('error', () => {});
    sockets.push(s);
  }
  await waitFor(() => fs.readFileSync(log, 'utf8').includes('http: no thread for a connection, closing it'), 5000, 'the log line');
  sockets.forEach((s) => s.destroy());
  await sleep(300);
  assert.equal(exited, null);
  const ping = await fetchHalvo(`http://127.0.0.1:${port}/api/ping`, { method: 'POST', headers: { 'X-Halvo-Token': 'test' }, body: '{}' });
  assert.equal(ping.status, 200);
  assert.equal(fs.readFileSync(log, 'utf8').match(/no thread for a connection/g).length, 1, 'logged once, not per connection');
});
