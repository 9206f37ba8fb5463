// The /__dev/ switches open only with the secret printed at start, and they
// never take over an existing account.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startTestServer, EMPLOYEE, SUPERVISOR } from './harness.mjs';
import { DEV_SECRET_REFUSED } from '../lib/dev_secret.mjs';
import { ACCOUNT_EXISTS } from '../server.mjs';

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
