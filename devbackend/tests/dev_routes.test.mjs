// The /__dev/ switches open only with the secret printed at start, and they
// never take over an existing account.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startTestServer, EMPLOYEE, SUPERVISOR } from './harness.mjs';
import { DEV_SECRET_REFUSED } from '../lib/dev_secret.mjs';
import { ACCOUNT_EXISTS } from '../server.mjs';
import { OVERRIDE_MESSAGE } from '../lib/answer_overrides.mjs';

let t;
before(async () => {
  t = await startTestServer();
});
after(() => t.close());

// Every route with a body that would change something if it got through.
const ROUTES = [
  ['GET', '/__dev/requests', undefined],
  ['GET', '/__dev/info', undefined],
  ['POST', '/__dev/reset-log', {}],
  ['POST', '/__dev/accounts', { email: 'intruder@example.test', password: 'pw', role: 'SUPERVISOR', organization: 'Elsewhere Ltd' }],
  ['POST', '/__dev/expire-tokens', {}],
  ['POST', '/__dev/feed-mode', { mode: 'error' }],
  ['POST', '/__dev/geo', { status: 500 }],
  ['POST', '/__dev/answers', { method: 'GET', path: '/api/web/auth/me', status: 503 }],
  ['GET', '/__dev/no-such-route', undefined],
];

test('without the secret, or with a wrong one, every dev route is refused and changes nothing', async () => {
  const { token } = await t.login();
  await t.api('GET', '/json/');
  const logged = t.srv.requests().length;
  const wrong = [null, '', 'guess', `${t.srv.devSecret}x`, t.srv.devSecret.slice(1), t.srv.devSecret.toLowerCase()];
  for (const devSecret of wrong) {
    for (const [method, path, body] of ROUTES) {
      const r = await t.api(method, path, { body, devSecret });
      assert.equal(r.status, 401, `${method} ${path} with ${JSON.stringify(devSecret)}`);
      assert.deepEqual(r.json, { success: false, data: null, message: DEV_SECRET_REFUSED });
    }
  }
  // Nothing happened: the log is whole, the intruder cannot sign in, the token works, the feed and geo answer as before.
  assert.ok(t.srv.requests().length >= logged, 'the request log was cleared');
  const intruder = await t.api('POST', '/api/web/auth/login', { body: { email: 'intruder@example.test', password: 'pw' } });
  assert.equal(intruder.status, 401);
  assert.equal((await t.api('GET', '/api/web/auth/me', { token })).status, 200);
  assert.equal(t.srv.feed.mode, 'normal');
  assert.equal((await t.api('GET', '/json/')).status, 200);
});

test("a switched answer replaces the endpoint's for as many requests as asked, then the endpoint answers again", async () => {
  const { token, user } = await t.login();
  const cases = [
    [503, 'json', (r) => assert.deepEqual(r.json, { success: false, data: null, message: OVERRIDE_MESSAGE })],
    [500, 'html', (r) => assert.match(r.headers.get('content-type'), /^text\/html/)],
    [401, 'empty', (r) => assert.equal(r.text, '')],
    [200, 'html', (r) => assert.equal(r.json, null)],
  ];
  for (const [status, body, check] of cases) {
    assert.equal((await t.api('POST', '/__dev/answers', { body: { method: 'GET', path: '/api/web/auth/me', status, body, times: 1 } })).status, 200);
    const r = await t.api('GET', '/api/web/auth/me', { token });
    assert.equal(r.status, status, `${status} ${body}`);
    check(r);
    const me = await t.api('GET', '/api/web/auth/me', { token });
    assert.equal(me.status, 200, 'the next request reaches the endpoint');
    assert.equal(me.json.data.id, user.id);
  }
  // Until cleared: the activity endpoint stores nothing while it is switched, and the log keeps the body sent.
  await t.api('POST', '/__dev/answers', { body: { method: 'POST', path: '/api/agent/activity', status: 503 } });
  const record = { sessionId: crypto.randomUUID(), mouseMoves: 1, keyPresses: 2, capturedAt: new Date().toISOString() };
  for (let i = 0; i < 2; i++) assert.equal((await t.api('POST', '/api/agent/activity', { token, body: record })).status, 503);
  assert.deepEqual(t.srv.requests({ method: 'POST', path: '/api/agent/activity' }).map((e) => [e.status, e.body.mouseMoves]), [[503, 1], [503, 1]]);
  await t.api('POST', '/__dev/answers', { body: {} });
  assert.equal((await t.api('POST', '/api/agent/activity', { token, body: record })).status, 201);
});

test("a slow answer is the endpoint's own, made on arrival and sent late", async () => {
  const { token } = await t.login();
  await t.api('POST', '/__dev/answers', { body: { method: 'GET', path: '/api/web/auth/me', delayMs: 400, times: 1 } });
  const started = Date.now();
  const r = await t.api('GET', '/api/web/auth/me', { token });
  assert.equal(r.status, 200);
  assert.ok(Date.now() - started >= 380, `answered after ${Date.now() - started} ms`);
});

test('switched answers are checked', async () => {
  for (const body of [
    { method: 'PUT', path: '/api/web/auth/me', status: 503 },
    { method: 'GET', path: '/__dev/info', status: 503 },
    { method: 'GET', path: '/api/web/auth/me', status: 99 },
    { method: 'GET', path: '/api/web/auth/me', status: 503, body: 'xml' },
    { method: 'GET', path: '/api/web/auth/me', delayMs: 600_000 },
    { method: 'GET', path: '/api/web/auth/me', status: 503, times: 0 },
    { method: 'GET', path: '/api/web/auth/me' },
  ]) {
    assert.equal((await t.api('POST', '/__dev/answers', { body })).status, 400, JSON.stringify(body));
  }
});

test('with the secret the dev routes work', async () => {
  const info = await t.api('GET', '/__dev/info');
  assert.equal(info.status, 200);
  assert.equal(info.json.data.url, t.srv.url);
  const geo = await t.api('POST', '/__dev/geo', { body: { status: 503 } });
  assert.equal(geo.status, 200);
  assert.equal((await t.api('GET', '/json/')).status, 503);
  await t.api('POST', '/__dev/geo', { body: {} });
  assert.equal((await t.api('GET', '/__dev/requests?path=/json/')).json.data.at(-1).status, 503);
});

test('a dev account is created once; an existing one is never overwritten', async () => {
  const fresh = { email: 'new@example.test', password: 'new-pass', role: 'EMPLOYEE', fullName: 'New Person' };
  const created = await t.api('POST', '/__dev/accounts', { body: fresh });
  assert.equal(created.status, 201);
  assert.equal((await t.login(fresh)).user.fullName, 'New Person');

  const takeovers = [
    { ...fresh, password: 'other-pass' },
    { email: EMPLOYEE.email, password: 'attacker-pass', role: 'EMPLOYEE' },
    { email: SUPERVISOR.email.toUpperCase(), password: 'attacker-pass', role: 'SUPERVISOR', organization: 'Elsewhere Ltd' },
    { email: EMPLOYEE.email, password: EMPLOYEE.password, role: 'SUPERVISOR' },
  ];
  for (const body of takeovers) {
    const r = await t.api('POST', '/__dev/accounts', { body });
    assert.equal(r.status, 409, body.email);
    assert.equal(r.json.message, ACCOUNT_EXISTS);
  }
  // The accounts sign in as before, with their own passwords, roles and organisations.
  for (const account of [fresh, EMPLOYEE, SUPERVISOR]) {
    const { user, organization } = await t.login(account);
    assert.equal(user.role, account.role);
    assert.equal(organization.name, 'Example Organisation');
  }
  const attacker = await t.api('POST', '/api/agent/auth/login', { body: { email: EMPLOYEE.email, password: 'attacker-pass', deviceLabel: 'x' } });
  assert.equal(attacker.status, 401);
});
