// Killed in the middle of an Undo of one of the other batches, started again:
// no file lost, doubled for good or cut short under its own name, and Undo
// puts everything back and still reaches the batch before. Seeded trials
// (kill_trials.mjs); a failure names its seed, re-run it with
//   scripts/kill-trials --mover undo --trials 1 --seed SEED
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { suiteTrials } from './kill_trials.mjs';
import { WINE } from './helpers.mjs';

// Under Wine there is no second file system to copy to and no kill of the
// program alone.
test('killed in the middle: undo', { skip: WINE && 'not under Wine' }, async () => {
  const { failed, cutShort } = await suiteTrials('undo');
  assert.deepEqual(failed, []);
  assert.ok(cutShort, 'no trial cut the batch short: the trials tested nothing');
});
