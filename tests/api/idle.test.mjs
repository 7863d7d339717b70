// A connection that does not send its request header in time is closed. This
// runs with the real limit of 30 seconds, so it lives in a file of its own
// that CTest runs beside the others. A connection that sends nothing at all
// first waits a few seconds in the system's queue before Halvo accepts it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { startHalvo, sleep } from './helpers.mjs';

const LIMIT_MS = 30000;

function watch(port, first) {
  const s = net.connect(port, '127.0.0.1', () => { if (first) s.write(first); });
  const opened = Date.now();
  const w = { socket: s, closedAfter: null, data: '' };
  s.on('data', (d) => { w.data += d; });
  s.on('close', () => { w.closedAfter = Date.now() - opened; });
  s.on('error', () => {});
  return w;
}

test('a connection that sends nothing, or half a header, is closed after the header time limit', async (t) => {
  const h = await startHalvo();
  t.after(() => h.stop());
  const silent = watch(h.port);
  const partial = watch(h.port, `GET / HTTP/1.1\r\nHost: 127.0.0.1:${h.port}\r\nX-Slow: `);
  // Dripping header bytes does not extend the limit.
  const drip = watch(h.port, 'GET / HTTP/1.1\r\n');
  const timer = setInterval(() => drip.socket.write('X-A: b\r\n'), 1000);
  t.after(() => clearInterval(timer));
  // A connection that keeps making requests is not cut.
  const busy = [];
  for (let i = 0; i < 12; i++) {
    await sleep(3000);
    busy.push((await h.call('/api/ping')).status);
  }
  for (let i = 0; i < 100 && [silent, partial, drip].some((w) => w.closedAfter === null); i++) await sleep(100);
  clearInterval(timer);
  for (const [name, w, extra] of [['silent', silent, 6000], ['partial', partial, 1500], ['drip', drip, 1500]]) {
    assert.ok(w.closedAfter !== null, `${name}: still open`);
    assert.ok(w.closedAfter >= LIMIT_MS - 500 && w.closedAfter <= LIMIT_MS + extra, `${name}: closed after ${w.closedAfter} ms`);
    assert.equal(w.data, '', `${name}: a cut connection gets no reply`);
  }
  assert.deepEqual(busy, Array(12).fill(200));
});
