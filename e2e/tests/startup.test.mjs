// Start-up failures, and the agent's page reaching a backend started by the harness.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { describe, it } from 'node:test';
import { agentReleaseBinary, startAgent, startBackend, withTimeout } from '../lib/index.mjs';

describe('start-up', { timeout: 300_000 }, () => {
  it('ends with status 101 and says why when the window cannot be created', { timeout: 120_000 }, async () => {
    const env = { ...process.env };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    delete env.QT_QPA_PLATFORM;
    const child = spawn(agentReleaseBinary(), [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    child.stderr.setEncoding('utf8').on('data', (d) => (stderr += d));
    const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
    try {
      assert.deepEqual(await withTimeout(exited, 60_000, 'the agent to exit'), { code: 101, signal: null });
    } finally {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
    }
    assert.match(stderr, /^running the application failed: .+ at \S+:\d+$/m);
  });

  it('reaches the harness backend over HTTP and WebSocket through its proxy', { timeout: 120_000 }, async () => {
    const backend = await startBackend();
    let agent;
    try {
      backend.server.setGeo({ body: { city: 'Proxyville' } });
      agent = await startAgent({ proxy: backend.proxyUrl });
      // Any address the bundle was built with lands on this backend.
      const seen = await agent.page.evaluate(async () => {
        const geo = await (await fetch('http://127.0.0.1:47800/json/')).json();
        const socket = await new Promise((resolve) => {
          const ws = new WebSocket('ws://127.0.0.1:47800/socket.io/?EIO=4&transport=websocket');
          ws.onmessage = (e) => {
            resolve(String(e.data)[0]);
            ws.close();
          };
          ws.onerror = () => resolve('error');
        });
        return { city: geo.city, socket };
      });
      assert.deepEqual(seen, { city: 'Proxyville', socket: '0' });
    } finally {
      await agent?.stop();
      await backend.stop();
    }
  });
});
