// Kill trials for every mover: the process is killed with SIGKILL in the
// middle of a batch (and of an Undo), started again, and no file may be lost,
// doubled, cut short under its own name or left out of Undo; Undo then ends
// the batch and still reaches the batch made before. A few seeded trials per
// mover here; scripts/kill-trials runs many. A failure names its seed:
//   scripts/kill-trials --mover organize --trials 1 --seed 1003
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { MOVERS, runTrial, describe } from './kill_trials.mjs';
import { WINE } from './helpers.mjs';

const TRIALS = 10;
// The first seed; HALVO_KILL_SEED moves the window to other seeds.
const SEED = Number(process.env.HALVO_KILL_SEED || 1001);

for (const mover of MOVERS) {
  // Under Wine there is no second file system at /dev/shm, no links, and a
  // kill of the Wine process is not a kill of the program alone.
  test(`killed in the middle: ${mover}`, { skip: WINE && 'not under Wine' }, async () => {
    const seen = [];
    for (let seed = SEED; seed < SEED + TRIALS; seed++) {
      const r = await runTrial(mover, seed);
      seen.push(r);
      console.log(describe(r));
    }
    const failed = seen.filter((r) => r.problems.length);
    assert.deepEqual(failed.map((r) => r.seed), [], failed.map(describe).join('\n'));
    // The trials must have cut some batches short, or they tested nothing.
    assert.ok(seen.some((r) => !r.endedFirst && r.progressAtKill > 0), 'no trial killed a batch mid-way');
  });
}
