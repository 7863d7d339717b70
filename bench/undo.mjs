#!/usr/bin/env node
// Undo from the Trash at size: N screenshots removed to the home Trash by the
// tools remover, beside M items the user had thrown away before, then one
// Undo that puts the N back. Times the removal and the Undo (as the page runs
// it: in the background, polling its status). Run by hand, not in CI:
//
//   bench/undo [--bin build/halvo] [--files 20000] [--others 50000]
//
// Goal: the Undo of 20,000 files in under 20 s with 50,000 other items in the
// Trash. Files live in a fresh folder under the system's temporary folder.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const self = fileURLToPath(import.meta.url);
const args = Object.fromEntries(process.argv.slice(2).reduce((acc, a, i, all) => {
  if (a.startsWith('--')) acc.push([a.slice(2), all[i + 1] && !all[i + 1].startsWith('--') ? all[i + 1] : 'true']);
  return acc;
}, []));
const opt = {
  bin: path.resolve(args.bin || path.join(path.dirname(self), '../build/halvo')),
  files: Number(args.files || 20000),
  others: Number(args.others || 50000),
};
process.env.HALVO_BIN = opt.bin;
const { startHalvo, tempDir, sleep } = await import('../tests/api/helpers.mjs');

const DAY = 24 * 3600 * 1000;

// Items thrown away before, written as a desktop trasher writes them.
function fillTrash(trash, n) {
  const files = path.join(trash, 'files');
  const info = path.join(trash, 'info');
  fs.mkdirSync(files, { recursive: true, mode: 0o700 });
  fs.mkdirSync(info, { recursive: true, mode: 0o700 });
  for (let i = 0; i < n; i++) {
    const name = `old-${i}.txt`;
    fs.writeFileSync(path.join(files, name), 'x');
    fs.writeFileSync(
      path.join(info, name + '.trashinfo'),
      `[Trash Info]\nPath=/home/someone/Documents/${name}\nDeletionDate=2024-01-02T03:04:05\n`,
    );
  }
}

function makeShots(dir, n) {
  fs.mkdirSync(dir, { recursive: true });
  const t = new Date(Date.now() - 40 * DAY);
  for (let i = 0; i < n; i++) {
    const p = path.join(dir, `Screenshot ${String(i).padStart(6, '0')}.png`);
    fs.writeFileSync(p, `shot ${i}`);
    fs.utimesSync(p, t, t);
  }
}

const root = tempDir('halvo-bench-undo-');
const h = await startHalvo({ root });
try {
  const trash = path.join(h.home, '.local/share/Trash');
  const shots = path.join(h.home, 'Pictures/Screenshots');
  let t0 = Date.now();
  fillTrash(trash, opt.others);
  makeShots(shots, opt.files);
  console.log(`setup: ${opt.files} screenshots, ${opt.others} other Trash items in ${Date.now() - t0} ms`);

  const listed = await h.api('/api/v12/screens', { days: 30 });
  if (listed.items.length !== opt.files) throw new Error(`listed ${listed.items.length} of ${opt.files}`);
  t0 = Date.now();
  const removed = await h.api('/api/v12/recycle', { paths: listed.items.map((x) => x.path) });
  const removeMs = Date.now() - t0;
  if (removed.recycled.length !== opt.files) throw new Error(`removed ${removed.recycled.length}: ${JSON.stringify(removed.failed?.slice(0, 3))}`);

  t0 = Date.now();
  let result;
  const start = await h.call('/api/undo', { background: true });
  if (start.json && start.json.started) {
    let st;
    while (!(st = await h.api('/api/batch/status')).finished) await sleep(100);
    result = st.result;
  } else {
    result = start.json; // a version that undoes inside the request
  }
  const undoMs = Date.now() - t0;
  const back = fs.readdirSync(shots).length;
  const left = fs.readdirSync(path.join(trash, 'files')).length;
  const ok = result.restored === opt.files && back === opt.files && left === opt.others;
  console.log(`removal: ${removeMs} ms`);
  console.log(`undo:    ${undoMs} ms (restored ${result.restored}, failed ${(result.failed || []).length})`);
  console.log(`check:   ${back} files back, ${left} items left in the Trash: ${ok ? 'ok' : 'WRONG'}`);
  console.log(JSON.stringify({ files: opt.files, others: opt.others, removeMs, undoMs, ok }));
  process.exitCode = ok ? 0 : 1;
} finally {
  await h.stop();
  fs.rmSync(root, { recursive: true, force: true });
}
