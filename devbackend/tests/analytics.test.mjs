import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import { startTestServer, todayRange, formQuery, iso } from './harness.mjs';

let t;
before(async () => {
  t = await startTestServer();
});
after(() => t.close());

const DAY = { start: '2026-03-10T00:00:00.000Z', end: '2026-03-10T23:59:59.999Z' };
const at = (time) => `2026-03-10T${time}Z`;

async function freshEmployee() {
  const email = `emp-${crypto.randomUUID()}@example.test`;
  await t.api('POST', '/__dev/accounts', { body: { email, password: 'pw', role: 'EMPLOYEE' } });
  const { token, user } = await t.login({ email, password: 'pw' });
  const post = async (path, body) => {
    const r = await t.api('POST', path, { token, body });
    assert.ok(r.status < 300, `${path}: ${r.text}`);
    return r.json.data;
  };
  return {
    token,
    id: user.id,
    async session(clockIn, clockOut) {
      const s = await post('/api/agent/clock-in', { timestamp: clockIn, activeAfter: clockIn });
      if (clockOut) await post('/api/agent/clock-out', { sessionId: s.id, timestamp: clockOut });
      return s.id;
    },
    slice: (capturedAt, idle) =>
      post('/api/agent/usage', {
        sessionId: crypto.randomUUID(), appName: 'Editor', durationSeconds: 10,
        idleSeconds: idle ? 10 : 0, isIdle: idle, capturedAt,
      }),
    activity: (capturedAt, mouseMoves, keyPresses) =>
      post('/api/agent/activity', { sessionId: crypto.randomUUID(), mouseMoves, keyPresses, capturedAt }),
    async analytics(range = DAY) {
      const q = formQuery([['userId', user.id], ['startDate', range.start], ['endDate', range.end]]);
      const r = await t.api('GET', `/api/web/dashboard/analytics?${q}`, { token });
      assert.equal(r.status, 200, r.text);
      return r.json.data;
    },
  };
}

test('work time is clipped to the range, input totals and active time count only records inside it', async () => {
  const e = await freshEmployee();
  const a = await e.session(at('08:00:00.000'), at('10:00:00.000'));
  const b = await e.session('2026-03-09T23:00:00.000Z', at('01:00:00.000'));
  const c = await e.session(at('12:00:00.500'), at('12:30:00.000'));
  await e.session('2026-03-11T08:00:00.000Z', '2026-03-11T09:00:00.000Z');
  for (const time of ['08:00:10.000', '08:00:20.000', '09:00:00.000']) await e.slice(at(time), false);
  for (const time of ['08:00:30.000', '08:00:40.000']) await e.slice(at(time), true);
  await e.slice('2026-03-09T23:30:00.000Z', false);
  await e.activity(at('08:00:10.000'), 5, 1);
  await e.activity(at('08:00:20.000'), 7, 2);
  await e.activity('2026-03-11T00:00:00.000Z', 100, 100);

  const data = await e.analytics();
  // 7200 s + 3600 s (from midnight) + 1799.5 s, rounded down.
  assert.equal(data.workSeconds, 12599);
  assert.equal(data.activeSeconds, 30);
  assert.equal(data.productivityPercent, 0);
  assert.equal(data.totalMouseMoves, 12);
  assert.equal(data.totalKeyPresses, 3);
  assert.deepEqual(data.sessions.map((s) => s.id), [c, a, b]);
  assert.deepEqual(data.sessions[0], { id: c, clockInAt: at('12:00:00.500'), clockOutAt: at('12:30:00.000') });
});

test('productivity is the whole percentage of active over work time, at most 100', async () => {
  const cases = [
    // [work seconds, non-idle slices, idle slices, expected percent]
    [100, 7, 3, 70],
    [300, 1, 0, 3],
    [120, 1, 0, 8],
    [10, 3, 0, 100],
    [0, 2, 0, 0],
  ];
  for (const [work, active, idle, percent] of cases) {
    const e = await freshEmployee();
    if (work) await e.session(at('09:00:00.000'), iso(Date.parse(at('09:00:00.000')) + work * 1000));
    for (let i = 0; i < active + idle; i++) await e.slice(iso(Date.parse(at('09:00:00.000')) + i * 10_000), i >= active);
    const data = await e.analytics();
    assert.equal(data.workSeconds, work);
    assert.equal(data.activeSeconds, active * 10);
    assert.equal(data.productivityPercent, percent, `work ${work}, active ${active * 10}`);
  }
});

test('an open session counts up to now and shows no clock-out', async () => {
  const e = await freshEmployee();
  const started = Date.now() - 90_000;
  const { start, end } = todayRange();
  // Keep the test valid just after midnight, when 90 s ago was yesterday.
  const range = started >= Date.parse(start) ? { start, end } : { start: iso(started - 1000), end };
  await e.session(iso(started), null);
  const data = await e.analytics(range);
  assert.ok(data.workSeconds >= 90 && data.workSeconds < 120, String(data.workSeconds));
  assert.equal(data.sessions.length, 1);
  assert.equal(data.sessions[0].clockOutAt, null);
});

test('a session left open on an earlier day is closed at its last record by the next clock-in', async () => {
  const e = await freshEmployee();
  const stale = await e.session('2026-03-09T09:00:00.000Z', null);
  await t.api('POST', '/api/agent/activity', {
    token: e.token, body: { sessionId: stale, mouseMoves: 1, keyPresses: 1, capturedAt: '2026-03-09T11:30:00.000Z' },
  });
  const empty = await e.session('2026-03-09T12:00:00.000Z', '2026-03-09T12:00:01.000Z');
  assert.ok(empty);
  // Without the clean-up the stale session would count all of the 10th.
  await e.session(at('08:00:00.000'), at('09:00:00.000'));
  const previous = await e.analytics({ start: '2026-03-09T00:00:00.000Z', end: '2026-03-09T23:59:59.999Z' });
  assert.equal(previous.workSeconds, 2.5 * 3600 + 1);
  assert.equal((await e.analytics()).workSeconds, 3600);
});
