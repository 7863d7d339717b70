// Page files answer conditional and range requests like a standard file server.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startHalvo, fetchHalvo } from './helpers.mjs';

test('page files: validators, 304 on a match, byte ranges, 416, HEAD without a body', async (t) => {
  const h = await startHalvo();
  t.after(() => h.stop());
  const full = await fetchHalvo(h.base + '/app.js');
  const bytes = Buffer.from(await full.arrayBuffer());
  const n = bytes.length;
  assert.ok(n > 100);
  const etag = full.headers.get('etag');
  const lastModified = full.headers.get('last-modified');
  assert.match(etag, /^"[0-9a-f]+"$/);
  assert.match(lastModified, /^[A-Z][a-z]{2}, \d\d [A-Z][a-z]{2} \d{4} \d\d:\d\d:\d\d GMT$/);
  assert.equal(full.headers.get('accept-ranges'), 'bytes');
  assert.equal(full.headers.get('cache-control'), 'no-store');
  assert.notEqual((await fetchHalvo(h.base + '/styles.css')).headers.get('etag'), etag, 'each file its own tag');
  const later = new Date(Date.parse(lastModified) + 1000).toUTCString();
  const earlier = new Date(Date.parse(lastModified) - 1000).toUTCString();

  const cases = [
    // [request headers, status, body bytes or null, Content-Range]
    [{ 'If-None-Match': etag }, 304, null],
    [{ 'If-None-Match': `"x", W/${etag}` }, 304, null],
    [{ 'If-None-Match': '*' }, 304, null],
    [{ 'If-None-Match': '"other"' }, 200, [0, n - 1]],
    [{ 'If-Modified-Since': lastModified }, 304, null],
    [{ 'If-Modified-Since': later }, 304, null],
    [{ 'If-Modified-Since': earlier }, 200, [0, n - 1]],
    [{ 'If-None-Match': '"other"', 'If-Modified-Since': later }, 200, [0, n - 1]],  // the tag decides
    [{ 'If-Modified-Since': 'not a date' }, 200, [0, n - 1]],
    [{ Range: 'bytes=0-9' }, 206, [0, 9], `bytes 0-9/${n}`],
    [{ Range: 'bytes=10-' }, 206, [10, n - 1], `bytes 10-${n - 1}/${n}`],
    [{ Range: 'bytes=-5' }, 206, [n - 5, n - 1], `bytes ${n - 5}-${n - 1}/${n}`],
    [{ Range: `bytes=5-${n + 100}` }, 206, [5, n - 1], `bytes 5-${n - 1}/${n}`],
    [{ Range: `bytes=${n}-` }, 416, null, `bytes */${n}`],
    [{ Range: 'bytes=9-2' }, 200, [0, n - 1]],  // malformed: ignored
    [{ Range: 'lines=1-2' }, 200, [0, n - 1]],
    [{ Range: 'bytes=0-9', 'If-Range': etag }, 206, [0, 9], `bytes 0-9/${n}`],
    [{ Range: 'bytes=0-9', 'If-Range': '"stale"' }, 200, [0, n - 1]],
    [{ Range: 'bytes=0-9', 'If-Range': lastModified }, 206, [0, 9], `bytes 0-9/${n}`],
    [{ Range: 'bytes=0-9', 'If-Range': earlier }, 200, [0, n - 1]],
  ];
  for (const [headers, status, span, range] of cases) {
    const what = JSON.stringify(headers);
    const res = await fetchHalvo(h.base + '/app.js', { headers });
    assert.equal(res.status, status, what);
    const body = Buffer.from(await res.arrayBuffer());
    if (span) assert.ok(body.equals(bytes.subarray(span[0], span[1] + 1)), what);
    else if (status === 304) assert.equal(body.length, 0, what);
    assert.equal(res.headers.get('content-range'), range ?? null, what);
    assert.equal(res.headers.get('cache-control'), 'no-store', what);
    if (status !== 416) assert.equal(res.headers.get('etag'), etag, what);
  }

  // Two ranges come back as parts of one multipart reply.
  const multi = await fetchHalvo(h.base + '/app.js', { headers: { Range: 'bytes=0-1,-2' } });
  assert.equal(multi.status, 206);
  const boundary = multi.headers.get('content-type').match(/^multipart\/byteranges; boundary=(\S+)$/)[1];
  const text = Buffer.from(await multi.arrayBuffer()).toString('latin1');
  const part = (a, b) => `--${boundary}\r\nContent-Type: text/javascript; charset=utf-8\r\nContent-Range: bytes ${a}-${b}/${n}\r\n\r\n${bytes.subarray(a, b + 1).toString('latin1')}\r\n`;
  assert.equal(text, part(0, 1) + part(n - 2, n - 1) + `--${boundary}--\r\n`);

  const head = await fetchHalvo(h.base + '/app.js', { method: 'HEAD' });
  assert.equal(head.status, 200);
  assert.equal(head.headers.get('content-length'), String(n));
  assert.equal(head.headers.get('etag'), etag);
  assert.equal((await head.arrayBuffer()).byteLength, 0);
  // The connection is still in step after a HEAD: the next reply is whole.
  assert.equal((await h.call('/api/ping')).status, 200);
});
