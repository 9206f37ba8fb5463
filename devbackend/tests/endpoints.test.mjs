import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import { startTestServer, SUPERVISOR, todayRange, formQuery, iso } from './harness.mjs';

let t;
let token;
let userId;
before(async () => {
  t = await startTestServer();
  const data = await t.login();
  token = data.token;
  userId = data.user.id;
});
after(() => t.close());

const post = (path, body, tok = token) => t.api('POST', path, { token: tok, body });

// Runs a table of [label, body, status, message fragment] against one endpoint.
async function table(path, cases) {
  for (const [label, body, status, fragment] of cases) {
    const r = await post(path, body);
    assert.equal(r.status, status, `${label}: ${r.text}`);
    assert.equal(r.json.success, status < 300, label);
    if (fragment) assert.ok(r.json.message.includes(fragment), `${label}: "${r.json.message}" lacks "${fragment}"`);
  }
}

test('clock-in: accepted and rejected bodies', async () => {
  const { start } = todayRange();
  const now = new Date().toISOString();
  await table('/api/agent/clock-in', [
    ['time without milliseconds', { timestamp: now.replace(/\.\d{3}Z$/, 'Z'), activeAfter: start }, 400, '`timestamp` must be an ISO 8601'],
    ['time with offset', { timestamp: now.replace('Z', '+00:00'), activeAfter: start }, 400, '`timestamp`'],
    ['impossible date', { timestamp: '2026-02-30T10:00:00.000Z', activeAfter: start }, 400, '`timestamp`'],
    ['activeAfter missing', { timestamp: now }, 400, 'Missing field `activeAfter`'],
    ['location partly given', { timestamp: now, activeAfter: start, latitude: 1, longitude: 2 }, 400, 'all together'],
    ['location as null', { timestamp: now, activeAfter: start, latitude: null, longitude: null, locationSource: null }, 400, 'not sent as null'],
    ['latitude as text', { timestamp: now, activeAfter: start, latitude: '48.8', longitude: 2, locationSource: 'ip' }, 400, '`latitude` must be a number'],
    ['latitude out of range', { timestamp: now, activeAfter: start, latitude: 91, longitude: 2, locationSource: 'ip' }, 400, '`latitude`'],
    ['unknown source', { timestamp: now, activeAfter: start, latitude: 1, longitude: 2, locationSource: 'wifi' }, 400, '"gps", "ip"'],
    ['extra field', { timestamp: now, activeAfter: start, sessionId: crypto.randomUUID() }, 400, 'Unexpected field `sessionId`'],
    ['with position', { timestamp: now, activeAfter: start, latitude: 48.85, longitude: 2.35, locationSource: 'gps' }, 201, 'Clocked in'],
    // A second clock-in on the same day hands back the open session.
    ['again', { timestamp: now, activeAfter: start }, 200, 'already open'],
  ]);
  const active = await t.api('GET', `/api/agent/active-session?${formQuery({ activeAfter: start })}`, { token });
  assert.equal(active.json.data.clockInAt, now);
  assert.equal(active.json.data.latitude, 48.85);
  assert.equal(active.json.data.locationSource, 'gps');
  const closed = await post('/api/agent/clock-out', { sessionId: active.json.data.id, timestamp: new Date().toISOString() });
  assert.equal(closed.status, 200);
});

test('clock-in without a position stores a session without one; no token is 401', async () => {
  const { start } = todayRange();
  const r = await post('/api/agent/clock-in', { timestamp: new Date().toISOString(), activeAfter: start });
  assert.equal(r.status, 201);
  assert.equal(r.json.data.latitude, null);
  const anonymous = await t.api('POST', '/api/agent/clock-in', { body: { timestamp: new Date().toISOString(), activeAfter: start } });
  assert.equal(anonymous.status, 401);
  await post('/api/agent/clock-out', { sessionId: r.json.data.id, timestamp: new Date().toISOString() });
});

test('active-session: query must be exactly activeAfter, form-encoded', async () => {
  const { start } = todayRange();
  const cases = [
    [`activeAfter=${start}`, 400, 'not form-encoded'],
    [`activeAfter=${encodeURIComponent(start).toLowerCase()}`, 400, 'not form-encoded'],
    ['', 400, 'exactly the keys activeAfter'],
    [`${formQuery({ activeAfter: start })}&x=1`, 400, 'exactly the keys'],
    [formQuery({ activeAfter: 'today' }), 400, 'ISO 8601'],
    [formQuery({ activeAfter: start }), 200, 'No active session'],
  ];
  for (const [query, status, fragment] of cases) {
    const r = await t.api('GET', `/api/agent/active-session?${query}`, { token });
    assert.equal(r.status, status, query);
    assert.ok(r.json.message.includes(fragment), `${query}: ${r.json.message}`);
  }
  const open = await post('/api/agent/clock-in', { timestamp: new Date().toISOString(), activeAfter: start });
  const later = iso(Date.now() + 60_000);
  const after = await t.api('GET', `/api/agent/active-session?${formQuery({ activeAfter: later })}`, { token });
  assert.equal(after.json.data, null, 'a session that began before activeAfter is not active');
  await post('/api/agent/clock-out', { sessionId: open.json.data.id, timestamp: new Date().toISOString() });
});

test('clock-out: by id, without id, and the failures', async () => {
  const { start } = todayRange();
  const t0 = Date.now();
  const open = (await post('/api/agent/clock-in', { timestamp: iso(t0), activeAfter: start })).json.data;
  await table('/api/agent/clock-out', [
    ['sessionId null', { sessionId: null, timestamp: iso(t0 + 1000) }, 400, 'not sent as null'],
    ['sessionId not a UUID', { sessionId: 'abc', timestamp: iso(t0 + 1000) }, 400, 'UUID'],
    ['unknown session', { sessionId: crypto.randomUUID(), timestamp: iso(t0 + 1000) }, 404, 'Unknown session'],
    ['before clock-in', { sessionId: open.id, timestamp: iso(t0 - 1000) }, 400, 'before the session'],
    ['missing timestamp', { sessionId: open.id }, 400, 'Missing field `timestamp`'],
    ['by id', { sessionId: open.id, timestamp: iso(t0 + 5000) }, 200, 'Clocked out'],
    ['already closed', { sessionId: open.id, timestamp: iso(t0 + 6000) }, 409, 'already closed'],
    ['no open session left', { timestamp: iso(t0 + 7000) }, 404, 'No open session'],
  ]);
  const second = (await post('/api/agent/clock-in', { timestamp: iso(t0 + 8000), activeAfter: start })).json.data;
  const r = await post('/api/agent/clock-out', { timestamp: iso(t0 + 9000) });
  assert.equal(r.status, 200);
  assert.equal(r.json.data.id, second.id);
  assert.equal(r.json.data.clockOutAt, iso(t0 + 9000));
});

test('activity: accepted and rejected bodies', async () => {
  const sessionId = crypto.randomUUID();
  const capturedAt = new Date().toISOString();
  const good = { sessionId, mouseMoves: 12, keyPresses: 3, capturedAt };
  await table('/api/agent/activity', [
    ['negative count', { ...good, mouseMoves: -1 }, 400, '`mouseMoves` must be a whole number'],
    ['fractional count', { ...good, keyPresses: 1.5 }, 400, '`keyPresses` must be a whole number'],
    ['count as text', { ...good, keyPresses: '3' }, 400, '`keyPresses`'],
    ['snake case', { sessionId, mouse_moves: 1, keyPresses: 0, capturedAt }, 400, 'Unexpected field `mouse_moves`'],
    ['missing capturedAt', { sessionId, mouseMoves: 1, keyPresses: 0 }, 400, 'Missing field `capturedAt`'],
    ['upper-case UUID', { ...good, sessionId: sessionId.toUpperCase() }, 400, 'UUID'],
    // A locally made session id is kept: the clock-in may not have reached us.
    ['unknown (local) session', good, 201, 'Activity recorded'],
    ['zero counts', { ...good, mouseMoves: 0, keyPresses: 0 }, 201, null],
  ]);
});

test('usage: omitted-versus-null, idle consistency and host names', async () => {
  const sessionId = crypto.randomUUID();
  const capturedAt = new Date().toISOString();
  const good = {
    sessionId, appName: 'Chromium', windowTitle: 'Docs - Chromium', domain: 'example.com', url: 'https://example.com/a',
    durationSeconds: 10, idleSeconds: 0, isIdle: false, capturedAt,
  };
  const without = (...keys) => Object.fromEntries(Object.entries(good).filter(([k]) => !keys.includes(k)));
  await table('/api/agent/usage', [
    ['empty window title', { ...good, windowTitle: '' }, 400, '`windowTitle` must not be empty'],
    ['null domain', { ...good, domain: null }, 400, '`domain` must be left out'],
    ['null url', { ...good, url: null }, 400, '`url` must be left out'],
    ['domain with scheme', { ...good, domain: 'https://example.com' }, 400, 'host name'],
    ['domain with port', { ...good, domain: 'example.com:8080' }, 400, 'host name'],
    ['empty app name', { ...good, appName: '' }, 400, '`appName`'],
    ['idle but idleSeconds 0', { ...good, isIdle: true }, 400, '`isIdle` is true'],
    ['not idle but all idle', { ...good, idleSeconds: 10 }, 400, '`isIdle` is false'],
    ['idle beyond duration', { ...good, idleSeconds: 11, isIdle: true }, 400, 'must not exceed'],
    ['isIdle as number', { ...good, isIdle: 0 }, 400, 'true or false'],
    ['durationSeconds 0', { ...good, durationSeconds: 0, idleSeconds: 0 }, 400, 'from 1 to 3600'],
    ['full record', good, 201, 'Usage recorded'],
    ['idle record without optional fields', { ...without('windowTitle', 'domain', 'url'), idleSeconds: 10, isIdle: true }, 201, null],
    ['address without scheme and no domain', { ...without('domain'), url: 'intranet/page' }, 201, null],
  ]);
  const stored = t.srv.store.db.prepare('SELECT window_title, domain, url FROM usage_records WHERE is_idle = 1').get();
  assert.deepEqual(stored, { window_title: null, domain: null, url: null });
});

test('agent endpoints refuse supervisors and sessions of other users', async () => {
  const sup = await t.login(SUPERVISOR);
  const { start } = todayRange();
  const r = await post('/api/agent/clock-in', { timestamp: new Date().toISOString(), activeAfter: start }, sup.token);
  assert.equal(r.status, 403);

  await t.api('POST', '/__dev/accounts', { body: { email: 'other@example.test', password: 'pw-other', role: 'EMPLOYEE' } });
  const other = await t.login({ email: 'other@example.test', password: 'pw-other' });
  const mine = (await post('/api/agent/clock-in', { timestamp: new Date().toISOString(), activeAfter: start })).json.data;
  const stolen = [
    ['/api/agent/activity', { sessionId: mine.id, mouseMoves: 1, keyPresses: 1, capturedAt: new Date().toISOString() }],
    ['/api/agent/clock-out', { sessionId: mine.id, timestamp: new Date().toISOString() }],
  ];
  for (const [path, body] of stolen) {
    const res = await post(path, body, other.token);
    assert.equal(res.status, 403, path);
  }
  await post('/api/agent/clock-out', { sessionId: mine.id, timestamp: new Date().toISOString() });
});

test('analytics: query keys, order and permissions', async () => {
  const { start, end } = todayRange();
  const cases = [
    [formQuery([['userId', userId], ['startDate', start], ['endDate', end]]), 200],
    [formQuery([['startDate', start], ['userId', userId], ['endDate', end]]), 400],
    [formQuery([['userId', userId], ['startDate', start]]), 400],
    [formQuery([['userId', userId], ['startDate', end], ['endDate', start]]), 400],
    [formQuery([['userId', crypto.randomUUID()], ['startDate', start], ['endDate', end]]), 403],
  ];
  for (const [query, status] of cases) {
    const r = await t.api('GET', `/api/web/dashboard/analytics?${query}`, { token });
    assert.equal(r.status, status, `${query}: ${r.text}`);
  }
  const other = await t.login({ email: 'other@example.test', password: 'pw-other' });
  const q = formQuery([['userId', userId], ['startDate', start], ['endDate', end]]);
  assert.equal((await t.api('GET', `/api/web/dashboard/analytics?${q}`, { token: other.token })).status, 403);
  const sup = await t.login(SUPERVISOR);
  assert.equal((await t.api('GET', `/api/web/dashboard/analytics?${q}`, { token: sup.token })).status, 200);
  const unknown = formQuery([['userId', crypto.randomUUID()], ['startDate', start], ['endDate', end]]);
  assert.equal((await t.api('GET', `/api/web/dashboard/analytics?${unknown}`, { token: sup.token })).status, 404);
  await t.api('POST', '/__dev/accounts', { body: { email: 'boss@elsewhere.test', password: 'pw-boss', role: 'SUPERVISOR', organization: 'Elsewhere Ltd' } });
  const foreignBoss = await t.login({ email: 'boss@elsewhere.test', password: 'pw-boss' });
  assert.equal((await t.api('GET', `/api/web/dashboard/analytics?${q}`, { token: foreignBoss.token })).status, 403);
});

test('unknown paths and wrong methods', async () => {
  assert.equal((await t.api('GET', '/api/agent/nothing', { token })).status, 404);
  const r = await t.api('GET', '/api/agent/clock-in', { token });
  assert.equal(r.status, 405);
  assert.equal(r.json.success, false);
});
