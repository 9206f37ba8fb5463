// A release build ignores the engine's debugging switches: no DevTools endpoint, page shown.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { agentReleaseBinary, freePort, listeningPorts, startAgent, waitFor } from '../lib/index.mjs';

const PAGE_LOADED = '[Shell] page loaded';

// Each way the engine would take a debugging port from outside.
const SWITCH_CASES = [
  ['QTWEBENGINE_REMOTE_DEBUGGING', (port) => ({ env: { QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}` } })],
  ['QTWEBENGINE_REMOTE_DEBUGGING with a bare port', (port) => ({ env: { QTWEBENGINE_REMOTE_DEBUGGING: `${port}` } })],
  ['--remote-debugging-port in QTWEBENGINE_CHROMIUM_FLAGS', (port) => ({ env: { QTWEBENGINE_CHROMIUM_FLAGS: `--disable-gpu --remote-debugging-port=${port}` } })],
  // The engine unquotes its flag variable before it reads a switch.
  ['a quoted --remote-debugging-port in QTWEBENGINE_CHROMIUM_FLAGS', (port) => ({ env: { QTWEBENGINE_CHROMIUM_FLAGS: `"--remote-debugging-port=${port}"` } })],
  ['--remote-debug""ging-port in QTWEBENGINE_CHROMIUM_FLAGS', (port) => ({ env: { QTWEBENGINE_CHROMIUM_FLAGS: `--disable-gpu --remote-debug""ging-port=${port}` } })],
  ['--remote-debugging-port on the command line', (port) => ({ args: [`--remote-debugging-port=${port}`] })],
  ['--remote-debugging-port after --webEngineArgs', (port) => ({ args: ['--webEngineArgs', `-remote-debugging-port=${port}`] })],
];

describe('release build with debugging switches', { timeout: 600_000 }, () => {
  for (const [name, launch] of SWITCH_CASES) {
    it(`opens no port: ${name}`, { timeout: 120_000 }, async () => {
      const port = await freePort();
      const { env = {}, args = [] } = launch(port);
      // startAgent always sets QTWEBENGINE_REMOTE_DEBUGGING for the test build; here the case decides.
      const agent = await startAgent({
        binary: agentReleaseBinary(),
        env: { QTWEBENGINE_REMOTE_DEBUGGING: '', ...env },
        args,
        connect: false,
      });
      try {
        await agent.waitForOutput(PAGE_LOADED, 90_000);
        assert.deepEqual(listeningPorts(agent.pid), [], agent.output);
        await assert.rejects(fetch(`http://127.0.0.1:${port}/json/version`), 'the debugging port answers');
        assert.doesNotMatch(agent.output, /DevTools listening|Remote debugging server started/);
      } finally {
        await agent.stop();
      }
    });
  }

  it('the test build opens a port given in quotes (control: the engine unquotes its flags)', { timeout: 120_000 }, async () => {
    const port = await freePort();
    const agent = await startAgent({
      env: { QTWEBENGINE_REMOTE_DEBUGGING: '', QTWEBENGINE_CHROMIUM_FLAGS: `--remote-debug""ging-port=${port}` },
      connect: false,
    });
    try {
      await waitFor(() => listeningPorts(agent.pid).includes(port), { timeout: 90_000, what: `the quoted port ${port}` });
    } finally {
      await agent.stop();
    }
  });

  it('the test build does open the port it is given (control)', { timeout: 120_000 }, async () => {
    const agent = await startAgent();
    try {
      assert.ok(listeningPorts(agent.pid).includes(agent.port), `listening: ${listeningPorts(agent.pid)}`);
    } finally {
      await agent.stop();
    }
  });
});
