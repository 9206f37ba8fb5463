import { effect } from '@preact/signals-core';
import { describe, expect, it } from 'vitest';
import {
  LOG_CLEAR_TOKEN_FAILED,
  LOG_DELIVERY_PAUSED,
  LOG_LOGIN_FAILED,
  LOG_NATIVE_LOCATION_FAILED,
  LOG_RECOVERY_ANSWER_IGNORED,
  LOG_RESTORE_FAILED,
  offlineWaitingStatus,
  STATUS_LOGIN_FAILED,
  STATUS_LOGIN_UNREACHABLE,
} from '../agent/texts';
import { type Agent, makeAgent } from './support/agent_harness';
import { answer, statusTable } from './support/answers';
import { envelope, json, networkError } from './support/fake_backend';
import { flushAsync } from './support/fake_clock';

async function restoredAgent(options: Parameters<typeof makeAgent>[0] = {}): Promise<Agent> {
  const agent = makeAgent(options);
  agent.host.token = 'tok-1';
  await agent.controller.restoreSession();
  await flushAsync();
  return agent;
}

async function clockedInAgent(options: Parameters<typeof makeAgent>[0] = {}): Promise<Agent> {
  const agent = await restoredAgent(options);
  await agent.controller.toggleClock();
  await flushAsync();
  return agent;
}

/** The POST paths the backend received from `from` on. */
const posts = (agent: Agent, from = 0) => agent.backend.paths().slice(from).filter((p) => p.startsWith('POST'));

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

describe('restoreSession', () => {
  it('stays signed out and makes no request without a stored token', async () => {
    const { controller, state, backend } = makeAgent();
    await controller.restoreSession();
    await flushAsync();
    expect(state.isAuthenticated.value).toBe(false);
    expect(backend.requests).toEqual([]);
  });

  it('signs in from the stored token and starts recovery, analytics and the update check', async () => {
    const { state, backend, host } = await restoredAgent();
    expect(state.isAuthenticated.value).toBe(true);
    expect(state.authToken.value).toBe('tok-1');
    expect([state.userId.value, state.fullName.value, state.organizationName.value]).toEqual(['u-1', 'Ann Lee', 'Acme']);
    expect(backend.to('GET', '/api/web/auth/me')[0]?.headers.authorization).toBe('Bearer tok-1');
    expect(backend.to('GET', '/api/agent/active-session')[0]?.query.get('activeAfter')).toBe('2026-12-14T15:00:00.000Z');
    expect(backend.to('GET', '/api/web/dashboard/analytics')).toHaveLength(1);
    expect(host.callsOf('plugin:updater|check')).toHaveLength(1);
  });

  it.each([
    ['another role', () => envelope({ id: 'u-1', role: 'ADMIN' })],
    ['a 401', () => json(401, { success: false, data: null, message: 'Unauthorized' })],
  ])('removes the stored token when the answer carries %s', async (_name, answer) => {
    const agent = makeAgent();
    agent.host.token = 'tok-1';
    agent.backend.on('GET /api/web/auth/me', answer);
    await agent.controller.restoreSession();
    expect(agent.host.callsOf('clear_auth_token')).toHaveLength(1);
    expect(agent.host.token).toBeNull();
    expect(agent.state.isAuthenticated.value).toBe(false);
    expect(agent.logger.lines).toEqual([]);
  });

  // Only a real rejection removes the token; a server that cannot answer now is asked again at the next start.
  const EMPLOYEE = { id: 'u-1', fullName: 'Ann Lee', role: 'EMPLOYEE', organization: { name: 'Acme' } };
  it.each([
    ...statusTable([200], ['json']).map(([s, k]) => [s, k, EMPLOYEE, 'signed in'] as const),
    ...statusTable([200], ['html', 'empty']).map(([s, k]) => [s, k, EMPLOYEE, 'kept'] as const),
    [200, 'json', { ...EMPLOYEE, role: 'SUPERVISOR' }, 'cleared'] as const,
    ...statusTable([401, 403]).map(([s, k]) => [s, k, null, 'cleared'] as const),
    ...statusTable([408, 429, 500, 503]).map(([s, k]) => [s, k, null, 'kept'] as const),
  ])('a me answer %i with a %s body (data %j) leaves the token %s', async (status, kind, data, outcome) => {
    const agent = makeAgent();
    agent.host.token = 'tok-1';
    agent.backend.on('GET /api/web/auth/me', () => answer(status, kind, data));
    await agent.controller.restoreSession();
    expect(agent.state.isAuthenticated.value).toBe(outcome === 'signed in');
    expect(agent.host.token).toBe(outcome === 'cleared' ? null : 'tok-1');
    expect(agent.host.callsOf('clear_auth_token')).toHaveLength(outcome === 'cleared' ? 1 : 0);
    expect(agent.logger.texts()).toEqual(outcome === 'kept' ? [LOG_RESTORE_FAILED] : []);
  });

  it('keeps the stored token when the check cannot reach the backend', async () => {
    const agent = makeAgent();
    agent.host.token = 'tok-1';
    agent.backend.on('GET /api/web/auth/me', networkError);
    await agent.controller.restoreSession();
    expect(agent.host.token).toBe('tok-1');
    expect(agent.state.isAuthenticated.value).toBe(false);
    expect(agent.state.authToken.value).toBeNull();
    expect(agent.logger.texts('error')).toEqual([LOG_RESTORE_FAILED]);
  });
});

describe('signIn', () => {
  it('stores the token, signs in and clears only the password', async () => {
    const { controller, state, backend, host } = makeAgent();
    state.email.value = 'ann@acme.test';
    state.password.value = 'secret';
    await controller.signIn();
    expect(backend.to('POST', '/api/agent/auth/login')[0]).toMatchObject({
      headers: { 'content-type': 'application/json' },
      body: { email: 'ann@acme.test', password: 'secret', deviceLabel: 'Desktop Agent' },
    });
    expect(backend.to('POST', '/api/agent/auth/login')[0]?.headers.authorization).toBeUndefined();
    expect(host.token).toBe('tok-1');
    expect(state.isAuthenticated.value).toBe(true);
    expect([state.email.value, state.password.value]).toEqual(['ann@acme.test', '']);
    expect(state.isLoggingIn.value).toBe(false);
  });

  it.each([
    ['shows the backend message', () => json(401, { success: false, data: null, message: 'Invalid credentials' }), 'Invalid credentials', []],
    ['falls back to the fixed text', () => json(200, { success: false, data: null }), STATUS_LOGIN_FAILED, []],
    ['treats a 500 HTML page as unreachable', () => new Response('<h1>502</h1>', { status: 500 }), STATUS_LOGIN_UNREACHABLE, [LOG_LOGIN_FAILED]],
    ['treats a network failure as unreachable', networkError, STATUS_LOGIN_UNREACHABLE, [LOG_LOGIN_FAILED]],
  ])('%s', async (_name, answer, shown, logged) => {
    const { controller, state, backend, logger } = makeAgent();
    backend.on('POST /api/agent/auth/login', answer);
    state.password.value = 'wrong';
    await controller.signIn();
    expect(state.loginError.value).toBe(shown);
    expect(state.password.value).toBe('wrong');
    expect(state.isAuthenticated.value).toBe(false);
    expect(state.isLoggingIn.value).toBe(false);
    expect(logger.texts()).toEqual(logged);
  });

  it('stays signed out when the token cannot be stored', async () => {
    const { controller, state, host, logger } = makeAgent();
    host.fail('set_auth_token', 'Secret Service unavailable');
    await controller.signIn();
    expect(state.isAuthenticated.value).toBe(false);
    expect(state.loginError.value).toBe(STATUS_LOGIN_UNREACHABLE);
    expect(logger.lines).toEqual([{ level: 'error', text: LOG_LOGIN_FAILED, detail: 'Secret Service unavailable' }]);
  });

  it('ignores a second press while a sign-in is in flight', async () => {
    const { controller, state, backend } = makeAgent();
    const first = controller.signIn();
    expect(state.isLoggingIn.value).toBe(true);
    await controller.signIn();
    await first;
    expect(backend.to('POST', '/api/agent/auth/login')).toHaveLength(1);
  });
});

describe('recoverSession', () => {
  it('takes over a session opened at 09:00 today, found at 11:30, and uploads one screenshot', async () => {
    const backend = makeAgent().backend.on('GET /api/agent/active-session', () =>
      envelope({ id: 'srv-9', clockInAt: new Date('2026-12-15T09:00:00').toISOString() }),
    );
    const { state, clock } = await restoredAgent({ backend });
    expect(state.isClockedIn.value).toBe(true);
    expect(state.sessionId.value).toBe('srv-9');
    expect(state.elapsedSeconds.value).toBe(9000);
    const shots = backend.to('POST', '/api/agent/screenshots');
    expect(shots).toHaveLength(1);
    expect((shots[0]?.body as FormData).get('sessionId')).toBe('srv-9');

    await clock.advance(1500);
    expect(state.elapsedSeconds.value).toBe(9001);
    // After a sleep that missed every tick, the next tick reads the clock again.
    clock.jump(3_600_000);
    await clock.advance(500);
    expect(state.elapsedSeconds.value).toBe(12_601);
  });

  it.each([
    ['began yesterday', new Date('2026-12-14T17:00:00').toISOString()],
    ['has no valid start', 'soon'],
  ])('leaves the agent clocked out when the open session %s', async (_name, clockInAt) => {
    const backend = makeAgent().backend.on('GET /api/agent/active-session', () => envelope({ id: 'srv-8', clockInAt }));
    const { state, clock } = await restoredAgent({ backend });
    expect(state.isClockedIn.value).toBe(false);
    expect(state.sessionId.value).toBeNull();
    expect(backend.to('POST', '/api/agent/clock-out')).toEqual([]);
    await clock.advance(300_000);
    expect(backend.to('POST', '/api/agent/screenshots')).toEqual([]);
    expect(backend.to('POST', '/api/agent/activity')).toEqual([]);
  });

  it('signs out on a 401', async () => {
    const backend = makeAgent().backend.on('GET /api/agent/active-session', () => json(401, { success: false }));
    const { state, host } = await restoredAgent({ backend });
    expect(state.isAuthenticated.value).toBe(false);
    expect(state.authToken.value).toBeNull();
    expect(host.token).toBeNull();
  });

  // The employee's own clock action wins over an answer that was on its way while they made it.
  it.each([
    ['clocks in', false, '2026-12-15T09:00:00', true, 'srv-1'],
    ['clocks in', false, '2026-12-14T17:00:00', true, 'srv-1'],
    ['clocks out', true, '2026-12-15T09:00:00', false, null],
  ] as const)('ignores a recovery answer that arrives after the employee %s (clocked in before: %s; session from %s)', async (_action, startClockedIn, clockInAt, clockedIn, sessionId) => {
    const agent = startClockedIn ? await clockedInAgent() : await restoredAgent();
    const pending = deferred<Response>();
    agent.backend.on('GET /api/agent/active-session', () => pending.promise);
    const recovery = agent.controller.recoverSession();
    await flushAsync();
    await agent.controller.toggleClock();
    await flushAsync();
    pending.resolve(envelope({ id: 'srv-9', clockInAt: new Date(clockInAt).toISOString() }));
    await recovery;
    await flushAsync();
    expect(agent.state.isClockedIn.value).toBe(clockedIn);
    expect(agent.state.sessionId.value).toBe(sessionId);
    expect(agent.logger.texts().filter((t) => t === LOG_RECOVERY_ANSWER_IGNORED)).toHaveLength(1);
    expect(agent.logger.texts('error')).toEqual([]);
    const shots = agent.backend.to('POST', '/api/agent/screenshots').map((r) => (r.body as FormData).get('sessionId'));
    expect(shots).not.toContain('srv-9');
  });

  it('ignores a non-401 failure and keeps the running session', async () => {
    const agent = await clockedInAgent();
    agent.backend.on('GET /api/agent/active-session', () => json(500, { success: false }));
    await agent.controller.recoverSession();
    expect(agent.state.isClockedIn.value).toBe(true);
    expect(agent.state.sessionId.value).toBe('srv-1');
    expect(agent.state.isAuthenticated.value).toBe(true);
  });
});

describe('clock-in', () => {
  it('runs locally at once, before the position lookup, and keeps the local id when unreachable', async () => {
    const position = deferred<{ latitude: number; longitude: number }>();
    const agent = await restoredAgent({ positionSource: () => position.promise });
    agent.backend.on('POST /api/agent/clock-in', networkError);
    const sequence = agent.controller.toggleClock();

    const { state } = agent;
    expect(state.isClockedIn.value).toBe(true);
    expect(state.isClockActionBusy.value).toBe(true);
    expect(state.sessionId.value).toBe(agent.uuids[0]);
    expect(state.sessionId.value).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(agent.backend.to('POST', '/api/agent/clock-in')).toEqual([]);

    await agent.clock.advance(2000);
    expect(state.elapsedSeconds.value).toBe(2);
    position.resolve({ latitude: 1.5, longitude: 2.5 });
    await sequence;

    await flushAsync();

    expect(state.syncMessage.value).toBe(offlineWaitingStatus(1));
    expect(state.sessionId.value).toBe(agent.uuids[0]);
    expect(state.isClockActionBusy.value).toBe(false);
    expect(agent.logger.texts('warn')).toContain(LOG_DELIVERY_PAUSED);
    expect(agent.backend.to('POST', '/api/agent/screenshots')).toEqual([]);
  });

  it('sends the press time, today\'s start and the native position', async () => {
    const agent = await restoredAgent({ positionSource: async () => ({ latitude: 35.6, longitude: 139.7 }) });
    const pressedAt = agent.clock.now();
    await agent.controller.toggleClock();
    await flushAsync();
    expect(agent.backend.to('POST', '/api/agent/clock-in')[0]).toMatchObject({
      headers: { authorization: 'Bearer tok-1', 'content-type': 'application/json' },
      body: {
        timestamp: new Date(pressedAt).toISOString(),
        activeAfter: '2026-12-14T15:00:00.000Z',
        latitude: 35.6,
        longitude: 139.7,
        locationSource: 'gps',
      },
    });
    expect(agent.state.location.value).toEqual({ lat: 35.6, lng: 139.7, source: 'gps' });
  });

  it('falls back to the IP lookup, with a warning', async () => {
    const agent = await clockedInAgent();
    expect(agent.backend.to('POST', '/api/agent/clock-in')[0]?.body).toMatchObject({ latitude: 35.68, longitude: 139.69, locationSource: 'ip' });
    expect(agent.logger.lines[0]).toMatchObject({ level: 'warn', text: LOG_NATIVE_LOCATION_FAILED });
  });

  it('sends timestamp and activeAfter only when no position is found', async () => {
    const agent = await restoredAgent();
    agent.backend.on('GET /json/', () => json(200, { latitude: '48.85' }));
    await agent.controller.toggleClock();
    await flushAsync();
    expect(Object.keys(agent.backend.to('POST', '/api/agent/clock-in')[0]?.body as object)).toEqual(['timestamp', 'activeAfter']);
    expect(agent.state.location.value).toEqual({});
  });

  it('lets the native lookup take at most 5000 ms', async () => {
    const agent = await restoredAgent({ positionSource: () => new Promise(() => {}) });
    const sequence = agent.controller.toggleClock();
    await agent.clock.advance(4999);
    expect(agent.backend.to('POST', '/api/agent/clock-in')).toEqual([]);
    await agent.clock.advance(1);
    await sequence;
    await flushAsync();
    expect(agent.backend.to('POST', '/api/agent/clock-in')[0]?.body).toMatchObject({ locationSource: 'ip' });
  });

  it('keeps the clock-in on a 503 and keeps the local id until the backend takes it', async () => {
    const agent = await restoredAgent();
    agent.backend.on('POST /api/agent/clock-in', () => json(503, { success: false }));
    await agent.controller.toggleClock();
    await flushAsync();
    expect(agent.state.syncMessage.value).toBe(offlineWaitingStatus(1));
    expect(agent.state.sessionId.value).toBe(agent.uuids[0]);
    agent.backend.on('POST /api/agent/clock-in', () => envelope({ id: 'srv-9' }, 201));
    await agent.clock.advance(6000);
    expect(agent.state.sessionId.value).toBe('srv-9');
    expect(agent.state.syncMessage.value).toBeNull();
  });

  it("replaces the local id with the backend's, restarting the clocked-in timers, and uploads at once", async () => {
    // The position lookup takes 4 s, so the backend's id arrives 4 s after the press.
    const agent = await restoredAgent({
      positionSource: () => new Promise((resolve) => agent.clock.setTimeout(() => resolve({ latitude: 1, longitude: 2 }), 4000)),
    });
    const { clock, backend, state } = agent;
    const sequence = agent.controller.toggleClock();
    await clock.advance(4000);
    await sequence;
    expect(state.sessionId.value).toBe('srv-1');
    expect(backend.to('POST', '/api/agent/screenshots').map((r) => (r.body as FormData).get('sessionId'))).toEqual(['srv-1']);

    await clock.advance(9999); // 13.999 s after the press: the first timers were replaced
    expect(backend.to('POST', '/api/agent/activity')).toEqual([]);
    await clock.advance(1);
    expect(backend.to('POST', '/api/agent/activity').map((r) => (r.body as { sessionId: string }).sessionId)).toEqual(['srv-1']);

    await clock.advance(300_000 - 10_000 - 1);
    expect(backend.to('POST', '/api/agent/screenshots')).toHaveLength(1);
    await clock.advance(1);
    expect(backend.to('POST', '/api/agent/screenshots')).toHaveLength(2);
  });

  it("without the backend, the screenshots are kept and go up under the backend's id once it answers", async () => {
    const agent = await restoredAgent();
    agent.backend.on('POST /api/agent/clock-in', networkError);
    await agent.controller.toggleClock();
    await agent.clock.advance(300_000);
    expect(agent.backend.to('POST', '/api/agent/screenshots')).toEqual([]);
    expect((await agent.host.outbox.list('u-1', 500)).map((r) => r.kind)).toContain('screenshot');

    agent.backend.on('POST /api/agent/clock-in', () => envelope({ id: 'srv-5' }, 201));
    await agent.clock.advance(300_000);
    const shots = agent.backend.to('POST', '/api/agent/screenshots').map((r) => (r.body as FormData).get('sessionId'));
    expect(shots.length).toBeGreaterThanOrEqual(2);
    expect(new Set(shots)).toEqual(new Set(['srv-5']));
    expect(agent.backend.to('POST', '/api/agent/clock-in')[0]?.headers['idempotency-key']).toBeTruthy();
  });
});

describe('clock-out', () => {
  it('syncs first, then sends the clock-out, ends the session and keeps the duration', async () => {
    const agent = await clockedInAgent();
    const { clock, backend, state, host } = agent;
    await clock.advance(25_000);
    host.counts = { mouse_moves: 3, key_presses: 4 };
    const before = backend.requests.length;
    const updateChecks = host.callsOf('plugin:updater|check').length;

    const pressedAt = new Date(clock.now()).toISOString();
    await agent.controller.toggleClock();
    await flushAsync();
    expect(posts(agent, before)).toEqual(['POST /api/agent/activity', 'POST /api/agent/usage', 'POST /api/agent/clock-out']);
    expect(backend.to('POST', '/api/agent/activity').at(-1)?.body).toMatchObject({ sessionId: 'srv-1', mouseMoves: 3, keyPresses: 4, capturedAt: pressedAt });
    expect(backend.to('POST', '/api/agent/clock-out')[0]?.body).toEqual({ sessionId: 'srv-1', timestamp: pressedAt });
    expect([state.isClockedIn.value, state.sessionId.value, state.clockInTime.value]).toEqual([false, null, null]);
    expect(state.elapsedSeconds.value).toBe(25);
    expect(state.isClockActionBusy.value).toBe(false);
    expect(host.callsOf('plugin:updater|check')).toHaveLength(updateChecks + 1);

    // No clocked-in timer survives the session.
    const count = backend.requests.length;
    await clock.advance(300_000);
    expect(backend.paths().slice(count).every((p) => p === 'GET /api/web/dashboard/analytics')).toBe(true);
  });

  it.each([
    ['a 500', () => json(500, {})],
    ['a failed exchange', networkError],
  ])('ends the session locally on %s, keeps the clock-out and closes at the press once the backend answers', async (_name, failure) => {
    const agent = await clockedInAgent();
    await agent.clock.advance(30_000);
    agent.backend.on('POST /api/agent/clock-out', failure);
    const pressedAt = new Date(agent.clock.now()).toISOString();
    await agent.controller.toggleClock();
    await flushAsync();
    expect(agent.state.syncMessage.value).toBe(offlineWaitingStatus(1));
    expect(agent.state.isClockedIn.value).toBe(false);

    agent.backend.on('POST /api/agent/clock-out', () => envelope({}));
    await agent.clock.advance(60_000);
    expect(agent.backend.to('POST', '/api/agent/clock-out').at(-1)?.body).toEqual({ sessionId: 'srv-1', timestamp: pressedAt });
    expect(agent.state.syncMessage.value).toBeNull();
  });

  it('ignores the clock button while a sequence runs', async () => {
    const agent = await restoredAgent({ positionSource: () => new Promise(() => {}) });
    const sequence = agent.controller.toggleClock();
    await agent.controller.toggleClock();
    expect(agent.state.isClockedIn.value).toBe(true);
    await agent.clock.advance(5000);
    await sequence;
    expect(agent.backend.to('POST', '/api/agent/clock-in')).toHaveLength(1);
    expect(agent.backend.to('POST', '/api/agent/clock-out')).toEqual([]);
  });
});

describe('signOut', () => {
  it('sends no clock-out, tells the live view before it sees the state, and resumes on the next sign-in', async () => {
    const agent = await clockedInAgent();
    const { controller, state, backend } = agent;
    const events: string[] = [];
    const stopWatching = effect(() => {
      events.push(`enabled:${controller.liveInputs.enabled.value}`);
    });
    controller.attachLiveView({ stopLiveScreen: (reason) => events.push(`stop:${reason}`) });

    await controller.signOut();
    stopWatching();
    expect(events).toEqual(['enabled:true', 'stop:logout', 'enabled:false']);
    expect(backend.to('POST', '/api/agent/clock-out')).toEqual([]);
    expect([state.isAuthenticated.value, state.authToken.value, state.userId.value, state.fullName.value]).toEqual([false, null, null, '']);
    expect([state.isClockedIn.value, state.sessionId.value, state.elapsedSeconds.value]).toEqual([false, null, 0]);
    expect(state.organizationName.value).toBe('Acme');

    const clockInAt = new Date(agent.clock.now() - 60_000).toISOString();
    backend.on('GET /api/agent/active-session', () => envelope({ id: 'srv-1', clockInAt }));
    await controller.signIn();
    await flushAsync();
    expect(state.isClockedIn.value).toBe(true);
    expect(state.sessionId.value).toBe('srv-1');
    expect(state.elapsedSeconds.value).toBe(60);
  });

  it('goes on when the stored token cannot be cleared', async () => {
    const agent = await restoredAgent();
    agent.host.fail('clear_auth_token', 'keyring locked');
    await agent.controller.signOut();
    expect(agent.state.isAuthenticated.value).toBe(false);
    expect(agent.logger.lines).toContainEqual({ level: 'error', text: LOG_CLEAR_TOKEN_FAILED, detail: 'keyring locked' });
  });
});

describe('timers while signed in', () => {
  it('refreshes analytics at once and every 30 s, and stops at sign-out', async () => {
    const agent = await restoredAgent();
    const analytics = () => agent.backend.to('GET', '/api/web/dashboard/analytics').length;
    expect(analytics()).toBe(1);
    await agent.clock.advance(90_000);
    expect(analytics()).toBe(4);
    await agent.controller.signOut();
    await agent.clock.advance(90_000);
    expect(analytics()).toBe(4);
  });

  it('stores the figures and rows, and keeps them when a refresh fails', async () => {
    const agent = makeAgent();
    agent.backend.on('GET /api/web/dashboard/analytics', () =>
      envelope({
        workSeconds: 3725,
        activeSeconds: 3000,
        productivityPercent: 80,
        totalMouseMoves: 12345,
        totalKeyPresses: 678,
        sessions: [
          { clockInAt: new Date('2026-12-15T09:00:00').toISOString(), clockOutAt: new Date('2026-12-15T10:00:05').toISOString() },
          { clockInAt: new Date('2026-12-15T11:00:00').toISOString(), clockOutAt: null },
        ],
      }),
    );
    agent.host.token = 'tok-1';
    await agent.controller.restoreSession();
    await flushAsync();
    const { state } = agent;
    expect([state.workSeconds.value, state.activeSeconds.value, state.productivityPercent.value]).toEqual([3725, 3000, 80]);
    expect([state.totalMouseMoves.value, state.totalKeyPresses.value]).toEqual([12345, 678]);
    expect(state.sessionRows.value).toEqual([
      { dayLabel: 'Today', totalLabel: '01:00:05 h', clockIn: '09:00', clockOut: '10:00' },
      { dayLabel: '', totalLabel: '00:30:00 h', clockIn: '11:00', clockOut: '--:--' },
    ]);

    agent.backend.on('GET /api/web/dashboard/analytics', networkError);
    await agent.clock.advance(30_000);
    expect(state.workSeconds.value).toBe(3725);
    expect(agent.logger.texts('error')).toEqual(['Failed to refresh analytics']);
  });

  it('checks for updates only while clocked out: at sign-in, every 6 h, and at clock-out', async () => {
    const agent = await restoredAgent();
    const checks = () => agent.host.callsOf('plugin:updater|check').length;
    expect(checks()).toBe(1);
    await agent.clock.advance(21_600_000);
    expect(checks()).toBe(2);
    await agent.controller.toggleClock();
    await agent.clock.advance(21_600_000);
    expect(checks()).toBe(2);
    await agent.controller.toggleClock();
    expect(checks()).toBe(3);
  }, 60_000); // six clocked-in hours fire ~24k timers, each followed by its async work

  it('runs exactly the three clocked-in timers and the two signed-in ones', async () => {
    const agent = await restoredAgent();
    expect(agent.clock.intervals()).toEqual([30_000, 21_600_000]);
    await agent.controller.toggleClock();
    // The activity and screenshot periods are timed against the clock, one wake-up at a time.
    expect(agent.clock.intervals()).toEqual([1000, 30_000]);
    expect(agent.clock.timeouts()).toEqual([10_000, 300_000]);
    await agent.controller.signOut();
    expect(agent.clock.intervals()).toEqual([]);
    expect(agent.clock.timeouts()).toEqual([]);
  });
});

describe('liveInputs', () => {
  it('follow sign-in and clock state', async () => {
    const agent = await clockedInAgent();
    const { liveInputs } = agent.controller;
    expect(liveInputs.apiBase).toBe('https://api.test');
    expect([liveInputs.authToken.value, liveInputs.enabled.value, liveInputs.captureEnabled.value]).toEqual(['tok-1', true, true]);
  });
});
