import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { tempDir } from './harness.mjs';

const SERVER = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'server.mjs');

// Starts the server as a child and resolves with it once it prints its address.
function launch(args) {
  const child = spawn(process.execPath, [SERVER, ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  let err = '';
  const ready = new Promise((resolve, reject) => {
    child.stdout.on('data', (d) => {
      out += d;
      const m = /^listening: (http:\/\/127\.0\.0\.1:\d+)$/m.exec(out);
      if (m) resolve({ url: m[1], out });
    });
    child.stderr.on('data', (d) => (err += d));
    child.once('exit', (code) => reject(Object.assign(new Error(`exited ${code}: ${err}`), { code, err })));
  });
  const stop = () =>
    new Promise((resolve) => {
      if (child.exitCode != null) return resolve(child.exitCode);
      child.once('exit', (code) => resolve(code));
      child.kill('SIGTERM');
    });
  return { child, ready, stop };
}

test('started with --port 0 it seeds the accounts, prints its address and serves the supervisor page', async () => {
  const dir = tempDir();
  const first = launch(['--port', '0', '--data', dir]);
  try {
    const { url, out } = await first.ready;
    assert.match(out, /^employee: employee@example\.test password: employee-pass$/m);
    assert.match(out, /^supervisor: supervisor@example\.test password: supervisor-pass$/m);
    assert.ok(new URL(url).hostname === '127.0.0.1');
    const page = await fetch(`${url}/`);
    assert.equal(page.status, 200);
    assert.match(page.headers.get('content-type'), /^text\/html/);
    assert.match(await page.text(), /<script src="\/supervisor\.js"/);
    for (const asset of ['/supervisor.js', '/style.css', '/socket.io/socket.io.min.js', '/signup']) {
      assert.equal((await fetch(url + asset)).status, 200, asset);
    }
    assert.equal(await first.stop(), 0);

    // A second start keeps the data and seeds nothing; --reset starts afresh.
    const again = launch(['--port', '0', '--data', dir]);
    const second = await again.ready;
    assert.doesNotMatch(second.out, /password:/);
    // Each start makes its own dev secret, printed before the address; only it opens the dev routes.
    const secrets = [out, second.out].map((text) => /^dev-secret: ([A-Za-z0-9_-]{43})\nlistening: /m.exec(text)?.[1]);
    assert.ok(secrets[0] && secrets[1] && secrets[0] !== secrets[1], `${out}\n${second.out}`);
    const info = (secret) => fetch(`${second.url}/__dev/info`, { headers: secret ? { 'X-Dev-Secret': secret } : {} });
    assert.equal((await info(secrets[1])).status, 200);
    for (const secret of [null, secrets[0]]) assert.equal((await info(secret)).status, 401);
    await again.stop();
    const reset = launch(['--port', '0', '--data', dir, '--reset']);
    assert.match((await reset.ready).out, /employee: employee@example\.test/);
    await reset.stop();
  } finally {
    await first.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('--seed-file adds accounts with known passwords', async () => {
  const dir = tempDir();
  const seed = path.join(dir, 'seed.json');
  fs.writeFileSync(seed, JSON.stringify({ accounts: [{ email: 'e2e@example.test', password: 'e2e-pass', fullName: 'E2E', role: 'EMPLOYEE' }] }));
  const data = path.join(dir, 'data');
  const srv = launch(['--port', '0', '--data', data, '--seed-file', seed]);
  try {
    const { url, out } = await srv.ready;
    assert.match(out, /^employee: e2e@example\.test password: e2e-pass$/m);
    const res = await fetch(`${url}/api/agent/auth/login`, {
      method: 'POST', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ email: 'e2e@example.test', password: 'e2e-pass', deviceLabel: 'Desktop Agent' }),
    });
    assert.equal(res.status, 200);
  } finally {
    await srv.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('bad command lines and foreign data folders are refused', async () => {
  const foreign = tempDir();
  fs.writeFileSync(path.join(foreign, 'notes.txt'), 'keep me');
  const cases = [
    [['--port', 'eighty'], /--port needs a port number/],
    [['--verbose'], /unknown option --verbose/],
    [['--port', '0', '--data', foreign, '--reset'], /refusing to reset/],
  ];
  for (const [args, message] of cases) {
    const run = launch(args);
    await assert.rejects(run.ready, (e) => message.test(e.err));
  }
  assert.equal(fs.readFileSync(path.join(foreign, 'notes.txt'), 'utf8'), 'keep me');
  fs.rmSync(foreign, { recursive: true, force: true });
});
