import { describe, expect, it } from 'vitest';
import { BACKOFF_CAP_MS, backoffDelay } from '../agent/backoff';
import { PIPELINE_DEPTH, verdictOf } from '../agent/delivery_queue';
import { LOCAL_STORE_UNAVAILABLE_PREFIX } from '../agent/outbox_store';
import {
  LOG_OFFLINE_START,
  LOG_RECORD_SET_ASIDE,
  offlineWaitingStatus,
  sendingStatus,
  STATUS_MEMORY_ONLY,
  STATUS_OFFLINE,
} from '../agent/texts';
import { type Agent, makeAgent } from './support/agent_harness';
import { answer } from './support/answers';
import { envelope, json, networkError, type Route } from './support/fake_backend';
import { flushAsync } from './support/fake_clock';

async function signedIn(agent = makeAgent()): Promise<Agent> {
  agent.host.token = 'tok-1';
  await agent.controller.restoreSession();
  await flushAsync();
  return agent;
}

/** Keeps `n` activity records of the signed-in account for the local session `session`. */
async function keepActivity(agent: Agent, n: number, session = 'sess-local', account = 'u-1'): Promise<void> {
  for (let i = 0; i < n; i++) {
    const at = agent.clock.now() - (n - i) * 10_000;
    await agent.host.outbox.add(account, 'activity', session, JSON.stringify({ sessionId: session, mouseMoves: i, keyPresses: 0, capturedAt: new Date(at).toISOString() }), at);
  }
}

const summary = (agent: Agent, account = 'u-1') => agent.host.outbox.summary(account);

describe('what an answer does to a record', () => {
  it.each([
    [200, 'delivered'], [201, 'delivered'], [204, 'delivered'],
    [null, 'kept'], [408, 'kept'], [429, 'kept'], [500, 'kept'], [502, 'kept'], [503, 'kept'],
    [401, 'unauthorized'],
    [400, 'set_aside'], [403, 'set_aside'], [404, 'set_aside'], [409, 'set_aside'], [413, 'set_aside'], [422, 'set_aside'],
  ] as const)('status %s: %s', (status, verdict) => {
    expect(verdictOf(status)).toBe(verdict);
  });

  it.each<[string, Route, { waiting: number; set_aside: number; signedIn: boolean; status: string | null }]>([
    ['a 201 delivers it', () => envelope({ id: 'a' }, 201), { waiting: 0, set_aside: 0, signedIn: true, status: null }],
    ['a failed exchange keeps it', networkError, { waiting: 1, set_aside: 0, signedIn: true, status: offlineWaitingStatus(1) }],
    ['a 503 keeps it', () => answer(503, 'html'), { waiting: 1, set_aside: 0, signedIn: true, status: offlineWaitingStatus(1) }],
    ['a 429 keeps it', () => answer(429, 'empty'), { waiting: 1, set_aside: 0, signedIn: true, status: offlineWaitingStatus(1) }],
    ['a 401 signs out and keeps it', () => answer(401, 'json'), { waiting: 1, set_aside: 0, signedIn: false, status: null }],
    ['a 400 sets it aside', () => json(400, { message: 'bad field' }), { waiting: 0, set_aside: 1, signedIn: true, status: null }],
  ])('%s', async (_name, route, expected) => {
    const agent = await signedIn();
    agent.backend.on('POST /api/agent/activity', route);
    await keepActivity(agent, 1);
    agent.controller.delivery.kick();
    await flushAsync();
    expect(await summary(agent)).toMatchObject({ waiting: expected.waiting, set_aside: expected.set_aside });
    expect(agent.state.isAuthenticated.value).toBe(expected.signedIn);
    if (expected.signedIn) expect(agent.state.syncMessage.value).toBe(expected.status);
    if (!expected.signedIn) expect(agent.host.token).toBeNull();
  });

  it('logs a set-aside record once with its status and answer, and goes on with the rest', async () => {
    const agent = await signedIn();
    let n = 0;
    agent.backend.on('POST /api/agent/activity', () => (++n === 2 ? json(422, { message: 'capturedAt is in the future' }) : envelope({}, 201)));
    await keepActivity(agent, 5);
    agent.controller.delivery.kick();
    await flushAsync();
    await agent.clock.advance(600_000);
    expect(agent.backend.to('POST', '/api/agent/activity')).toHaveLength(5);
    const lines = agent.logger.lines.filter((l) => l.text === LOG_RECORD_SET_ASIDE);
    expect(lines).toHaveLength(1);
    expect(lines[0]?.detail).toContain('422');
    expect(agent.host.outbox.setAsideRecords()).toEqual([expect.objectContaining({ status: 422, answer: expect.stringContaining('in the future') })]);
  });
});

describe('order and identity', () => {
  it("sends a session's clock-in first and its records under the backend's id, and a clock-out at the press time", async () => {
    const agent = await signedIn();
    const { outbox } = agent.host;
    const t0 = agent.clock.now() - 60_000;
    await outbox.add('u-1', 'clock_in', 'local-1', JSON.stringify({ timestamp: new Date(t0).toISOString(), activeAfter: '2026-12-14T15:00:00.000Z' }), t0);
    await keepActivity(agent, 3, 'local-1');
    await outbox.add('u-1', 'clock_out', 'local-1', JSON.stringify({ sessionId: 'local-1', timestamp: new Date(t0 + 50_000).toISOString() }), t0 + 50_000);
    agent.backend.on('POST /api/agent/clock-in', () => envelope({ id: 'srv-77' }, 201));
    agent.controller.delivery.kick();
    await flushAsync();

    const posts = agent.backend.requests.filter((r) => r.method === 'POST');
    expect(posts.map((r) => r.path)).toEqual(['/api/agent/clock-in', '/api/agent/activity', '/api/agent/activity', '/api/agent/activity', '/api/agent/clock-out']);
    expect(posts.slice(1).map((r) => (r.body as { sessionId: string }).sessionId)).toEqual(['srv-77', 'srv-77', 'srv-77', 'srv-77']);
    expect(posts.at(-1)?.body).toEqual({ sessionId: 'srv-77', timestamp: new Date(t0 + 50_000).toISOString() });
    expect(await summary(agent)).toMatchObject({ waiting: 0 });
    // Each record carries its own key, the same on every try.
    const keys = posts.map((r) => r.headers['idempotency-key']);
    expect(new Set(keys).size).toBe(posts.length);
  });

  it('holds the records of a session back while its clock-in is kept', async () => {
    const agent = await signedIn();
    const t0 = agent.clock.now() - 60_000;
    await agent.host.outbox.add('u-1', 'clock_in', 'local-1', JSON.stringify({ timestamp: new Date(t0).toISOString(), activeAfter: '2026-12-14T15:00:00.000Z' }), t0);
    await keepActivity(agent, 3, 'local-1');
    agent.backend.on('POST /api/agent/clock-in', () => answer(503, 'json'));
    agent.controller.delivery.kick();
    await flushAsync();
    expect(agent.backend.paths().filter((p) => p.startsWith('POST'))).toEqual(['POST /api/agent/clock-in']);
  });

  it('adopts the open session the backend answers a retried clock-in with', async () => {
    // The first clock-in reached the backend, whose answer was lost; the retry finds the open session.
    const retried = await signedIn();
    await retried.host.outbox.add('u-1', 'clock_in', 'local-2', JSON.stringify({ timestamp: new Date(retried.clock.now()).toISOString(), activeAfter: '2026-12-14T15:00:00.000Z' }), retried.clock.now());
    await keepActivity(retried, 1, 'local-2');
    retried.backend.on('POST /api/agent/clock-in', () => envelope({ id: 'srv-open', clockInAt: '2026-12-15T01:00:00.000Z' }, 200));
    retried.controller.delivery.kick();
    await flushAsync();
    expect(retried.backend.to('POST', '/api/agent/activity')[0]?.body).toMatchObject({ sessionId: 'srv-open' });
  });
});

describe('accounts', () => {
  it("sends only the signed-in account's records, with its own token", async () => {
    const agent = await signedIn();
    await keepActivity(agent, 2, 'sess-b', 'u-2');
    await keepActivity(agent, 1, 'sess-a', 'u-1');
    agent.controller.delivery.kick();
    await flushAsync();
    const sent = agent.backend.to('POST', '/api/agent/activity');
    expect(sent.map((r) => (r.body as { sessionId: string }).sessionId)).toEqual(['sess-a']);
    expect(sent.every((r) => r.headers.authorization === 'Bearer tok-1')).toBe(true);
    expect(await summary(agent, 'u-2')).toMatchObject({ waiting: 2 });
    expect(agent.state.syncMessage.value).toBeNull();

    // The other account signs in: its records go with its token, u-1's stay untouched.
    await agent.controller.signOut();
    agent.backend.on('GET /api/web/auth/me', () => envelope({ id: 'u-2', fullName: 'Bo', email: 'bo@acme.test', role: 'EMPLOYEE', organization: { name: 'Acme' } }));
    await keepActivity(agent, 1, 'sess-a2', 'u-1');
    agent.host.token = 'tok-2';
    await agent.controller.restoreSession();
    await flushAsync();
    const later = agent.backend.to('POST', '/api/agent/activity').slice(1);
    expect(later.map((r) => [(r.body as { sessionId: string }).sessionId, r.headers.authorization])).toEqual([
      ['sess-b', 'Bearer tok-2'],
      ['sess-b', 'Bearer tok-2'],
    ]);
    expect(await summary(agent, 'u-1')).toMatchObject({ waiting: 1 });
  });
});

describe('backoff', () => {
  it('waits 5 s, doubling to a 5-minute cap, with bounded jitter', () => {
    expect([0, 1, 2, 3, 4, 5, 6, 10].map((n) => backoffDelay(n, () => 0.5))).toEqual([5000, 10_000, 20_000, 40_000, 80_000, 160_000, 300_000, 300_000]);
    expect(backoffDelay(0, () => 0)).toBe(4000);
    expect(backoffDelay(0, () => 0.999999)).toBe(6000);
    expect(backoffDelay(7, () => 0.999999)).toBe(BACKOFF_CAP_MS);
  });

  it('probes with one request at a time on that schedule, then drains the backlog, showing progress', async () => {
    const agent = await signedIn();
    let up = false;
    let inFlight = 0;
    let most = 0;
    agent.backend.on('POST /api/agent/activity', async () => {
      inFlight++;
      most = Math.max(most, inFlight);
      await new Promise((r) => setImmediate(r));
      inFlight--;
      if (!up) throw new TypeError('Failed to fetch');
      return envelope({}, 201);
    });
    await keepActivity(agent, 40);
    agent.controller.delivery.kick();
    await flushAsync();
    const tries = () => agent.backend.to('POST', '/api/agent/activity').length;
    // The first round may have had a few in flight; from then on one probe per wait.
    const first = tries();
    expect(first).toBeLessThanOrEqual(PIPELINE_DEPTH);
    expect(agent.state.syncMessage.value).toBe(offlineWaitingStatus(40));
    most = 0;
    const schedule: number[] = [];
    let last = agent.clock.now();
    for (let i = 0; i < 8; i++) {
      const before = tries();
      const wait = agent.clock.timeouts()[0]!;
      await agent.clock.advance(wait);
      expect(tries()).toBe(before + 1);
      schedule.push(agent.clock.now() - last);
      last = agent.clock.now();
    }
    expect(schedule).toEqual([5000, 10_000, 20_000, 40_000, 80_000, 160_000, 300_000, 300_000]);
    expect(most).toBe(1);

    up = true;
    const progress: string[] = [];
    const stop = agent.state.syncMessage.subscribe((t) => t && progress.push(t));
    await agent.clock.advance(agent.clock.timeouts()[0]!);
    await flushAsync();
    stop();
    expect(await summary(agent)).toMatchObject({ waiting: 0 });
    expect(progress).toContain(sendingStatus(0, 39));
    expect(agent.state.syncMessage.value).toBeNull();
    expect(agent.state.lastSyncLabel.value).toMatch(/^Today at /);
  });
});

describe('offline start', () => {
  async function keptProfile(): Promise<Agent> {
    const agent = makeAgent();
    await agent.host.outbox.setState('profile', JSON.stringify({ userId: 'u-1', fullName: 'Ann Lee', email: 'ann@acme.test', organizationName: 'Acme' }));
    agent.host.token = 'tok-1';
    return agent;
  }

  it.each<[string, Route]>([
    ['no answer', networkError],
    ['a 503', () => answer(503, 'html')],
    ['a 408', () => answer(408, 'empty')],
    ['a 429', () => answer(429, 'json')],
  ])('opens the main screen from the kept profile on %s, then a 401 on the re-check signs out', async (_name, failure) => {
    const agent = await keptProfile();
    agent.backend.on('GET /api/web/auth/me', failure);
    await agent.controller.restoreSession();
    await flushAsync();
    expect([agent.state.isAuthenticated.value, agent.state.fullName.value, agent.state.organizationName.value]).toEqual([true, 'Ann Lee', 'Acme']);
    expect(agent.state.syncMessage.value).toBe(STATUS_OFFLINE);
    expect(agent.logger.texts('warn')).toContain(LOG_OFFLINE_START);
    // Neither recovery nor records go out until the backend has confirmed the token.
    expect(agent.backend.to('GET', '/api/agent/active-session')).toEqual([]);

    await agent.clock.advance(5000);
    expect(agent.backend.to('GET', '/api/web/auth/me')).toHaveLength(2);
    agent.backend.on('GET /api/web/auth/me', () => answer(401, 'json'));
    await agent.clock.advance(10_000);
    expect(agent.backend.to('GET', '/api/web/auth/me')).toHaveLength(3);
    expect(agent.state.isAuthenticated.value).toBe(false);
    expect(agent.host.token).toBeNull();
  });

  it('comes back clocked in to the kept session, keeps recording, and sends all once the backend answers', async () => {
    const agent = await keptProfile();
    const start = agent.clock.now() - 3_600_000;
    await agent.host.outbox.add('u-1', 'clock_in', 'local-9', JSON.stringify({ timestamp: new Date(start).toISOString(), activeAfter: '2026-12-14T15:00:00.000Z' }), start);
    await agent.host.outbox.setState('open_session', JSON.stringify({ account: 'u-1', localId: 'local-9', remoteId: null, start }));
    agent.backend.on('GET /api/web/auth/me', networkError);
    await agent.controller.restoreSession();
    await flushAsync();
    expect([agent.state.isClockedIn.value, agent.state.sessionId.value, agent.state.elapsedSeconds.value]).toEqual([true, 'local-9', 3600]);

    await agent.clock.advance(30_000);
    expect(agent.state.syncMessage.value).toBe(offlineWaitingStatus(7));
    expect(agent.backend.to('POST', '/api/agent/activity')).toEqual([]);

    agent.backend.on('GET /api/web/auth/me', () =>
      envelope({ id: 'u-1', fullName: 'Ann Lee', email: 'ann@acme.test', role: 'EMPLOYEE', organization: { name: 'Acme' } }),
    );
    agent.backend.on('POST /api/agent/clock-in', () => envelope({ id: 'srv-9' }, 201));
    agent.backend.on('GET /api/agent/active-session', () => envelope({ id: 'srv-9', clockInAt: new Date(start).toISOString() }));
    await agent.clock.advance(20_000);
    expect(agent.backend.to('POST', '/api/agent/clock-in')).toHaveLength(1);
    expect(agent.backend.to('POST', '/api/agent/activity').length).toBeGreaterThanOrEqual(3);
    expect(agent.backend.to('POST', '/api/agent/activity').every((r) => (r.body as { sessionId: string }).sessionId === 'srv-9')).toBe(true);
    expect(agent.state.sessionId.value).toBe('srv-9');
    expect(agent.state.isClockedIn.value).toBe(true);
    expect(agent.state.syncMessage.value).toBeNull();
    // Recovery ran once nothing waited any more, and agreed.
    expect(agent.backend.to('GET', '/api/agent/active-session')).toHaveLength(1);
    expect(JSON.parse((await agent.host.outbox.getState('open_session'))!)).toMatchObject({ account: 'u-1', remoteId: 'srv-9' });
  });

  it("does not take up another day's kept session", async () => {
    const agent = await keptProfile();
    const start = agent.clock.now() - 24 * 3_600_000;
    await agent.host.outbox.setState('open_session', JSON.stringify({ account: 'u-1', localId: 'local-9', remoteId: 'srv-1', start }));
    agent.backend.on('GET /api/web/auth/me', networkError);
    await agent.controller.restoreSession();
    await flushAsync();
    expect(agent.state.isClockedIn.value).toBe(false);
    expect(await agent.host.outbox.getState('open_session')).toBeNull();
  });

  it('stays signed out as before when no profile was kept', async () => {
    const agent = makeAgent();
    agent.host.token = 'tok-1';
    agent.backend.on('GET /api/web/auth/me', networkError);
    await agent.controller.restoreSession();
    expect(agent.state.isAuthenticated.value).toBe(false);
    expect(agent.host.token).toBe('tok-1');
  });
});

describe('a store that cannot be used', () => {
  it('keeps the records in memory, says so, and still delivers them', async () => {
    const agent = makeAgent();
    for (const cmd of ['outbox_add', 'outbox_add_screenshot', 'outbox_list', 'outbox_summary', 'local_state_get', 'local_state_set']) {
      agent.host.fail(cmd, `${LOCAL_STORE_UNAVAILABLE_PREFIX}database or disk is full`);
    }
    await signedIn(agent);
    await agent.controller.toggleClock();
    await flushAsync();
    await agent.clock.advance(20_000);
    expect(agent.state.syncMessage.value).toBe(STATUS_MEMORY_ONLY);
    expect(agent.state.sessionId.value).toBe('srv-1');
    expect(agent.backend.to('POST', '/api/agent/activity')).toHaveLength(2);
  });

  it('does not fall back on an argument error, and the record is not lost silently', async () => {
    const agent = await signedIn();
    agent.host.fail('outbox_add', 'invalid args `body` for command `outbox_add`');
    await agent.controller.toggleClock();
    await flushAsync();
    expect(agent.controller.outbox.memoryOnly.value).toBe(false);
    expect(agent.logger.texts('error').length).toBeGreaterThan(0);
  });
});
