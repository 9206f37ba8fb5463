// The native calls the real UI makes from start to clock-out (restore, active-session check,
// clock-in, activity ticks, the session's screenshot, clock-out, each record through the outbox),
// recorded on the Linux agent.
// The Windows shell's stand-in runtime suite replays the same file (cases/agent_flow.json)
// through the Windows host under wine. MARIVANE_E2E_RECORD_FLOW=1 rewrites the file; otherwise
// the run checks that the UI still uses the commands the file holds.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, describe, it } from 'node:test';
import { startAgent, startBackend, waitFor } from '../lib/index.mjs';

const FLOW_FILE = new URL('../cases/agent_flow.json', import.meta.url);
const EMPLOYEE = { email: 'employee@example.test', password: 'employee-pass' };
// The token is the backend's and changes each run: the file keeps a stand-in value.
const RECORDED_TOKEN = 'recorded-session-token';
const CAPTURE = { either: [{ ok: true, png: true }, { ok: false, error_prefix: 'Failed to create capturer: ' }] };
// What each reply must look like on any host (values that depend on the desktop are shapes).
const EXPECTED = {
  get_auth_token: { ok: true },
  set_auth_token: { ok: true, value: null },
  clear_auth_token: { ok: true, value: null },
  get_and_reset_input_counts: { ok: true, keys: ['mouse_moves', 'key_presses'] },
  get_active_window_info: { ok: true, keys: ['app_name', 'window_title', 'process_path', 'browser_url'] },
  capture_screenshot: CAPTURE,
  capture_live_frame: CAPTURE,
  'plugin:app|version': { ok: true, value: '0.1.2' },
  // The outbox: every record is committed before it is sent; the session's screenshot is captured
  // into it by the host. Ids and stored texts depend on the store's history: shapes only.
  outbox_add: { ok: true, keys: ['id'] },
  outbox_add_screenshot: { either: [{ ok: true, keys: ['id', 'size'] }, { ok: false, error_prefix: 'Failed to create capturer: ' }] },
  outbox_list: { ok: true },
  outbox_screenshot_bytes: { any: true },
  outbox_delivered: { ok: true, value: null },
  outbox_bind_session: { ok: true, value: null },
  outbox_summary: { ok: true, keys: ['waiting', 'set_aside', 'screenshot_bytes'] },
  local_state_get: { ok: true },
  local_state_set: { ok: true, value: null },
};

describe('the UI\'s native calls from start to clock-out', { timeout: 600_000 }, () => {
  let backend;
  let agent;
  before(async () => {
    backend = await startBackend();
    agent = await startAgent({ proxy: backend.proxyUrl });
  });
  after(async () => {
    await agent?.stop();
    await backend?.stop();
  });

  it('uses the commands of the recorded flow', { timeout: 300_000 }, async () => {
    const { page } = agent;
    const button = (label) =>
      waitFor(async () => {
        for (const handle of await page.$$('button')) {
          if ((await handle.evaluate((el) => el.textContent.trim())) === label) return handle;
        }
        return null;
      }, { timeout: 30_000, what: `a button "${label}"` });
    const requests = (path) => backend.server.requests({ method: 'POST', path });

    await page.waitForSelector('.login-card', { timeout: 60_000 });
    await page.type('input[type=email]', EMPLOYEE.email);
    await page.type('input[type=password]', EMPLOYEE.password);
    await (await button('Login')).click();
    await page.waitForSelector('.timer-panel', { timeout: 30_000 });

    // From here on every call is recorded: a reload restores the sign-in from the store.
    const recorder = await agent.recordCalls();
    try {
      await page.reload();
      await page.waitForSelector('.timer-panel', { timeout: 30_000 });
      await (await button('Clock In')).click();
      await button('Clock Out');
      await waitFor(() => requests('/api/agent/clock-in').length === 1, { timeout: 30_000, what: 'the clock-in' });
      for (let tick = 1; tick <= 2; tick += 1) {
        const before = requests('/api/agent/activity').length;
        await page.click('.sync-btn');
        await waitFor(() => requests('/api/agent/activity').length > before, { timeout: 30_000, what: 'an activity tick' });
      }
      await waitFor(() => recorder.calls.some((c) => c.cmd === 'outbox_add_screenshot'), { timeout: 30_000, what: 'the screenshot' });
      await (await button('Clock Out')).click();
      await button('Clock In');
      await waitFor(() => requests('/api/agent/clock-out').length === 1, { timeout: 30_000, what: 'the clock-out' });
    } finally {
      await recorder.stop();
    }

    const flow = recorder.calls
      .filter((c) => EXPECTED[c.cmd])
      .map(({ cmd, args }) => [cmd, cmd === 'set_auth_token' ? { ...args, token: RECORDED_TOKEN } : args, EXPECTED[cmd]]);
    const used = [...new Set(flow.map(([cmd]) => cmd))].sort();
    for (const cmd of ['get_auth_token', 'get_and_reset_input_counts', 'get_active_window_info', 'outbox_add', 'outbox_add_screenshot', 'outbox_delivered']) {
      assert.ok(used.includes(cmd), `the flow calls ${cmd}: ${used}`);
    }
    if (process.env.MARIVANE_E2E_RECORD_FLOW === '1') {
      fs.writeFileSync(FLOW_FILE, `[\n${flow.map((row) => JSON.stringify(row)).join(',\n')}\n]\n`);
    } else {
      const recorded = JSON.parse(fs.readFileSync(FLOW_FILE, 'utf8'));
      assert.deepEqual(used, [...new Set(recorded.map(([cmd]) => cmd))].sort(), 'the UI uses other commands than the recorded flow');
    }
  });
});
