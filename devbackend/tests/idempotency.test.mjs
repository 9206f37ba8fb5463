// Idempotency-Key on the agent's record endpoints: a request repeated with its key (its
// first answer was lost on the way) is answered as the first time and stored once.
import test from 'node:test';
import assert from 'node:assert/strict';
import { startServer } from '../server.mjs';
import { IDEMPOTENCY_KEY_INVALID, IDEMPOTENCY_KEY_OTHER_PATH } from '../lib/api.mjs';
import { iso, startTestServer, todayRange } from './harness.mjs';

test('a repeated key gets the first answer and stores nothing more, across a restart on the same data', async () => {
  const t = await startTestServer();
  try {
    const { token } = await t.login();
    const { start } = todayRange();
    const clockIn = { timestamp: iso(Date.now() - 60_000), activeAfter: start };
    const first = await t.api('POST', '/api/agent/clock-in', { token, body: clockIn, headers: { 'Idempotency-Key': 'inst-1' } });
    assert.equal(first.status, 201);
    const again = await t.api('POST', '/api/agent/clock-in', { token, body: clockIn, headers: { 'Idempotency-Key': 'inst-1' } });
    assert.equal(again.status, 201);
    assert.equal(again.headers.get('idempotent-replayed'), 'true');
    assert.deepEqual(again.json, first.json);

    const sessionId = first.json.data.id;
    const activity = { sessionId, mouseMoves: 3, keyPresses: 1, capturedAt: iso(Date.now() - 50_000) };
    for (let i = 0; i < 3; i++) {
      const r = await t.api('POST', '/api/agent/activity', { token, body: activity, headers: { 'Idempotency-Key': 'inst-2' } });
      assert.equal(r.status, 201);
    }
    // Without a key each request is a new record, as before.
    await t.api('POST', '/api/agent/activity', { token, body: activity });
    const rows = () => t.srv.store.db.prepare('SELECT COUNT(*) AS n FROM activity_records WHERE session_id = ?').get(sessionId).n;
    assert.equal(rows(), 2);

    // A key is the user's own: another request under it at another endpoint is refused.
    const other = await t.api('POST', '/api/agent/usage', {
      token,
      body: { sessionId, appName: 'X', durationSeconds: 10, idleSeconds: 0, isIdle: false, capturedAt: activity.capturedAt },
      headers: { 'Idempotency-Key': 'inst-2' },
    });
    assert.equal(other.status, 422);
    assert.equal(other.json.message, IDEMPOTENCY_KEY_OTHER_PATH);

    const bad = await t.api('POST', '/api/agent/activity', { token, body: activity, headers: { 'Idempotency-Key': 'has space' } });
    assert.equal(bad.status, 400);
    assert.equal(bad.json.message, IDEMPOTENCY_KEY_INVALID);

    // A refused request keeps nothing for its key: corrected, it goes through.
    const refused = await t.api('POST', '/api/agent/activity', { token, body: { ...activity, mouseMoves: -1 }, headers: { 'Idempotency-Key': 'inst-3' } });
    assert.equal(refused.status, 400);
    const fixed = await t.api('POST', '/api/agent/activity', { token, body: activity, headers: { 'Idempotency-Key': 'inst-3' } });
    assert.equal(fixed.status, 201);
    assert.equal(rows(), 3);

    // The keys outlive a restart of the backend on the same data folder.
    const dataDir = t.srv.dataDir;
    await t.srv.close();
    const again2 = await startServer({ port: 0, dataDir, quiet: true });
    try {
      const res = await fetch(`${again2.url}/api/agent/activity`, {
        method: 'POST',
        headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json', 'Idempotency-Key': 'inst-2' },
        body: JSON.stringify(activity),
      });
      assert.equal(res.status, 201);
      assert.equal(res.headers.get('idempotent-replayed'), 'true');
      assert.equal(again2.store.db.prepare('SELECT COUNT(*) AS n FROM activity_records WHERE session_id = ?').get(sessionId).n, 3);
    } finally {
      await again2.close();
    }
  } finally {
    await t.close().catch(() => {});
  }
});

test('another user with the same key is a different request', async () => {
  const t = await startTestServer();
  try {
    const a = await t.login();
    await t.srv.createAccount({ role: 'EMPLOYEE', email: 'second@example.test', password: 'second-pass', fullName: 'Second' });
    const b = await t.login({ email: 'second@example.test', password: 'second-pass' });
    const { start } = todayRange();
    const body = { timestamp: iso(Date.now() - 1000), activeAfter: start };
    const ra = await t.api('POST', '/api/agent/clock-in', { token: a.token, body, headers: { 'Idempotency-Key': 'same' } });
    const rb = await t.api('POST', '/api/agent/clock-in', { token: b.token, body, headers: { 'Idempotency-Key': 'same' } });
    assert.equal(ra.status, 201);
    assert.equal(rb.status, 201);
    assert.notEqual(ra.json.data.id, rb.json.data.id);
  } finally {
    await t.close();
  }
});

test('the preflight allows the Idempotency-Key header', async () => {
  const t = await startTestServer();
  try {
    const r = await fetch(`${t.srv.url}/api/agent/activity`, {
      method: 'OPTIONS',
      headers: { Origin: 'marivane://app', 'Access-Control-Request-Method': 'POST', 'Access-Control-Request-Headers': 'authorization,content-type,idempotency-key' },
    });
    assert.equal(r.status, 204);
    assert.match(r.headers.get('access-control-allow-headers'), /Idempotency-Key/);
  } finally {
    await t.close();
  }
});
