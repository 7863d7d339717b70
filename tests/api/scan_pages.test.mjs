// The scan's results in pages: a status reply limited to the first groups,
// the rest through /api/scan/groups; and the Downloads preview's count of
// files too new to sort.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startHalvo, writeTree, sleep } from './helpers.mjs';

async function scanToEnd(h, dir) {
  assert.deepEqual(await h.api('/api/scan/start', { path: dir, skipSystem: false, minSize: 0, look: false }), { ok: true });
  for (;;) {
    const st = await h.api('/api/scan/status', { limit: 1 });
    if (st.phase === 'done') return st;
    assert.notEqual(st.phase, 'cancelled');
    await sleep(20);
  }
}

test('status with a limit and the groups route page through the same groups as one full reply', async (t) => {
  const h = await startHalvo();
  t.after(() => h.stop());
  const none = await h.call('/api/scan/groups', { from: 0, count: 10 });
  assert.equal(none.status, 400);
  assert.deepEqual(none.json, { error: 'There are no scan results. Scan again.' });

  const dir = path.join(h.root, 'tree');
  // Three sets of different waste, so their order is fixed.
  writeTree(dir, {
    'a1': 'A'.repeat(3000), 'x/a2': 'A'.repeat(3000),
    'b1': 'B'.repeat(2000), 'x/b2': 'B'.repeat(2000),
    'c1': 'C'.repeat(1000), 'x/c2': 'C'.repeat(1000),
  });
  const limited = await scanToEnd(h, dir);
  const full = await h.api('/api/scan/status');
  assert.equal(full.groups.length, 3);
  assert.equal(full.groupCount, undefined, 'a reply without a limit is as before');
  assert.deepEqual(limited.groups, full.groups.slice(0, 1));
  assert.equal(limited.groupCount, 3);
  assert.equal(limited.wasted, full.wasted);

  const zero = await h.api('/api/scan/status', { limit: 0 });
  assert.deepEqual([zero.groups, zero.groupCount], [[], 3]);

  const rest = await h.api('/api/scan/groups', { from: 1, count: 5 });
  assert.deepEqual(rest, { started: full.started, groupCount: 3, groups: full.groups.slice(1) });
  assert.deepEqual((await h.api('/api/scan/groups', { from: 2, count: 1 })).groups, full.groups.slice(2));
  assert.deepEqual((await h.api('/api/scan/groups', { from: 3 })).groups, []);

  for (const bad of [{ from: -1, count: 1 }, { from: 0, count: 0 }, { from: 0, count: 5001 }, { from: 'x' }]) {
    const r = await h.call('/api/scan/groups', bad);
    assert.equal(r.status, 400, JSON.stringify(bad));
    assert.ok(r.json.error, JSON.stringify(bad));
  }
  // A status body that cannot be read still answers in full, as it always did.
  const raw = await h.call('/api/scan/status', undefined, { raw: 'not json' });
  assert.equal(raw.status, 200);
  assert.equal(raw.json.groups.length, 3);
});

test('the Downloads preview counts the files it leaves out as too new', async (t) => {
  const h = await startHalvo();
  t.after(() => h.stop());
  const dl = path.join(h.home, 'Downloads');
  writeTree(dl, { 'new.pdf': 'n', 'newer.jpg': 'm', 'old.txt': 'o' });
  const old = new Date(Date.now() - 10 * 60_000);
  fs.utimesSync(path.join(dl, 'old.txt'), old, old);
  const r = await h.api('/api/v12/downloads/preview');
  assert.deepEqual(r.items.map((x) => x.name), ['old.txt']);
  assert.equal(r.young, 2);
  fs.rmSync(path.join(dl, 'old.txt'));
  const only = await h.api('/api/v12/downloads/preview');
  assert.deepEqual([only.items, only.young], [[], 2]);
});
