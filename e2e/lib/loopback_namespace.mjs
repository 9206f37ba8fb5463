// WebRTC gathers candidates on every interface, so live-view runs go inside a network namespace
// that has only loopback: a test file starts itself again under `unshare -n`, and the outer test
// reports the one measurement line the inner run printed. The X server and the D-Bus session are
// reached through their socket files, which the namespace does not hide.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { describe, it } from 'node:test';

const INSIDE_VARIABLE = 'MARIVANE_E2E_LOOPBACK_NETNS';

/** True in the run that the namespace holds. */
export const insideLoopbackNamespace = process.env[INSIDE_VARIABLE] === '1';

/** Why no loopback-only namespace can be made here, or null (always null inside one). */
export function missingLoopbackNamespace() {
  if (insideLoopbackNamespace) return null;
  const probe = spawnSync('unshare', ['-n', 'sh', '-c', 'ip link set lo up'], { encoding: 'utf8' });
  if (probe.status !== 0) return `cannot make a loopback-only network namespace (unshare -n, ip): ${probe.stderr || probe.error}`;
  return null;
}

/**
 * Runs `file` again inside the namespace and checks that it ended 0 and printed exactly one line
 * starting with `resultPrefix`, which is echoed here.
 */
export async function runInLoopbackNamespace(file, resultPrefix) {
  const env = { ...process.env, [INSIDE_VARIABLE]: '1' };
  // The inner run is a plain node process, not a child of this test runner.
  delete env.NODE_TEST_CONTEXT;
  const child = spawn('unshare', ['-n', 'sh', '-c', 'ip link set lo up && exec "$0" "$1"', process.execPath, file], {
    env,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  child.stdout.setEncoding('utf8').on('data', (c) => (output += c));
  child.stderr.setEncoding('utf8').on('data', (c) => (output += c));
  const code = await new Promise((resolve) => child.once('exit', (c, signal) => resolve(c ?? signal)));
  const measured = output.split('\n').filter((l) => l.startsWith(resultPrefix));
  for (const line of measured) console.log(line);
  assert.equal(code, 0, `the run inside the network namespace failed:\n${output}`);
  assert.equal(measured.length, 1, `no measurement reported:\n${output}`);
}

/**
 * A test file's two lives: outside the namespace one test (`suite` / `test`, skipped with the
 * reason `missing`) runs `file` again inside it; inside, `scenario()` declares the real tests.
 */
export function testInLoopbackNamespace({ file, resultPrefix, suite, test, timeout, missing, scenario }) {
  if (insideLoopbackNamespace) {
    scenario();
    return;
  }
  describe(suite, { skip: missing ?? false }, () => {
    it(test, { timeout }, async () => {
      await runInLoopbackNamespace(file, resultPrefix);
    });
  });
}
