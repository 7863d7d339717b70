#!/usr/bin/env node
// Load on the server from a local process without the token, while a scan
// runs: thousands of idle connections and a flood of large unauthenticated
// bodies. Measures how fast /api/scan/status still answers, and the memory,
// threads and descriptors of halvo. Run by hand, not in CI:
//
//   bench/load [--bin build/halvo] [--seconds 60] [--idle 3000] [--flooders 16]
//              [--body-mb 250] [--scan /usr] [--quiet-seconds 10]
//
// The attackers run in a child process of their own, so the poller measures
// the server and not a busy event loop.
import { spawn, fork } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const self = fileURLToPath(import.meta.url);
const args = Object.fromEntries(process.argv.slice(2).reduce((acc, a, i, all) => {
  if (a.startsWith('--')) acc.push([a.slice(2), all[i + 1] && !all[i + 1].startsWith('--') ? all[i + 1] : 'true']);
  return acc;
}, []));
const opt = {
  bin: path.resolve(args.bin || path.join(path.dirname(self), '../build/halvo')),
  seconds: Number(args.seconds || 60),
  idle: Number(args.idle || 3000),
  flooders: Number(args.flooders || 16),
  bodyMb: Number(args['body-mb'] || 250),
  scan: args.scan || '/usr',
  quiet: Number(args['quiet-seconds'] || 10),
};
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// ---- the attacker (child process) ---------------------------------------------

async function attack(port, { idle, flooders, bodyMb }) {
  const stats = { idleOpened: 0, idleClosedByServer: 0, floods: 0, refused: 0, bytesSent: 0 };
  let stop = false;
  process.on('message', (m) => { if (m === 'stop') stop = true; });
  const idleOne = (i) => {
    if (stop) return;
    const s = net.connect(port, '127.0.0.1', () => {
      stats.idleOpened++;
      // Half send nothing, half stall in the middle of a header.
      if (i % 2) s.write(`GET / HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nX-Slow: `);
    });
    s.on('error', () => {});
    s.on('close', () => { stats.idleClosedByServer++; setTimeout(() => idleOne(i), 100); });
  };
  for (let i = 0; i < idle; i++) {
    idleOne(i);
    if (i % 200 === 199) await sleep(10);
  }
  const chunk = Buffer.alloc(1 << 20, 0x61);
  const flood = () => {
    if (stop) return;
    stats.floods++;
    const s = net.connect(port, '127.0.0.1');
    let reply = '';
    let left = bodyMb * (1 << 20);
    const pump = () => {
      while (left > 0 && !s.destroyed) {
        left -= chunk.length;
        stats.bytesSent += chunk.length;
        if (!s.write(chunk)) return s.once('drain', pump);
      }
    };
    s.on('connect', () => {
      s.write(`POST /api/recycle HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nContent-Type: application/json\r\nContent-Length: ${left}\r\n\r\n`);
      pump();
    });
    s.on('data', (d) => { reply += d; if (reply.startsWith('HTTP/1.1 403')) stats.refused++; });
    s.on('error', () => {});
    s.on('close', () => setTimeout(flood, 10));
  };
  for (let i = 0; i < flooders; i++) flood();
  while (!stop) {
    process.send(stats);
    await sleep(1000);
  }
  process.send(stats);
  process.exit(0);
}

// ---- the measurement -------------------------------------------------------

function post(port, route, body = '{}') {
  return new Promise((resolve) => {
    const t0 = process.hrtime.bigint();
    const req = http.request({ host: '127.0.0.1', port, method: 'POST', path: route, agent: false,
      headers: { 'X-Halvo-Token': 'test', 'Content-Type': 'application/json' }, timeout: 30000 }, (res) => {
      let text = '';
      res.on('data', (d) => { text += d; });
      res.on('end', () => resolve({ ok: res.statusCode === 200, ms: Number(process.hrtime.bigint() - t0) / 1e6, text }));
    });
    req.on('timeout', () => req.destroy(new Error('timeout')));
    req.on('error', (e) => resolve({ ok: false, ms: Number(process.hrtime.bigint() - t0) / 1e6, error: e.code || e.message }));
    req.end(body);
  });
}

function status(pid) {
  try {
    const s = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
    const num = (k) => Number(s.match(new RegExp(`^${k}:\\s+(\\d+)`, 'm'))[1]);
    return { rssMb: num('VmRSS') / 1024, threads: num('Threads'), fds: fs.readdirSync(`/proc/${pid}/fd`).length };
  } catch {
    return null;
  }
}

const pct = (xs, p) => {
  if (!xs.length) return NaN;
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))];
};

async function phase(name, port, pid, seconds, scanDir) {
  const lat = [], errors = {}, samples = [];
  let scans = 0, lastPhase = '';
  const end = Date.now() + seconds * 1000;
  let nextSample = 0;
  while (Date.now() < end) {
    const r = await post(port, '/api/scan/status');
    if (r.ok) {
      lat.push(r.ms);
      lastPhase = JSON.parse(r.text).phase;
      // Keep a scan running for the whole phase.
      if (['done', 'cancelled', 'none'].includes(lastPhase)) {
        const s = await post(port, '/api/scan/start', JSON.stringify({ path: scanDir, look: false }));
        if (s.ok) scans++;
      }
    } else {
      errors[r.error || 'status'] = (errors[r.error || 'status'] || 0) + 1;
    }
    if (Date.now() >= nextSample) {
      const st = status(pid);
      if (st) samples.push(st);
      nextSample = Date.now() + 500;
    }
    await sleep(300);
  }
  const max = (k) => Math.max(...samples.map((s) => s[k]));
  return {
    name, polls: lat.length, errors, scansStarted: scans, lastPhase,
    p50: pct(lat, 50), p95: pct(lat, 95), p99: pct(lat, 99), max: Math.max(...lat),
    rssMaxMb: max('rssMb'), threadsMax: max('threads'), fdsMax: max('fds'),
  };
}

async function measure() {
  const root = fs.mkdtempSync('/tmp/halvo-load-');
  const env = { ...process.env, HALVO_TEST: '1', HOME: path.join(root, 'home'), LOCALAPPDATA: path.join(root, 'appdata') };
  fs.mkdirSync(env.HOME, { recursive: true });
  const halvo = spawn(opt.bin, [], { env, stdio: 'ignore' });
  let exited = null;
  halvo.on('exit', (code, signal) => { exited = { code, signal }; });
  const logPath = path.join(env.LOCALAPPDATA, 'Halvo', 'halvo.log');
  let port = 0;
  for (let i = 0; i < 200 && !port; i++) {
    await sleep(50);
    const m = fs.existsSync(logPath) && fs.readFileSync(logPath, 'utf8').match(/Halvo started at http:\/\/127\.0\.0\.1:(\d+)\//);
    if (m) port = Number(m[1]);
  }
  if (!port) throw new Error('halvo did not start');
  console.log(`halvo pid ${halvo.pid} on port ${port}; scanning ${opt.scan}; options ${JSON.stringify(opt)}`);

  const quiet = await phase('quiet', port, halvo.pid, opt.quiet, opt.scan);
  const attacker = fork(self, ['--role', 'attacker', '--port', String(port), '--idle', String(opt.idle),
    '--flooders', String(opt.flooders), '--body-mb', String(opt.bodyMb)], { stdio: 'inherit' });
  let attackStats = {};
  attacker.on('message', (m) => { attackStats = m; });
  await sleep(2000);  // let the idle connections pile up first
  const loaded = await phase('under load', port, halvo.pid, opt.seconds, opt.scan);
  attacker.send('stop');
  await new Promise((r) => attacker.on('exit', r));
  await sleep(3000);
  const after = status(halvo.pid);
  const ping = await post(port, '/api/ping');

  const rows = [quiet, loaded].map((p) => `| ${p.name} | ${p.polls} | ${JSON.stringify(p.errors)} | ${p.p50.toFixed(1)} | ${p.p95.toFixed(1)} | ${p.p99.toFixed(1)} | ${p.max.toFixed(1)} | ${p.rssMaxMb.toFixed(1)} | ${p.threadsMax} | ${p.fdsMax} | ${p.scansStarted} |`);
  console.log('\n| phase | status polls | failed | p50 ms | p95 ms | p99 ms | max ms | RSS max MB | threads max | fds max | scans started |');
  console.log('|---|---|---|---|---|---|---|---|---|---|---|');
  console.log(rows.join('\n'));
  console.log(`\nattacker: ${JSON.stringify(attackStats)}`);
  console.log(`after the load: alive ${exited === null}, ping ${ping.ok ? 'ok' : 'FAILED'}, ${JSON.stringify(after)}`);
  const log = fs.readFileSync(logPath, 'utf8').split('\n').filter((l) => l.includes('http:'));
  console.log(`log lines from the server: ${log.length}${log.length ? '\n  ' + log.slice(0, 5).join('\n  ') : ''}`);
  halvo.kill('SIGKILL');
  fs.rmSync(root, { recursive: true, force: true });
  process.exit(exited === null && ping.ok ? 0 : 1);
}

if (args.role === 'attacker') await attack(Number(args.port), opt);
else await measure();
