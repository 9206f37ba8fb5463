// The agent against the real local backend on loopback: what the backend
// recorded is what the agent is meant to send.

import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { createSessionController, type SessionController } from '../../agent/session_controller';
import { DevBackend, devbackendUnavailable, type RecordedEntry } from '../support/devbackend_process';
import { FakeClock, flushAsync } from '../support/fake_clock';
import { FakeHost } from '../support/fake_host';
import { RecordingLogger } from '../support/recording_logger';
import { LOG_RECORD_SET_ASIDE, LOG_RECOVERY_ANSWER_IGNORED, LOG_RESTORE_FAILED, offlineWaitingStatus } from '../../agent/texts';

// The backend runs on real time, so pick a zone in which it is about midday now:
// the same-day rules then cannot flip at a local midnight during the run.
const offsetHours = 12 - new Date().getUTCHours();
process.env.TZ = offsetHours === 0 ? 'Etc/GMT' : `Etc/GMT${offsetHours > 0 ? '-' : '+'}${Math.abs(offsetHours)}`;

const unavailable = devbackendUnavailable();
if (unavailable) console.warn(`Skipping the devbackend integration suite: ${unavailable}`);

// A 1 x 1 RGBA PNG, as the host's capture command would return it (bytes as JSON numbers).
const PNG_1X1 = [...Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==', 'base64')];
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;
const ISO = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/;

interface Agent {
  controller: SessionController;
  host: FakeHost;
  clock: FakeClock;
  logger: RecordingLogger;
}

describe.skipIf(unavailable !== null)('agent against the local backend', () => {
  let backend: DevBackend;

  beforeAll(async () => {
    backend = await DevBackend.start();
  }, 30_000);

  afterAll(async () => {
    await backend?.stop();
  });

  // The answer to the next request to this path is lost on the way back (the backend has handled it).
  const loseAnswer = new Set<string>();

  function agent(): Agent {
    const host = new FakeHost();
    host.screenshot = PNG_1X1;
    const clock = new FakeClock(Date.now());
    host.now = () => clock.now();
    const logger = new RecordingLogger();
    const controller = createSessionController({
      bridge: host.bridge,
      fetch: async (input, init) => {
        const res = await fetch(input, init);
        const path = new URL(input).pathname;
        if (loseAnswer.delete(path)) throw new TypeError('Failed to fetch');
        return res;
      },
      random: () => 0.5,
      clock,
      logger,
      settings: { apiBase: backend.url, dashboardBase: backend.url, ipLookupBase: backend.url, stunUrl: '' },
      positionSource: () => Promise.reject(new Error('no position service')),
    });
    return { controller, host, clock, logger };
  }

  async function settle(check: () => Promise<void>) {
    await vi.waitFor(async () => {
      await flushAsync(2);
      await check();
    }, { timeout: 5000, interval: 20 });
  }

  const bodies = (entries: RecordedEntry[]) => entries.map((e) => e.body as Record<string, unknown>);

  /** Clocks in and waits until the backend's session id has replaced the local one. */
  async function clockInDelivered(a: Agent): Promise<string> {
    await a.controller.toggleClock();
    const localId = a.controller.state.sessionId.value;
    await settle(async () => expect(a.controller.state.sessionId.value).not.toBe(localId));
    return a.controller.state.sessionId.value!;
  }

  async function signIn(a: Agent, email: string, password: string) {
    a.controller.state.email.value = email;
    a.controller.state.password.value = password;
    await a.controller.signIn();
    await settle(async () => expect(await backend.requests('GET', '/api/agent/active-session')).not.toHaveLength(0));
  }

  it('signs in, clocks in, and sends one activity and one usage record every 10 s', async () => {
    const a = agent();
    await signIn(a, 'employee@example.test', 'employee-pass');
    const { state } = a.controller;
    expect(state.isAuthenticated.value).toBe(true);
    expect(state.fullName.value).toBe('Erin Employee');
    expect(a.host.token).toBe(state.authToken.value);
    const login = await backend.requests('POST', '/api/agent/auth/login');
    expect(login.at(-1)).toMatchObject({ status: 200, body: { email: 'employee@example.test', deviceLabel: 'Desktop Agent' } });

    const sessionId = await clockInDelivered(a);
    expect(sessionId).toMatch(UUID);
    expect(state.syncMessage.value).toBeNull();
    const clockIn = await backend.requests('POST', '/api/agent/clock-in');
    expect(clockIn).toHaveLength(1);
    expect(clockIn[0]?.status).toBe(201);
    expect(clockIn[0]?.body).toEqual({
      timestamp: expect.stringMatching(ISO),
      activeAfter: expect.stringMatching(ISO),
      latitude: 48.8566,
      longitude: 2.3522,
      locationSource: 'ip',
    });

    // The forced screenshot of a new backend session, parts in order.
    await settle(async () => expect(await backend.requests('POST', '/api/agent/screenshots')).toHaveLength(1));
    const [shot] = await backend.requests('POST', '/api/agent/screenshots');
    expect(shot?.status).toBe(201);
    expect(shot?.headers['content-type']).toMatch(/^multipart\/form-data; boundary=/);
    expect(shot?.body).toEqual([
      { name: 'sessionId', size: 36, value: sessionId },
      { name: 'capturedAt', size: 24, value: expect.stringMatching(ISO) },
      { name: 'activeApplication', size: 4, value: 'Code' },
      { name: 'windowTitle', size: 18, value: 'notes.txt - Editor' },
      { name: 'projectName', size: 15, value: 'Default Project' },
      { name: 'screenshot', filename: 'screenshot.png', contentType: 'image/png', size: PNG_1X1.length },
    ].map((p) => expect.objectContaining(p)));

    a.host.window = { app_name: 'Chromium', window_title: 'Repo - Chromium', process_path: '/usr/bin/chromium', browser_url: 'https://github.com/org/repo' };
    for (let period = 1; period <= 3; period++) {
      a.host.counts = { mouse_moves: period * 10, key_presses: period === 2 ? 0 : period };
      if (period === 2) a.host.counts.mouse_moves = 0;
      await a.clock.advance(10_000);
      await settle(async () => {
        expect(await backend.requests('POST', '/api/agent/activity')).toHaveLength(period);
        expect(await backend.requests('POST', '/api/agent/usage')).toHaveLength(period);
      });
    }
    const activity = await backend.requests('POST', '/api/agent/activity');
    const usage = await backend.requests('POST', '/api/agent/usage');
    expect(activity.map((e) => e.status)).toEqual([201, 201, 201]);
    expect(usage.map((e) => e.status)).toEqual([201, 201, 201]);
    expect(bodies(activity)).toEqual([
      { sessionId, mouseMoves: 10, keyPresses: 1, capturedAt: expect.stringMatching(ISO) },
      { sessionId, mouseMoves: 0, keyPresses: 0, capturedAt: expect.stringMatching(ISO) },
      { sessionId, mouseMoves: 30, keyPresses: 3, capturedAt: expect.stringMatching(ISO) },
    ]);
    const slice = { sessionId, appName: 'Chromium', windowTitle: 'Repo - Chromium', domain: 'github.com', url: 'https://github.com/org/repo', durationSeconds: 10 };
    expect(bodies(usage)).toEqual([
      { ...slice, idleSeconds: 0, isIdle: false, capturedAt: expect.stringMatching(ISO) },
      { ...slice, idleSeconds: 10, isIdle: true, capturedAt: expect.stringMatching(ISO) },
      { ...slice, idleSeconds: 0, isIdle: false, capturedAt: expect.stringMatching(ISO) },
    ]);
    // Ten seconds of virtual time apart, as the timer fires them.
    const times = bodies(activity).map((b) => Date.parse(b.capturedAt as string));
    expect([times[1]! - times[0]!, times[2]! - times[1]!]).toEqual([10_000, 10_000]);
    expect(state.lastSyncLabel.value).toMatch(/^Today at /);
    await settle(async () => expect(state.totalMouseMoves.value).toBe(40));

    // Sign out without a clock-out, sign in again: the open session is taken over.
    await a.controller.signOut();
    expect(await backend.requests('POST', '/api/agent/clock-out')).toEqual([]);
    await signIn(a, 'employee@example.test', 'employee-pass');
    await settle(async () => expect(state.isClockedIn.value).toBe(true));
    expect(state.sessionId.value).toBe(sessionId);

    await a.controller.toggleClock();
    await settle(async () => expect(await backend.requests('POST', '/api/agent/clock-out')).toHaveLength(1));
    const clockOut = await backend.requests('POST', '/api/agent/clock-out');
    expect(clockOut[0]).toMatchObject({ status: 200, body: { sessionId, timestamp: expect.stringMatching(ISO) } });
    expect(state.isClockedIn.value).toBe(false);
    expect(state.syncMessage.value).toBeNull();
    expect(state.sessionRows.value).toHaveLength(1);
    expect(a.logger.texts('error')).toEqual([]);
  }, 30_000);

  it('restores a stored token and drops it once the backend has expired it', async () => {
    await backend.dev('accounts', { email: 'restore@example.test', password: 'restore-pass', role: 'EMPLOYEE', fullName: 'Rae Store' });
    const first = agent();
    await signIn(first, 'restore@example.test', 'restore-pass');
    const token = first.host.token;
    expect(token).toBeTruthy();

    const restarted = agent();
    restarted.host.token = token;
    await restarted.controller.restoreSession();
    expect(restarted.controller.state.isAuthenticated.value).toBe(true);
    expect(restarted.controller.state.fullName.value).toBe('Rae Store');

    await backend.dev('expire-tokens', { email: 'restore@example.test' });
    const later = agent();
    later.host.token = token;
    await later.controller.restoreSession();
    expect(later.controller.state.isAuthenticated.value).toBe(false);
    expect(later.host.token).toBeNull();
  }, 30_000);

  it('sends only the session\'s own input in its first activity record', async () => {
    await backend.dev('accounts', { email: 'idle-hour@example.test', password: 'idle-pass', role: 'EMPLOYEE', fullName: 'Ida Hour' });
    const a = agent();
    await signIn(a, 'idle-hour@example.test', 'idle-pass');
    a.host.counts = { mouse_moves: 5400, key_presses: 1800 }; // an hour of work while clocked out
    const sessionId = await clockInDelivered(a);
    a.host.counts.mouse_moves += 12;
    a.host.counts.key_presses += 4;
    await a.clock.advance(10_000);
    const ofSession = async () =>
      (await backend.requests('POST', '/api/agent/activity')).filter((e) => (e.body as { sessionId?: string }).sessionId === sessionId);
    await settle(async () => expect(await ofSession()).toHaveLength(1));
    expect((await ofSession())[0]).toMatchObject({ status: 201, body: { mouseMoves: 12, keyPresses: 4 } });
  }, 30_000);

  // Answers only a failing backend gives, switched on through the backend's development routes.
  describe('when the backend fails', () => {
    let accounts = 0;
    async function freshEmployee(a: Agent) {
      const email = `failing-${++accounts}@example.test`;
      await backend.dev('accounts', { email, password: 'failing-pass', role: 'EMPLOYEE', fullName: 'Fay Ling' });
      await signIn(a, email, 'failing-pass');
    }

    afterEach(async () => {
      await backend.dev('answers', {});
    });

    it('keeps a record through a 503 and a lost answer, sets a refused one aside, and stores each once', async () => {
      const a = agent();
      await freshEmployee(a);
      const sessionId = await clockInDelivered(a);
      const { state } = a.controller;
      const stored = async (path: string) =>
        (await backend.requests('POST', path)).filter((e) => e.status < 300 && (e.body as { sessionId?: string } | null)?.sessionId === sessionId);

      // 503: kept, the status line counts it, one probe later it is delivered.
      await backend.dev('answers', { method: 'POST', path: '/api/agent/activity', status: 503, body: 'json', times: 1 });
      await a.clock.advance(10_000);
      await settle(async () => expect(state.syncMessage.value).toBe(offlineWaitingStatus(1)));
      await a.clock.advance(6_000);
      await settle(async () => expect(await stored('/api/agent/activity')).toHaveLength(1));
      await settle(async () => expect(state.syncMessage.value).toBeNull());

      // The backend took the record but its answer was lost: sent again with its key, stored once.
      loseAnswer.add('/api/agent/activity');
      await a.clock.advance(4_000);
      await settle(async () => expect(state.syncMessage.value).toBe(offlineWaitingStatus(1)));
      await a.clock.advance(6_000);
      await settle(async () => expect(await stored('/api/agent/activity')).toHaveLength(3));
      const keys = (await stored('/api/agent/activity')).map((e) => e.headers['idempotency-key']);
      expect(keys[1]).toBe(keys[2]);
      const day = await backend.dayOf(state.authToken.value!, state.userId.value!);
      expect(day.activity).toHaveLength(2);

      // 422: set aside, logged once, the rest goes on.
      await backend.dev('answers', { method: 'POST', path: '/api/agent/usage', status: 422, body: 'json', times: 1 });
      await a.clock.advance(10_000);
      await settle(async () => expect(await stored('/api/agent/activity')).toHaveLength(4));
      await settle(async () => expect(a.logger.texts('warn').filter((t) => t === LOG_RECORD_SET_ASIDE)).toHaveLength(1));
      expect((await a.host.outbox.summary(state.userId.value!)).set_aside).toBe(1);
      expect(state.isAuthenticated.value).toBe(true);
    }, 30_000);

    it('keeps the stored token through a server outage at start, and drops it only when refused', async () => {
      const first = agent();
      await freshEmployee(first);
      const token = first.host.token;
      expect(token).toBeTruthy();
      const restart = async (answer: Record<string, unknown> | null) => {
        if (answer) await backend.dev('answers', { method: 'GET', path: '/api/web/auth/me', times: 1, ...answer });
        const a = agent();
        a.host.token = token;
        await a.controller.restoreSession();
        return a;
      };
      for (const answer of [{ status: 503, body: 'json' }, { status: 500, body: 'html' }, { status: 429, body: 'empty' }, { status: 408, body: 'json' }]) {
        const a = await restart(answer);
        expect(a.controller.state.isAuthenticated.value, JSON.stringify(answer)).toBe(false);
        expect(a.host.token).toBe(token);
        expect(a.logger.texts('error')).toEqual([LOG_RESTORE_FAILED]);
      }
      // Once the backend is back, the same token signs in.
      expect((await restart(null)).controller.state.isAuthenticated.value).toBe(true);
      for (const answer of [{ status: 401, body: 'empty' }, { status: 403, body: 'html' }]) {
        const a = await restart(answer);
        expect(a.controller.state.isAuthenticated.value, JSON.stringify(answer)).toBe(false);
        expect(a.host.token).toBeNull();
        expect(a.logger.texts('error')).toEqual([]);
      }
    }, 30_000);

    it('ignores a slow recovery answer that was on its way while the employee clocked out', async () => {
      const a = agent();
      await freshEmployee(a);
      const sessionId = await clockInDelivered(a);
      const { state } = a.controller;
      await settle(async () => expect(await backend.requests('POST', '/api/agent/screenshots')).toContainEqual(
        expect.objectContaining({ body: expect.arrayContaining([expect.objectContaining({ name: 'sessionId', value: sessionId })]) }),
      ));

      // The backend answers at once that the session is open, and the answer arrives 1.5 s later.
      await backend.dev('answers', { method: 'GET', path: '/api/agent/active-session', delayMs: 1500, times: 1 });
      const recovery = a.controller.recoverSession();
      await a.controller.toggleClock();
      await settle(async () => expect((await backend.requests('POST', '/api/agent/clock-out')).at(-1)).toMatchObject({ status: 200, body: { sessionId } }));
      await recovery;
      await flushAsync();

      expect(state.isClockedIn.value).toBe(false);
      expect(state.sessionId.value).toBeNull();
      expect(a.logger.texts().filter((t) => t === LOG_RECOVERY_ANSWER_IGNORED)).toHaveLength(1);
      expect((await backend.requests('GET', '/api/agent/active-session')).at(-1)?.status).toBe(200);
      const shots = (await backend.requests('POST', '/api/agent/screenshots')).filter((e) =>
        (e.body as Array<{ name: string; value?: string }>).some((p) => p.name === 'sessionId' && p.value === sessionId),
      );
      expect(shots).toHaveLength(1);
    }, 30_000);
  });
});
