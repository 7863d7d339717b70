// Seeded kill trials: each starts the real binary, starts one batch that
// moves a few hundred files (some above 1 MiB, some copied to another file
// system), kills the process with SIGKILL at a moment the seed picks, starts
// it again and checks what a user relies on: every file is still there once,
// whole, at its place or where the batch was taking it; nothing cut short
// lies under a final name; Undo then puts everything back, leaves no
// ".halvo-part", and still reaches the batch made before.
//
// Used by kill_*.test.mjs (ten trials per mover, one file per mover so each
// has ctest's time of its own) and run directly for many (scripts/kill-trials):
//   node tests/api/kill_trials.mjs [--mover NAME] [--trials N] [--seed S]
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startHalvo, tempDir, sleep } from './helpers.mjs';

export const MOVERS = ['organize', 'downloads', 'dupes', 'tools', 'undo'];

// The second file system: tmpfs here, while the temporary folder is on "/".
const FAR_BASE = '/dev/shm';

// mulberry32: small, seedable, the same sequence on every machine.
function rng(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const sha = (buf) => crypto.createHash('sha256').update(buf).digest('hex');
const OLD = new Date('2021-06-01T10:00:00Z');

// A file body no other file of the trial has.
function body(seed, label, size) {
  const head = Buffer.from(`halvo kill trial ${seed} ${label}\n`);
  const b = Buffer.alloc(Math.max(size, head.length), label.length % 251);
  head.copy(b);
  // A mark in every 64 KiB block, so blocks written out of place differ too.
  for (let off = 65536; off < b.length; off += 65536) b.writeUInt32LE(off ^ seed, off);
  return b;
}

function writeFile(p, buf, mtime = OLD) {
  fs.mkdirSync(path.dirname(p), { recursive: true });
  fs.writeFileSync(p, buf);
  fs.utimesSync(p, mtime, mtime);
}

// The sizes of one batch: mostly small files, a few above 1 MiB.
function sizes(r, n, large) {
  const out = [];
  for (let i = 0; i < n; i++) out.push(1 + Math.floor(r() * 48 * 1024));
  for (let i = 0; i < large; i++) out[Math.floor(r() * n)] = (1 << 20) + 1 + Math.floor(r() * 2 * (1 << 20));
  return out;
}

// Every regular file under the folders, links not followed.
function walk(dir, out = []) {
  let ents;
  try {
    ents = fs.readdirSync(dir, { withFileTypes: true });
  } catch {
    return out;
  }
  for (const e of ents) {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) walk(p, out);
    else if (e.isFile()) out.push(p);
  }
  return out;
}

const under = (p, dir) => p === dir || p.startsWith(dir + path.sep);

// ------------------------------------------------------------------ movers
//
// Each mover makes its files and returns:
//   tracked: [{ src, hash }] the files the batch moves
//   pinned:  [{ path, hash }] files that must stay where they are (kept copies)
//   targets: folders where the batch may put a file
//   partDirs: folders where a copy in progress shows (for a kill mid-copy)
//   start(h): starts the batch; resolves when it ended (or the process did)
//   ms:       about how long the batch takes here: the span a kill by time
//             is picked from

// Writing a trial's files blocks the event loop for seconds on a loaded
// machine, past the server's idle deadline for a kept-alive connection: the
// close the server sent must be seen before the next request, or that
// request goes out on a dead connection.
const afterSetUp = () => sleep(50);

const N_FILES = 240;
const N_LARGE = 6;

// Organize a folder (on the second file system) in place; its "Videos" is a
// link to the first disk, so every video is copied across, the rest renamed.
async function organize(t, h) {
  const src = path.join(t.far, 'sortme');
  const videos = path.join(t.root, 'Videos');
  fs.mkdirSync(videos, { recursive: true });
  fs.mkdirSync(src, { recursive: true });
  fs.symlinkSync(videos, path.join(src, 'Videos'));
  const exts = ['.txt', '.pdf', '.jpg', '.zip', '.mp4', '.mp4'];
  const tracked = [];
  sizes(t.r, N_FILES, N_LARGE).forEach((size, i) => {
    const ext = size > 1 << 20 && t.r() < 0.7 ? '.mp4' : exts[Math.floor(t.r() * exts.length)];
    const p = path.join(src, `file ${String(i).padStart(3, '0')}${ext}`);
    const b = body(t.seed, `organize ${i}`, size);
    writeFile(p, b);
    tracked.push({ src: p, hash: sha(b) });
  });
  await afterSetUp();
  const preview = await h.api('/api/organize/preview', { source: src, dest: '', subfolders: false, skipSystem: false });
  if (preview.moves.length !== tracked.length) throw new Error(`organize preview lists ${preview.moves.length} of ${tracked.length}`);
  return {
    tracked,
    pinned: [],
    targets: [src, videos],
    partDirs: [videos],
    ms: 2500,
    async start(hh) {
      const ok = await hh.api('/api/organize/apply', { ids: preview.moves.map((m) => m.id) });
      if (!ok.ok) throw new Error('organize apply did not start');
      for (;;) {
        const st = await hh.api('/api/organize/status');
        if (st.finished) return st;
        await sleep(40);
      }
    },
  };
}

// Sort the loose files of Downloads; its "Videos" is a link to another disk.
async function downloads(t, h) {
  const dl = path.join(t.home, 'Downloads');
  const far = path.join(t.far, 'dl-Videos');
  fs.mkdirSync(far, { recursive: true });
  fs.symlinkSync(far, path.join(dl, 'Videos'));
  const exts = ['.txt', '.pdf', '.jpg', '.zip', '.mp4', '.mp3'];
  const tracked = [];
  sizes(t.r, N_FILES, N_LARGE).forEach((size, i) => {
    const ext = size > 1 << 20 && t.r() < 0.7 ? '.mp4' : exts[Math.floor(t.r() * exts.length)];
    const p = path.join(dl, `dl ${String(i).padStart(3, '0')}${ext}`);
    const b = body(t.seed, `downloads ${i}`, size);
    writeFile(p, b);
    tracked.push({ src: p, hash: sha(b) });
  });
  await afterSetUp();
  const preview = await h.api('/api/v12/downloads/preview');
  const paths = preview.items.map((x) => x.path).filter((p) => tracked.some((f) => f.src === p));
  if (paths.length !== tracked.length) throw new Error(`downloads preview lists ${paths.length} of ${tracked.length}`);
  // The page sends them in its order, newest first; a seeded order here.
  shuffle(paths, t.r);
  return {
    tracked,
    pinned: [],
    targets: [dl, far],
    partDirs: [far],
    ms: 600,
    start: (hh) => hh.api('/api/v12/downloads/apply', { paths }),
  };
}

// Duplicates on a stick (the test drive, on the second file system): the
// extra copies are parked in "Halvo Duplicates" at its root. In half the
// trials that folder is a link back to the first disk, so every park is a
// copy (to a disk that really syncs: slow); else each is a rename.
async function dupes(t, h) {
  const stick = t.stick;
  const park = path.join(stick, 'Halvo Duplicates');
  const targets = [park];
  const across = t.r() < 0.5;
  if (across) {
    const disk = path.join(t.root, 'parked');
    fs.mkdirSync(disk, { recursive: true });
    fs.symlinkSync(disk, park);
    targets.push(disk);
  }
  const pairs = N_FILES / 2;
  sizes(t.r, pairs, N_LARGE).forEach((size, i) => {
    const b = body(t.seed, `dupes ${i}`, size);
    const dir = path.join(stick, 'photos', `set ${i % 12}`);
    const a = path.join(dir, `a ${i}.bin`);
    const c = path.join(dir, `copy of a ${i}.bin`);
    writeFile(a, b, OLD);
    writeFile(c, b, new Date(OLD.getTime() + 86400e3));
  });
  await afterSetUp();
  await scanToEnd(h, path.join(stick, 'photos'));
  const st = await h.api('/api/scan/status');
  if (st.groups.length !== pairs) throw new Error(`the scan found ${st.groups.length} of ${pairs} groups`);
  const tracked = [];
  const pinned = [];
  const extras = [];
  for (const g of st.groups) {
    const hash = sha(fs.readFileSync(g.files[0].path));
    pinned.push({ path: g.files[0].path, hash });
    for (const f of g.files.slice(1)) {
      tracked.push({ src: f.path, hash });
      extras.push(f.path);
    }
  }
  return {
    tracked,
    pinned,
    targets,
    partDirs: targets,
    ms: across ? 3000 : 300,
    start: (hh) => hh.api('/api/recycle', { paths: extras }),
  };
}

async function scanToEnd(h, p) {
  await h.api('/api/scan/start', { path: p, skipSystem: false, minSize: 0 });
  for (;;) {
    const st = await h.api('/api/scan/status');
    if (st.phase === 'done') return st;
    if (st.phase === 'cancelled') throw new Error('the scan was cancelled');
    await sleep(30);
  }
}

// Old screenshots removed by the tools: those in Pictures/Screenshots go to
// the home Trash, which is a link to another disk (copied across); those on
// the Desktop, here the test drive, are parked in its "Halvo Trash".
async function tools(t, h) {
  const shots = path.join(t.home, 'Pictures', 'Screenshots');
  const desk = path.join(t.home, 'Desktop');
  const trash = path.join(t.far, 'Trash');
  const tracked = [];
  sizes(t.r, N_FILES, N_LARGE).forEach((size, i) => {
    const onDesk = t.r() < 0.3;
    const p = path.join(onDesk ? desk : shots, `Screenshot ${String(i).padStart(3, '0')}.png`);
    const b = body(t.seed, `tools ${i}`, size);
    writeFile(p, b);
    tracked.push({ src: p, hash: sha(b) });
  });
  await afterSetUp();
  const list = await h.api('/api/v12/screens', { days: 30 });
  const paths = list.items.map((x) => x.path).filter((p) => tracked.some((f) => f.src === p));
  if (paths.length !== tracked.length) throw new Error(`the screenshots listing holds ${paths.length} of ${tracked.length}`);
  shuffle(paths, t.r);
  return {
    tracked,
    pinned: [],
    targets: [path.join(desk, 'Halvo Trash'), trash],
    partDirs: [path.join(trash, 'files'), path.join(desk, 'Halvo Trash')],
    ms: 800,
    start: (hh) => hh.api('/api/v12/recycle', { paths }),
  };
}

// The environment each mover needs; made before the first start.
function moverEnv(t, mover) {
  if (mover === 'dupes') return { HALVO_TEST_DRIVE: t.stick };
  if (mover === 'tools') {
    const share = path.join(t.home, '.local', 'share');
    fs.mkdirSync(share, { recursive: true });
    fs.mkdirSync(path.join(t.far, 'Trash'), { recursive: true });
    fs.symlinkSync(path.join(t.far, 'Trash'), path.join(share, 'Trash'));
    fs.mkdirSync(path.join(t.home, 'Desktop'), { recursive: true });
    return { HALVO_TEST_DRIVE: path.join(t.home, 'Desktop') };
  }
  return {};
}

const BATCHES = { organize, downloads, dupes, tools };

function shuffle(a, r) {
  for (let i = a.length - 1; i > 0; i--) {
    const j = Math.floor(r() * (i + 1));
    [a[i], a[j]] = [a[j], a[i]];
  }
}

// The batch made before the trial's own: three files of Downloads sorted.
async function earlierBatch(t, h) {
  const dl = path.join(t.home, 'Downloads');
  const tracked = [];
  for (let i = 1; i <= 3; i++) {
    const p = path.join(dl, `earlier ${i}.txt`);
    const b = body(t.seed, `earlier ${i}`, 100 + i);
    writeFile(p, b);
    tracked.push({ src: p, hash: sha(b) });
  }
  await afterSetUp();
  await h.api('/api/v12/downloads/preview');
  const r = await h.api('/api/v12/downloads/apply', { paths: tracked.map((f) => f.src) });
  if (r.moved !== 3) throw new Error(`the earlier batch moved ${r.moved} of 3: ${JSON.stringify(r.failed)}`);
  return tracked;
}

// ------------------------------------------------------------------ checks

// Looks at every file of the trial's folders and returns the problems found,
// with what was counted. `final` is after Undo: everything back at its place.
function checkWorld(t, w, stage, final) {
  const problems = [];
  const files = [...walk(t.root), ...walk(t.far)].filter((p) => !under(p, t.dataDir));
  const byHash = new Map();
  const parts = [];
  let infos = 0;
  for (const p of files) {
    const base = path.basename(p);
    if (base.endsWith('.trashinfo')) {
      infos++;
      continue;
    }
    if (base.includes('.halvo-part')) {
      parts.push(p);
      continue;
    }
    const h = sha(fs.readFileSync(p));
    if (!byHash.has(h)) byHash.set(h, []);
    byHash.get(h).push(p);
  }
  for (const k of w.pinned) {
    const at = byHash.get(k.hash) || [];
    if (!at.includes(k.path)) problems.push(`${stage}: the kept copy ${k.path} is gone or changed`);
    byHash.set(k.hash, at.filter((p) => p !== k.path));
  }
  const counts = { moved: 0, twice: 0, crossed: 0, parts: parts.length };
  for (const f of w.all) {
    const at = byHash.get(f.hash) || [];
    byHash.delete(f.hash);
    const count = !f.earlier;
    if (at.length === 0) {
      problems.push(`${stage}: ${f.src} is nowhere whole`);
      continue;
    }
    for (const p of at) {
      if (p !== f.src && !f.targets.some((d) => under(p, d)))
        problems.push(`${stage}: ${f.src} turned up at ${p}, neither its place nor a target`);
    }
    if (count && !at.includes(f.src)) counts.moved++;
    if (count && at.some((p) => p !== f.src && fs.statSync(p).dev !== f.srcDev)) counts.crossed++;
    if (at.length > 1) {
      if (count) counts.twice++;
      // A kill between the copy's rename and the source's removal leaves the
      // file twice, both whole; Undo must end that.
      if (final || !at.includes(f.src)) problems.push(`${stage}: ${f.src} is there ${at.length} times: ${at.join(', ')}`);
    }
    if (final && !f.earlier && !at.includes(f.src)) problems.push(`${stage}: ${f.src} is not back (at ${at.join(', ')})`);
  }
  for (const [, at] of byHash) for (const p of at) problems.push(`${stage}: ${p} holds bytes of no file of the trial (cut short under a final name?)`);
  if (final) {
    for (const p of parts) problems.push(`${stage}: ${p} left behind`);
    if (infos > 0) problems.push(`${stage}: ${infos} trash info file(s) left behind`);
  }
  return { problems, counts };
}

// ------------------------------------------------------------------ one trial

// Runs one trial and returns what it saw: { mover, seed, problems, ... }.
// Never throws for a problem of the product: problems are listed; a failure
// of the trial's own set-up is thrown.
export async function runTrial(mover, seed) {
  const t = { seed, r: rng(seed * 7919 + MOVERS.indexOf(mover)) };
  // A folder kept for a failed trial must outlive the helpers' clean-up.
  const keep = process.env.HALVO_KILL_KEEP === '1';
  t.root = keep ? fs.mkdtempSync(path.join(os.tmpdir(), 'halvo-kill-')) : tempDir('halvo-kill-');
  t.far = fs.mkdtempSync(path.join(FAR_BASE, 'halvo-kill-'));
  t.home = path.join(t.root, 'home');
  t.stick = path.join(t.far, 'stick');
  fs.mkdirSync(path.join(t.home, 'Downloads'), { recursive: true });
  fs.mkdirSync(t.stick, { recursive: true });
  const out = { mover, seed, problems: [] };
  let h = null;
  try {
    const kind = mover === 'undo' ? ['organize', 'downloads', 'dupes', 'tools'][Math.floor(t.r() * 4)] : mover;
    out.batch = kind;
    const env = moverEnv(t, kind);
    h = await startHalvo({ root: t.root, env });
    t.dataDir = h.dataDir;
    const earlier = await earlierBatch(t, h);
    const w = await BATCHES[kind](t, h);
    for (const f of w.tracked) f.targets = w.targets;
    for (const f of earlier) {
      f.targets = [path.join(t.home, 'Downloads')];
      f.earlier = true;
    }
    w.all = [...w.tracked, ...earlier];
    for (const f of w.all) f.srcDev = fs.statSync(path.dirname(f.src)).dev;

    // The seeded moment: once k files have left their place (or, for Undo,
    // come back), after a few more turns; on some seeds only once a copy to
    // the other disk is under way after that.
    const n = w.tracked.length;
    let action;
    // One listing per folder: cheap enough to look between any two moves.
    const dirs = new Map();
    for (const f of w.tracked) {
      const d = path.dirname(f.src);
      if (!dirs.has(d)) dirs.set(d, new Set());
      dirs.get(d).add(path.basename(f.src));
    }
    const atSrc = () => {
      let c = 0;
      for (const [d, names] of dirs) {
        try {
          for (const x of fs.readdirSync(d)) if (names.has(x)) c++;
        } catch {
          // a folder gone counts none
        }
      }
      return c;
    };
    let progress = () => n - atSrc();
    let span = w.ms;
    if (mover === 'undo') {
      // Undo takes about as long as the batch did: the span for a kill by time.
      const t0 = Date.now();
      const first = await w.start(h);
      span = Date.now() - t0;
      // Copies now go back to where the files came from.
      w.partDirs = [...dirs.keys()];
      if (first.failed && first.failed.length)
        out.problems.push(`the batch failed ${first.failed.length} file(s), first: ${JSON.stringify(first.failed[0])}`);
      action = (hh) => hh.api('/api/undo');
      const moved = progress();
      out.movedBefore = moved;
      progress = () => atSrc() - (n - moved);
    } else {
      action = w.start;
    }
    const k = Math.floor(t.r() * n);
    let turns = Math.floor(t.r() * 4);
    // Three ways to pick the moment: a time into the batch (renames come in
    // bursts between copies, so counts alone miss the slow parts), a count
    // of files, or a count and then a copy under way (only the mover shows
    // one; the trash copies under the final name).
    const how = t.r();
    const delay = Math.floor(t.r() * span);
    const byTime = how < 0.45;
    const waitPart = how >= 0.8 && kind !== 'tools';
    out.aim = byTime ? `${delay} ms` : `${k} files${waitPart ? ' and a copy' : ''}`;
    let ended = false;
    let killed = false;
    const started = Date.now();
    const pending = action(h).then(
      (r) => {
        ended = true;
        out.reply = r;
      },
      (e) => {
        ended = true;
        // Refused or broken before the kill: the trial tested nothing.
        if (!killed) out.problems.push(`the batch did not run: ${e.message}`);
      },
    );
    const partShows = () => w.partDirs.some((d) => {
      try {
        return fs.readdirSync(d).some((x) => x.includes('.halvo-part'));
      } catch {
        return false;
      }
    });
    for (;;) {
      if (ended) break;
      const got = progress();
      const due = byTime ? Date.now() - started >= delay : got >= n || (got >= k && (!waitPart || partShows()));
      if (due) {
        if (turns-- <= 0) break;
      }
      await new Promise((res) => setImmediate(res));
    }
    out.endedFirst = ended;
    if (ended && !out.reply) {
      // A request that failed before the kill: say whether Halvo itself had ended.
      const gone = await Promise.race([h.exited, sleep(500).then(() => null)]);
      if (gone) out.problems.push(`halvo ended by itself (${JSON.stringify(gone)}): ${h.stderr().slice(-2000)}`);
    }
    killed = true;
    h.proc.kill('SIGKILL');
    await h.exited;
    await pending;
    out.progressAtKill = progress();
    // A batch that ended must have moved every file it was given.
    const failedFiles = out.reply && (out.reply.failed || []);
    if (failedFiles && failedFiles.length)
      out.problems.push(`the batch failed ${failedFiles.length} file(s), first: ${JSON.stringify(failedFiles[0])}`);

    const atKill = checkWorld(t, w, 'after the kill', false);
    out.problems.push(...atKill.problems);
    out.atKill = atKill.counts;

    // In test mode every Halvo's token is "test": with the killed one's
    // session files left, the new start would hand over to any other test's
    // Halvo on port 51888 and end.
    for (const f of ['session.txt', 'session-port.txt']) fs.rmSync(path.join(t.dataDir, f), { force: true });
    h = await startHalvo({ root: t.root, env });
    const restarted = checkWorld(t, w, 'after the restart', false);
    out.problems.push(...restarted.problems);

    // Undo until there is nothing left: the trial's batch, then the earlier one.
    out.undos = [];
    let lastFailed = '';
    for (let i = 0; i < 6; i++) {
      const r = await h.call('/api/undo');
      if (r.status === 400 && r.json && r.json.error === 'Nothing to undo') break;
      if (r.status !== 200) {
        out.problems.push(`undo ${i + 1}: ${r.status} ${r.text}`);
        // A damaged journal is set aside: the next Undo must reach the batch before.
        if (/damaged/.test(r.text)) continue;
        break;
      }
      out.undos.push(r.json.restored);
      if (!r.json.failed) continue;
      const failed = JSON.stringify(r.json.failed);
      if (r.json.restored === 0 && failed === lastFailed) {
        out.problems.push(`undo ${i + 1}: stuck, the same failure again`);
        break;
      }
      lastFailed = failed;
      out.problems.push(`undo ${i + 1}: failed ${failed.slice(0, 600)}`);
    }
    const notBack = earlier.filter((f) => !fs.existsSync(f.src)).length;
    if (notBack) out.problems.push(`the batch before was not reached: ${notBack} of ${earlier.length} files not back`);
    const undone = checkWorld(t, w, 'after Undo', true);
    out.problems.push(...undone.problems);
    out.afterUndo = undone.counts;
  } catch (e) {
    // A Halvo that ended on its own is a fault of the product, not of the set-up.
    const gone = h && !h.proc.killed ? await Promise.race([h.exited, sleep(500).then(() => null)]) : null;
    if (gone) {
      out.problems.push(`halvo ended by itself (${JSON.stringify(gone)}): ${e.message}\n${h.stderr().slice(-2000)}`);
    } else {
      throw e;
    }
  } finally {
    if (h) await h.stop();
    // HALVO_KILL_KEEP=1 leaves a failed trial's folders to look at.
    if (process.env.HALVO_KILL_KEEP === '1' && out.problems.length) {
      out.problems.push(`kept: ${t.root} ${t.far}`);
    } else {
      fs.rmSync(t.root, { recursive: true, force: true });
      fs.rmSync(t.far, { recursive: true, force: true });
    }
  }
  return out;
}

// One line per trial for the log of a run.
export function describe(t) {
  const where = t.endedFirst ? `batch ended before the kill (aim ${t.aim})` : `killed at ${t.progressAtKill} files (aim ${t.aim})`;
  const c = t.atKill || {};
  const head = `${t.mover}${t.batch && t.batch !== t.mover ? `(${t.batch})` : ''} seed ${t.seed}: ${where}; ` +
    `moved ${c.moved ?? '?'}, crossed ${c.crossed ?? '?'}, twice ${c.twice ?? '?'}, .halvo-part ${c.parts ?? '?'}; undo ${JSON.stringify(t.undos || [])}`;
  return t.problems.length ? `${head}\n    ${t.problems.slice(0, 12).join('\n    ')}${t.problems.length > 12 ? `\n    ... ${t.problems.length - 12} more` : ''}` : head;
}

// The trials of the test suite: TRIALS seeds of one mover from
// HALVO_KILL_SEED (default 1001). Returns the failed trials' lines (empty
// when all held) and whether any trial cut its batch short.
export const TRIALS = 10;
export async function suiteTrials(mover) {
  const first = Number(process.env.HALVO_KILL_SEED || 1001);
  const seen = [];
  for (let seed = first; seed < first + TRIALS; seed++) {
    const r = await runTrial(mover, seed);
    console.log(describe(r));
    seen.push(r);
  }
  return {
    failed: seen.filter((r) => r.problems.length).map(describe),
    cutShort: seen.some((r) => !r.endedFirst && r.progressAtKill > 0),
  };
}

// ------------------------------------------------------------------ command line

async function main(argv) {
  const arg = (name, def) => {
    const i = argv.indexOf(name);
    return i >= 0 ? argv[i + 1] : def;
  };
  const movers = arg('--mover', 'all') === 'all' ? MOVERS : arg('--mover').split(',');
  const trials = Number(arg('--trials', '100'));
  const seed0 = Number(arg('--seed', '1'));
  const summary = [];
  let bad = 0;
  for (const m of movers) {
    const s = { mover: m, trials: 0, mid: 0, endedFirst: 0, moved: 0, twice: 0, parts: 0, crossed: 0, failed: [] };
    const t0 = Date.now();
    for (let i = 0; i < trials; i++) {
      const seed = seed0 + i;
      let r;
      try {
        r = await runTrial(m, seed);
      } catch (e) {
        // The harness's own connection cut under a loaded machine (its set-up
        // blocks the event loop past the server's idle deadline): once more.
        console.log(`${m} seed ${seed}: set-up failed (${e.message}${e.cause ? `: ${e.cause.message}` : ''}); again`);
        s.retried = (s.retried || 0) + 1;
        r = await runTrial(m, seed);
      }
      console.log(describe(r));
      s.trials++;
      if (r.endedFirst) s.endedFirst++;
      else s.mid++;
      s.moved += r.atKill?.moved || 0;
      s.twice += r.atKill?.twice || 0;
      s.parts += r.atKill?.parts || 0;
      s.crossed += r.atKill?.crossed || 0;
      if (r.problems.length) s.failed.push(seed);
    }
    s.seconds = Math.round((Date.now() - t0) / 1000);
    bad += s.failed.length;
    summary.push(s);
  }
  console.log('\nmover      trials  killed mid-way  ended first  files moved at kill  crossed  left twice  .halvo-part at kill  failed  seconds');
  for (const s of summary) {
    console.log(`${s.mover.padEnd(10)} ${String(s.trials).padStart(6)}  ${String(s.mid).padStart(14)}  ${String(s.endedFirst).padStart(11)}  ` +
      `${String(s.moved).padStart(19)}  ${String(s.crossed).padStart(7)}  ${String(s.twice).padStart(10)}  ${String(s.parts).padStart(19)}  ` +
      `${String(s.failed.length).padStart(6)}  ${String(s.seconds).padStart(7)}` + (s.failed.length ? `   seeds: ${s.failed.join(' ')}` : '') +
      (s.retried ? `   set-up tried again: ${s.retried}` : ''));
  }
  return bad ? 1 : 0;
}

if (process.argv[1] && fileURLToPath(import.meta.url) === path.resolve(process.argv[1])) {
  main(process.argv.slice(2)).then((code) => process.exit(code), (e) => {
    console.error(e);
    process.exit(2);
  });
}
