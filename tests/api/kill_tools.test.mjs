// Killed in the middle of a tools removal (to the Trash, and parked on a
// stick), started again: no file lost, doubled for good or cut short under its
// own name, and Undo puts everything back and still reaches the batch before.
// Seeded trials (kill_trials.mjs); a failure names its seed, re-run it with
//   scripts/kill-trials --mover tools --trials 1 --seed SEED
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { suiteTrials } from './kill_trials.mjs';
import { WINE } from './helpers.mjs';

// Under Wine there is no second file system to copy to and no kill of the
// program alone.
test('killed in the middle: tools', { skip: WINE && 'not under Wine' }, async () => {
  const { failed, cutShort } = await suiteTrials('tools');
  assert.deepEqual(failed, []);
  assert.ok(cutShort, 'no trial cut the batch short: the trials tested nothing');
});
