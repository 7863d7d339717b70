// The command line: --version and --help print and end without serving or
// touching the data folder; anything else is refused with exit code 2.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { BIN, WINE, fromHalvo, tempDir, toHalvo } from './helpers.mjs';

// Runs the binary with arguments to its end, in a fresh HOME and LOCALAPPDATA.
function runWith(args) {
  const root = tempDir();
  const appData = path.join(root, 'appdata');
  const env = { ...process.env, HOME: path.join(root, 'home'), LOCALAPPDATA: appData };
  delete env.HALVO_TEST;
  if (WINE) {
    env.USERPROFILE = toHalvo(env.HOME);
    env.LOCALAPPDATA = toHalvo(appData);
  }
  return new Promise((resolve, reject) => {
    const p = spawn(BIN, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    p.stdout.on('data', (d) => { out += d; });
    p.stderr.on('data', (d) => { err += d; });
    // A start that serves would never end by itself: that is a failure here.
    const timer = setTimeout(() => { p.kill('SIGKILL'); reject(new Error(`halvo ${args.join(' ')} did not end`)); }, 20000);
    p.on('close', (code) => {
      clearTimeout(timer);
      resolve({ code, out: fromHalvo(out), err: fromHalvo(err), dataDir: path.join(appData, 'Halvo'), root });
    });
  });
}

test('--version prints the version and the platform, and nothing is made on disk', async () => {
  const r = await runWith(['--version']);
  assert.equal(r.code, 0, r.err);
  assert.match(r.out, WINE ? /^Halvo \d+\.\d+\.\d+ \(windows x86-64\)\r?\n$/ : /^Halvo \d+\.\d+\.\d+ \(linux x86-64\)\n$/);
  assert.ok(!fs.existsSync(r.dataDir), 'no data folder made');
  fs.rmSync(r.root, { recursive: true, force: true });
});

test('--help names the address, the data folder and the variables', async () => {
  for (const flag of ['--help', '-h']) {
    const r = await runWith([flag]);
    assert.equal(r.code, 0, r.err);
    assert.ok(!r.err.includes('Halvo'), r.err);
    assert.match(r.out, /http:\/\/127\.0\.0\.1:51888\//);
    assert.ok(r.out.includes(`Data folder: ${r.dataDir}\n`), r.out);
    for (const v of ['LOCALAPPDATA', 'HALVO_TEST=1', 'HALVO_TEST_DRIVE', '--version']) assert.ok(r.out.includes(v), v);
    assert.ok(!fs.existsSync(r.dataDir), 'no data folder made');
    fs.rmSync(r.root, { recursive: true, force: true });
  }
});

test('an unknown option or a stray word is refused with a sentence and exit code 2', async () => {
  for (const args of [['--bogus'], ['/tmp'], ['--help', '--nope']]) {
    const r = await runWith(args);
    assert.equal(r.code, 2, args.join(' '));
    assert.equal(r.out, '');
    const bad = args.find((a) => a !== '--help');
    assert.ok(r.err.includes(`unknown option "${bad}"`), r.err);
    assert.match(r.err, /--help" lists the options\./);
    assert.ok(!fs.existsSync(r.dataDir), 'no data folder made');
    fs.rmSync(r.root, { recursive: true, force: true });
  }
});
