// Picture previews (/pic): the token rides in the query, only pictures of the
// current scan's groups are served, as a standard file server serves them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { startHalvo, tempDir, writeTree, sleep, toHalvo, fetchHalvo } from './helpers.mjs';

async function scanToEnd(h, dir) {
  const start = await h.call('/api/scan/start', { path: dir, skipSystem: true, minSize: 0 });
  assert.equal(start.status, 200, start.text);
  for (;;) {
    const st = await h.api('/api/scan/status');
    if (st.phase === 'done') return st;
    assert.ok(['listing', 'hashing', 'pictures'].includes(st.phase), st.phase);
    await sleep(20);
  }
}

const picUrl = (h, p, t = 'test') => `${h.base}/pic?t=${encodeURIComponent(t)}&p=${encodeURIComponent(toHalvo(p))}`;

test('/pic: token, current groups only, conditional and range requests, HEAD', async (t) => {
  const root = tempDir();
  const photos = path.join(root, 'photos');
  const bytes = Buffer.alloc(6000);
  for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 31) & 255;
  writeTree(photos, {
    'a/Pic.jpg': bytes, 'b/Pic.jpg': bytes,
    'doc/a.pdf': Buffer.alloc(7000, 1), 'doc/b.pdf': Buffer.alloc(7000, 1),
    'alone.png': Buffer.alloc(5000, 3),
  });
  const h = await startHalvo({ root });
  t.after(() => h.stop());
  const a = path.join(photos, 'a/Pic.jpg');

  // Before any scan.
  let r = await fetchHalvo(picUrl(h, a));
  assert.equal(r.status, 404);
  assert.equal(await r.text(), 'not found\n');
  assert.equal(r.headers.get('content-type'), 'text/plain; charset=utf-8');
  assert.equal(r.headers.get('x-content-type-options'), 'nosniff');

  const st = await scanToEnd(h, photos);
  assert.equal(st.groups.length, 2);

  for (const url of [`${h.base}/pic?p=${encodeURIComponent(toHalvo(a))}`, picUrl(h, a, 'wrong'), picUrl(h, a, 'tes')]) {
    r = await fetchHalvo(url);
    assert.equal(r.status, 403, url);
    assert.equal(await r.text(), 'forbidden\n');
  }

  r = await fetchHalvo(picUrl(h, a));
  assert.equal(r.status, 200);
  assert.deepEqual(Buffer.from(await r.arrayBuffer()), bytes);
  assert.equal(r.headers.get('content-type'), 'image/jpeg');
  assert.equal(r.headers.get('cache-control'), 'private, max-age=300');
  const lastModified = r.headers.get('last-modified');
  const etag = r.headers.get('etag');
  assert.ok(lastModified && etag);

  // Not in a group, another spelling, not a picture name, not there at all.
  for (const p of [path.join(photos, 'alone.png'), path.join(photos, 'a/pic.jpg'), a.replaceAll('/', '\\'),
    path.join(photos, 'doc/a.pdf'), `${photos}/a//Pic.jpg`, '']) {
    r = await fetchHalvo(picUrl(h, p));
    assert.equal(r.status, 404, p);
    assert.equal(await r.text(), 'not found\n');
  }

  r = await fetchHalvo(picUrl(h, a), { headers: { 'If-Modified-Since': lastModified } });
  assert.equal(r.status, 304);
  assert.equal((await r.arrayBuffer()).byteLength, 0);
  r = await fetchHalvo(picUrl(h, a), { headers: { 'If-None-Match': etag } });
  assert.equal(r.status, 304);

  r = await fetchHalvo(picUrl(h, a), { headers: { Range: 'bytes=10-19' } });
  assert.equal(r.status, 206);
  assert.equal(r.headers.get('content-range'), `bytes 10-19/${bytes.length}`);
  assert.deepEqual(Buffer.from(await r.arrayBuffer()), bytes.subarray(10, 20));

  r = await fetchHalvo(picUrl(h, a), { method: 'HEAD' });
  assert.equal(r.status, 200);
  assert.equal(r.headers.get('content-length'), String(bytes.length));
  assert.equal((await r.arrayBuffer()).byteLength, 0);

  // A new scan elsewhere replaces the groups the previews may show.
  const other = path.join(root, 'other');
  writeTree(other, { 'x.gif': Buffer.alloc(5000, 9), 'y.gif': Buffer.alloc(5000, 9) });
  await scanToEnd(h, other);
  assert.equal((await fetchHalvo(picUrl(h, a))).status, 404);
  r = await fetchHalvo(picUrl(h, path.join(other, 'y.gif')));
  assert.equal(r.status, 200);
  assert.equal(r.headers.get('content-type'), 'image/gif');
});

test('/pic streams a large picture whole, in ranges and in several parts', async (t) => {
  const root = tempDir();
  const photos = path.join(root, 'photos');
  const bytes = Buffer.alloc(3 * 1024 * 1024 + 17);
  for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 131 + (i >> 12)) & 255;
  writeTree(photos, { 'a/Big.png': bytes, 'b/Big.png': bytes });
  const h = await startHalvo({ root });
  t.after(() => h.stop());
  await scanToEnd(h, photos);
  const url = picUrl(h, path.join(photos, 'a/Big.png'));

  // Several at once, as the page asks for them.
  const whole = await Promise.all([1, 2, 3, 4].map(() => fetchHalvo(url)));
  for (const r of whole) {
    assert.equal(r.status, 200);
    assert.equal(r.headers.get('content-length'), String(bytes.length));
    assert.ok(Buffer.from(await r.arrayBuffer()).equals(bytes));
  }

  let r = await fetchHalvo(url, { headers: { Range: `bytes=${bytes.length - 5}-` } });
  assert.equal(r.status, 206);
  assert.deepEqual(Buffer.from(await r.arrayBuffer()), bytes.subarray(bytes.length - 5));

  r = await fetchHalvo(url, { headers: { Range: 'bytes=0-1,2000000-2000003' } });
  assert.equal(r.status, 206);
  const type = r.headers.get('content-type');
  assert.match(type, /^multipart\/byteranges; boundary=/);
  const boundary = type.split('boundary=')[1];
  const body = Buffer.from(await r.arrayBuffer());
  assert.equal(r.headers.get('content-length'), String(body.length));
  const text = body.toString('latin1');
  assert.ok(text.includes(`--${boundary}\r\nContent-Type: image/png\r\nContent-Range: bytes 0-1/${bytes.length}\r\n\r\n`));
  assert.ok(text.includes(bytes.subarray(2000000, 2000004).toString('latin1')));
  assert.ok(text.endsWith(`--${boundary}--\r\n`));

  r = await fetchHalvo(url, { headers: { 'If-None-Match': whole[0].headers.get('etag') } });
  assert.equal(r.status, 304);
});
