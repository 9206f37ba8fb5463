import { describe, expect, it } from 'vitest';
import { lastSentLine, locationLine } from '../agent/diagnostic_lines';
import { attachFallbackCounters } from '../agent/fallback_input';
import {
  HTTP_STATUS_ERROR_PREFIX,
  LOG_ACTIVE_WINDOW_FAILED,
  LOG_ACTIVITY_SENT,
  LOG_INPUT_COUNTERS_FAILED,
  LOG_SYNC_ERROR,
  LOG_USAGE_SYNC_FAILED,
  STATUS_CLOCK_IN_PENDING,
  STATUS_SYNC_FAILED,
} from '../agent/texts';
import { type Agent, makeAgent } from './support/agent_harness';
import { answer, statusTable } from './support/answers';
import { json, networkError } from './support/fake_backend';
import { flushAsync } from './support/fake_clock';

async function clockedIn(): Promise<Agent> {
  const agent = makeAgent();
  agent.host.token = 'tok-1';
  await agent.controller.restoreSession();
  await flushAsync();
  await agent.controller.toggleClock();
  return agent;
}

const lastBody = (agent: Agent, path: string) => agent.backend.to('POST', path).at(-1)?.body as Record<string, unknown>;

describe('syncActivity', () => {
  it('sends one activity and one usage record every 10 s while clocked in', async () => {
    const agent = await clockedIn();
    agent.host.counts = { mouse_moves: 12, key_presses: 5 };
    agent.host.window = {
      app_name: 'Chromium',
      window_title: 'Pull requests - Chromium',
      process_path: '/usr/lib/chromium/chromium',
      browser_url: 'https://github.com/org/repo/pulls',
    };
    await agent.clock.advance(10_000);
    const at = new Date(agent.clock.now()).toISOString();

    expect(agent.backend.to('POST', '/api/agent/activity')[0]).toMatchObject({
      headers: { authorization: 'Bearer tok-1', 'content-type': 'application/json' },
      body: { sessionId: 'srv-1', mouseMoves: 12, keyPresses: 5, capturedAt: at },
    });
    expect(lastBody(agent, '/api/agent/usage')).toEqual({
      sessionId: 'srv-1',
      appName: 'Chromium',
      windowTitle: 'Pull requests - Chromium',
      domain: 'github.com',
      url: 'https://github.com/org/repo/pulls',
      durationSeconds: 10,
      idleSeconds: 0,
      isIdle: false,
      capturedAt: at,
    });
    expect(agent.logger.lines).toContainEqual({ level: 'info', text: LOG_ACTIVITY_SENT, detail: expect.objectContaining({ success: true }) });
    expect(agent.state.lastSentMouseMoves.value).toBe(12);

    await agent.clock.advance(20_000);
    expect(agent.backend.to('POST', '/api/agent/activity')).toHaveLength(3);
    expect(agent.backend.to('POST', '/api/agent/usage')).toHaveLength(3);
  });

  it.each([
    [{ mouse_moves: 0, key_presses: 0 }, true, 10],
    [{ mouse_moves: 0, key_presses: 1 }, false, 0],
    [{ mouse_moves: 'many', key_presses: null }, true, 10],
  ])('counts %j give isIdle %s and idleSeconds %i', async (counts, isIdle, idleSeconds) => {
    const agent = await clockedIn();
    agent.host.counts = counts as never;
    await agent.controller.syncActivity();
    expect(lastBody(agent, '/api/agent/usage')).toMatchObject({ isIdle, idleSeconds, durationSeconds: 10 });
  });

  it('leaves out an empty title, a missing domain and URL, and names an unnamed app "Unknown"', async () => {
    const agent = await clockedIn();
    agent.host.window = { app_name: '', window_title: '', process_path: '', browser_url: null };
    await agent.controller.syncActivity();
    expect(Object.keys(lastBody(agent, '/api/agent/usage'))).toEqual([
      'sessionId', 'appName', 'durationSeconds', 'idleSeconds', 'isIdle', 'capturedAt',
    ]);
    expect(lastBody(agent, '/api/agent/usage').appName).toBe('Unknown');
  });

  it('sends the in-window counts when the global counter fails', async () => {
    const agent = await clockedIn();
    const page = new EventTarget();
    attachFallbackCounters(page, agent.state);
    page.dispatchEvent(new Event('mousemove'));
    page.dispatchEvent(new Event('mousemove'));
    page.dispatchEvent(new Event('keydown'));
    agent.host.fail('get_and_reset_input_counts', 'input tracker stopped');

    await agent.controller.syncActivity();
    expect(lastBody(agent, '/api/agent/activity')).toMatchObject({ mouseMoves: 2, keyPresses: 1 });
    expect(agent.state.counterSource.value).toBe('fallback');
    expect(lastSentLine(agent.state.lastSentMouseMoves.value, agent.state.lastSentKeyPresses.value, agent.state.counterSource.value)).toBe(
      'Last sent: mouse 2 | keys 1 | source fallback',
    );
    expect(agent.logger.texts('error')).toEqual([LOG_INPUT_COUNTERS_FAILED]);
    expect([agent.state.fallbackMouseMoves.value, agent.state.fallbackKeyPresses.value]).toEqual([0, 0]);
  });

  it('counts in-window input only while clocked in', async () => {
    const agent = makeAgent();
    const page = new EventTarget();
    attachFallbackCounters(page, agent.state);
    page.dispatchEvent(new Event('keydown'));
    expect(agent.state.fallbackKeyPresses.value).toBe(0);
  });

  it('uses the last window read when the host cannot read the window in front', async () => {
    const agent = await clockedIn();
    agent.host.window = { app_name: 'Figma', window_title: 'Design – figma.com', process_path: '', browser_url: null };
    await agent.controller.syncActivity();
    agent.host.fail('get_active_window_info');
    await agent.controller.syncActivity();
    expect(lastBody(agent, '/api/agent/usage')).toMatchObject({ appName: 'Figma', domain: 'figma.com' });
    expect(agent.logger.texts('error')).toEqual([LOG_ACTIVE_WINDOW_FAILED]);
  });

  it('sets the last-sync label, clears the status line and refreshes analytics', async () => {
    const agent = makeAgent();
    agent.host.token = 'tok-1';
    await agent.controller.restoreSession();
    agent.backend.on('POST /api/agent/clock-in', () => json(500, {}));
    await agent.controller.toggleClock();
    expect(agent.state.syncMessage.value).toBe(STATUS_CLOCK_IN_PENDING);
    expect(agent.state.lastSyncLabel.value).toBe('Never');
    const refreshes = agent.backend.to('GET', '/api/web/dashboard/analytics').length;

    await agent.controller.syncActivity();
    expect(agent.state.lastSyncLabel.value).toMatch(/^Today at \d{2}:\d{2}/);
    expect(agent.state.syncMessage.value).toBeNull();
    expect(agent.backend.to('GET', '/api/web/dashboard/analytics')).toHaveLength(refreshes + 1);
  });

  it.each([
    ['the exchange fails', networkError],
    ['the answer is not JSON', () => new Response('<html/>', { status: 502 })],
  ])('reports a failed sync when %s and sends no usage record for it', async (_name, answer) => {
    const agent = await clockedIn();
    agent.backend.on('POST /api/agent/activity', answer);
    await agent.controller.syncActivity();
    expect(agent.state.syncMessage.value).toBe(STATUS_SYNC_FAILED);
    expect(agent.backend.to('POST', '/api/agent/usage')).toEqual([]);
    expect(agent.logger.texts('error')).toEqual([LOG_SYNC_ERROR]);
    expect(agent.state.lastSyncLabel.value).toBe('Never');
    expect(agent.state.isClockedIn.value).toBe(true);
  });

  // A refused or failed answer means the backend kept nothing, whatever its body.
  it.each([...statusTable([401, 403, 500, 503]), [200, 'html'], [200, 'empty']] as const)(
    'treats an activity answer %i with a %s body as a failed sync',
    async (status, kind) => {
      const agent = await clockedIn();
      agent.backend.on('POST /api/agent/activity', () => answer(status, kind, { id: 'a' }));
      const refreshes = agent.backend.to('GET', '/api/web/dashboard/analytics').length;
      await agent.controller.syncActivity();
      expect(agent.logger.texts('error')).toEqual([LOG_SYNC_ERROR]);
      expect(agent.logger.texts()).not.toContain(LOG_ACTIVITY_SENT);
      // The log line names the status when the status was the failure.
      if (status !== 200) expect(agent.logger.lines.find((l) => l.text === LOG_SYNC_ERROR)?.detail).toMatchObject({ status, message: `${HTTP_STATUS_ERROR_PREFIX}${status}` });
      expect(agent.state.syncMessage.value).toBe(STATUS_SYNC_FAILED);
      expect(agent.backend.to('POST', '/api/agent/usage')).toEqual([]);
      expect(agent.state.lastSyncLabel.value).toBe('Never');
      expect(agent.backend.to('GET', '/api/web/dashboard/analytics')).toHaveLength(refreshes);
    },
  );

  it('completes normally when only the usage exchange fails', async () => {
    const agent = await clockedIn();
    agent.backend.on('POST /api/agent/usage', networkError);
    await agent.controller.syncActivity();
    expect(agent.logger.texts('error')).toEqual([LOG_USAGE_SYNC_FAILED]);
    expect(agent.state.syncMessage.value).toBeNull();
    expect(agent.state.lastSyncLabel.value).not.toBe('Never');
  });

  it('does nothing while clocked out or signed out', async () => {
    const agent = makeAgent();
    await agent.controller.syncActivity();
    expect(agent.host.calls).toEqual([]);
    expect(agent.backend.requests).toEqual([]);
  });
});

// Input made while clocked out belongs to no session.
describe('input counted before clock-in', () => {
  it('is read and discarded from the global counter at clock-in', async () => {
    const agent = makeAgent();
    agent.host.token = 'tok-1';
    await agent.controller.restoreSession();
    await flushAsync();
    agent.host.counts = { mouse_moves: 900, key_presses: 300 }; // an hour of work while clocked out
    await agent.controller.toggleClock();
    await flushAsync();
    agent.host.counts.mouse_moves += 7;
    agent.host.counts.key_presses += 3;
    await agent.clock.advance(10_000);
    expect(lastBody(agent, '/api/agent/activity')).toMatchObject({ mouseMoves: 7, keyPresses: 3 });
  });

  it('empties the in-window counters at clock-in', async () => {
    const agent = await clockedIn();
    agent.host.fail('get_and_reset_input_counts', 'input tracker stopped');
    const page = new EventTarget();
    attachFallbackCounters(page, agent.state);
    page.dispatchEvent(new Event('mousemove'));
    page.dispatchEvent(new Event('keydown'));
    // Signed out without a final sync: the window's counts of that session are left over.
    await agent.controller.signOut();
    agent.host.token = 'tok-1';
    await agent.controller.restoreSession();
    await flushAsync();
    await agent.controller.toggleClock();
    await flushAsync();
    page.dispatchEvent(new Event('mousemove'));
    await agent.clock.advance(10_000);
    expect(lastBody(agent, '/api/agent/activity')).toMatchObject({ mouseMoves: 1, keyPresses: 0 });
  });
});

describe('diagnostic lines', () => {
  it.each([
    [{ lat: 48.856613, lng: 2.352222, source: 'gps' }, 'Loc: GPS | 48.8566, 2.3522'],
    [{ lat: -33.9, lng: 18.4, source: 'ip' }, 'Loc: IP | -33.9000, 18.4000'],
    [{}, 'Loc: N/A | N/A, N/A'],
  ])('location %j reads %s', (location, expected) => {
    expect(locationLine(location)).toBe(expected);
  });
});
