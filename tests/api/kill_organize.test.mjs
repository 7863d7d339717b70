// Killed in the middle of an organize apply job, started again: no file lost,
// doubled for good or cut short under its own name, and Undo puts everything
// back and still reaches the batch before. Seeded trials (kill_trials.mjs); a
// failure names its seed, re-run it with
//   scripts/kill-trials --mover organize --trials 1 --seed SEED
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { suiteTrials } from './kill_trials.mjs';
import { WINE } from './helpers.mjs';

// Under Wine there is no second file system to copy to and no kill of the
// program alone.
test('killed in the middle: organize', { skip: WINE && 'not under Wine' }, async () => {
  const { failed, cutShort } = await suiteTrials('organize');
  assert.deepEqual(failed, []);
  assert.ok(cutShort, 'no trial cut the batch short: the trials tested nothing');
});
