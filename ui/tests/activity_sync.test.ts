import { describe, expect, it } from 'vitest';
import { lastSentLine, locationLine } from '../agent/diagnostic_lines';
import { attachFallbackCounters } from '../agent/fallback_input';
import { LOG_ACTIVE_WINDOW_FAILED, LOG_INPUT_COUNTERS_FAILED, offlineWaitingStatus } from '../agent/texts';
import { type Agent, makeAgent } from './support/agent_harness';
import { networkError } from './support/fake_backend';
import { flushAsync } from './support/fake_clock';

async function clockedIn(): Promise<Agent> {
  const agent = makeAgent();
  agent.host.token = 'tok-1';
  await agent.controller.restoreSession();
  await flushAsync();
  await agent.controller.toggleClock();
  await flushAsync();
  return agent;
}

/** One sync from the button, and the delivery it starts. */
async function sync(agent: Agent): Promise<void> {
  await agent.controller.syncActivity();
  await flushAsync();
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
    expect(agent.state.lastSentMouseMoves.value).toBe(12);

    await agent.clock.advance(20_000);
    expect(agent.backend.to('POST', '/api/agent/activity')).toHaveLength(3);
    expect(agent.backend.to('POST', '/api/agent/usage')).toHaveLength(3);
  });

  // A minimised or covered window: the engine wakes the page once a second, later once a minute.
  it.each([1000, 60_000])('with wake-ups aligned to %i ms: one record per 10 s period, stamped with its end', async (alignment) => {
    const agent = await clockedIn();
    await flushAsync();
    const start = agent.clock.now();
    agent.clock.wakeUpAlignmentMs = alignment;
    await agent.clock.advance(600_000 + alignment);
    const stamps = (path: string) =>
      agent.backend.to('POST', path).map((r) => (Date.parse((r.body as { capturedAt: string }).capturedAt) - start) / 1000);
    const periods = Array.from({ length: 60 }, (_, i) => 10 * (i + 1));
    expect(stamps('/api/agent/activity').slice(0, 60)).toEqual(periods);
    expect(stamps('/api/agent/usage').slice(0, 60)).toEqual(periods);
    // The screenshot of the clock-in, then one per five minutes.
    expect(agent.backend.to('POST', '/api/agent/screenshots')).toHaveLength(3);
  });

  it.each([
    [{ mouse_moves: 0, key_presses: 0 }, true, 10],
    [{ mouse_moves: 0, key_presses: 1 }, false, 0],
    [{ mouse_moves: 'many', key_presses: null }, true, 10],
  ])('counts %j give isIdle %s and idleSeconds %i', async (counts, isIdle, idleSeconds) => {
    const agent = await clockedIn();
    agent.host.counts = counts as never;
    await sync(agent);
    expect(lastBody(agent, '/api/agent/usage')).toMatchObject({ isIdle, idleSeconds, durationSeconds: 10 });
  });

  it('leaves out an empty title, a missing domain and URL, and names an unnamed app "Unknown"', async () => {
    const agent = await clockedIn();
    agent.host.window = { app_name: '', window_title: '', process_path: '', browser_url: null };
    await sync(agent);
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

    await sync(agent);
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
    await sync(agent);
    agent.host.fail('get_active_window_info');
    await sync(agent);
    expect(lastBody(agent, '/api/agent/usage')).toMatchObject({ appName: 'Figma', domain: 'figma.com' });
    expect(agent.logger.texts('error')).toEqual([LOG_ACTIVE_WINDOW_FAILED]);
  });

  it('keeps the period when the backend cannot take it, and sends it with its own time later', async () => {
    const agent = await clockedIn();
    agent.backend.on('POST /api/agent/activity', networkError);
    agent.host.counts = { mouse_moves: 4, key_presses: 2 };
    await agent.clock.advance(10_000);
    const periodEnd = new Date(agent.clock.now()).toISOString();
    // The usage record went alongside and was taken; the activity record waits.
    expect(agent.state.syncMessage.value).toBe(offlineWaitingStatus(1));

    agent.backend.on('POST /api/agent/activity', () => new Response('{"success":true}', { status: 201 }));
    await agent.clock.advance(60_000);
    const bodies = agent.backend.to('POST', '/api/agent/activity').map((r) => r.body as { capturedAt: string; mouseMoves: number });
    expect(bodies.filter((b) => b.capturedAt === periodEnd).map((b) => b.mouseMoves)).toEqual([4, 4]);
    expect(await agent.host.outbox.summary('u-1')).toMatchObject({ waiting: 0, set_aside: 0 });
    expect(agent.state.lastSyncLabel.value).toMatch(/^Today at \d{2}:\d{2}/);
    expect(agent.state.syncMessage.value).toBeNull();
  });

  it('does nothing while clocked out or signed out', async () => {
    const agent = makeAgent();
    await sync(agent);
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
