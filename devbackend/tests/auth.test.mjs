import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startTestServer, EMPLOYEE, SUPERVISOR } from './harness.mjs';

let t;
before(async () => {
  t = await startTestServer();
});
after(() => t.close());

const LOGIN = '/api/agent/auth/login';
const good = { email: EMPLOYEE.email, password: EMPLOYEE.password, deviceLabel: 'Desktop Agent' };

test('sign-in answers the envelope with token, user and organisation', async () => {
  const r = await t.api('POST', LOGIN, { body: good });
  assert.equal(r.status, 200);
  assert.equal(r.json.success, true);
  const { token, user, organization } = r.json.data;
  assert.match(token, /^[A-Za-z0-9_-]{43}$/);
  assert.deepEqual(Object.keys(user).sort(), ['email', 'fullName', 'id', 'role']);
  assert.equal(user.role, 'EMPLOYEE');
  assert.equal(organization.name, 'Example Organisation');
});

test('sign-in rejects bodies that differ from the contract', async () => {
  const cases = [
    [{ ...good, password: 'wrong' }, 401, 'Invalid email or password'],
    [{ ...good, email: 'nobody@example.test' }, 401, 'Invalid email or password'],
    [{ email: good.email, password: good.password }, 400, 'Missing field `deviceLabel`'],
    [{ ...good, deviceLabel: '' }, 400, '`deviceLabel` must not be empty'],
    [{ ...good, remember: true }, 400, 'Unexpected field `remember`'],
    [{ ...good, email: null }, 400, '`email` must not be null'],
    [{ ...good, password: 12345 }, 400, '`password` must be a text'],
    [[good], 400, 'must be a JSON object'],
  ];
  for (const [body, status, message] of cases) {
    const r = await t.api('POST', LOGIN, { body });
    assert.equal(r.status, status, JSON.stringify(body));
    assert.equal(r.json.success, false);
    assert.ok(r.json.message.includes(message), `${r.json.message} should include ${message}`);
  }
  const notJson = await t.api('POST', LOGIN, { rawBody: '{"email":', headers: { 'Content-Type': 'application/json' } });
  assert.equal(notJson.status, 400);
  assert.match(notJson.json.message, /not valid JSON/);
  const form = await t.api('POST', LOGIN, { rawBody: 'email=a', headers: { 'Content-Type': 'application/x-www-form-urlencoded' } });
  assert.equal(form.status, 400);
  assert.match(form.json.message, /Content-Type must be application\/json/);
});

test('me answers the signed-in user; unknown, malformed and expired tokens get 401', async () => {
  const { token } = await t.login();
  const me = await t.api('GET', '/api/web/auth/me', { token, headers: { 'Content-Type': 'application/json' } });
  assert.equal(me.status, 200);
  assert.equal(me.json.data.email, EMPLOYEE.email);
  assert.equal(me.json.data.role, 'EMPLOYEE');
  assert.equal(me.json.data.organization.name, 'Example Organisation');

  const bad = [
    [{}, /bearer token is required/],
    [{ Authorization: `bearer ${token}` }, /"Bearer" followed by one blank/],
    [{ Authorization: `Bearer  ${token}` }, /"Bearer" followed by one blank/],
    [{ Authorization: 'Bearer not-a-token' }, /Invalid or expired token/],
  ];
  for (const [headers, message] of bad) {
    const r = await t.api('GET', '/api/web/auth/me', { headers });
    assert.equal(r.status, 401);
    assert.match(r.json.message, message);
  }

  const expire = await t.api('POST', '/__dev/expire-tokens', { body: { email: EMPLOYEE.email } });
  assert.ok(expire.json.data.expired >= 1);
  const expired = await t.api('GET', '/api/web/auth/me', { token });
  assert.equal(expired.status, 401);
  assert.equal(expired.json.message, 'Invalid or expired token');
});

test('passwords and tokens are stored only as hashes', async () => {
  const { token } = await t.login();
  const db = t.srv.store.db;
  const row = db.prepare('SELECT password_hash FROM users WHERE email = ?').get(EMPLOYEE.email);
  assert.match(row.password_hash, /^scrypt\$16384\$8\$1\$/);
  assert.ok(!row.password_hash.includes(EMPLOYEE.password));
  const tokens = db.prepare('SELECT token_hash FROM tokens').all().map((r) => r.token_hash);
  assert.ok(!tokens.includes(token));
  assert.ok(tokens.every((h) => /^[0-9a-f]{64}$/.test(h)));
});

test('the supervisor page signs in supervisors only', async () => {
  const ok = await t.api('POST', '/api/web/auth/login', { body: { email: SUPERVISOR.email, password: SUPERVISOR.password } });
  assert.equal(ok.status, 200);
  assert.equal(ok.json.data.user.role, 'SUPERVISOR');
  const employee = await t.api('POST', '/api/web/auth/login', { body: { email: EMPLOYEE.email, password: EMPLOYEE.password } });
  assert.equal(employee.status, 403);
  const wrong = await t.api('POST', '/api/web/auth/login', { body: { email: EMPLOYEE.email, password: 'x' } });
  assert.equal(wrong.status, 401);
  // The agent's own sign-in does not look at the role; me tells the agent.
  const { token } = await t.login(SUPERVISOR);
  const me = await t.api('GET', '/api/web/auth/me', { token });
  assert.equal(me.json.data.role, 'SUPERVISOR');
});

test('CORS admits exactly the agent origins and the backend itself', async () => {
  const own = t.srv.url;
  for (const origin of ['marivane://app', 'http://marivane.localhost', own]) {
    const pre = await t.api('OPTIONS', '/api/agent/activity', {
      headers: { Origin: origin, 'Access-Control-Request-Method': 'POST', 'Access-Control-Request-Headers': 'authorization,content-type' },
    });
    assert.equal(pre.status, 204, origin);
    assert.equal(pre.headers.get('access-control-allow-origin'), origin);
    assert.match(pre.headers.get('access-control-allow-headers'), /Authorization, Content-Type/);
    const geo = await t.api('GET', '/json/', { headers: { Origin: origin } });
    assert.equal(geo.headers.get('access-control-allow-origin'), origin);
  }
  for (const origin of ['http://evil.example', 'marivane://other', 'http://127.0.0.1:1', 'null']) {
    const pre = await t.api('OPTIONS', '/api/agent/activity', { headers: { Origin: origin } });
    assert.equal(pre.status, 403, origin);
    assert.equal(pre.headers.get('access-control-allow-origin'), null);
    const login = await t.api('POST', LOGIN, { body: good, headers: { Origin: origin } });
    assert.equal(login.status, 403, origin);
  }
});

test('the IP-geolocation stand-in answers a position and can be switched', async () => {
  const r = await t.api('GET', '/json/');
  assert.equal(typeof r.json.latitude, 'number');
  assert.equal(typeof r.json.longitude, 'number');
  await t.api('POST', '/__dev/geo', { body: { body: { latitude: '48.85', ip: '1.2.3.4' } } });
  assert.deepEqual((await t.api('GET', '/json/')).json, { latitude: '48.85', ip: '1.2.3.4' });
  await t.api('POST', '/__dev/geo', { body: { status: 500 } });
  assert.equal((await t.api('GET', '/json/')).status, 500);
  await t.api('POST', '/__dev/geo', { body: {} });
  assert.equal((await t.api('GET', '/json/')).json.latitude, 48.8566);
});

test('the request log holds what was sent, with secrets redacted', async () => {
  await t.api('POST', '/__dev/reset-log', { body: {} });
  const { token } = await t.login();
  await t.api('GET', '/api/web/auth/me', { token, headers: { Origin: 'marivane://app' } });
  const log = (await t.api('GET', '/__dev/requests')).json.data;
  assert.deepEqual(log.map((e) => e.path), ['/api/agent/auth/login', '/api/web/auth/me']);
  assert.deepEqual(log[0].body, { email: EMPLOYEE.email, password: '[redacted]', deviceLabel: 'Desktop Agent' });
  assert.equal(log[1].headers.authorization, 'Bearer [redacted]');
  assert.equal(log[1].headers.origin, 'marivane://app');
  assert.equal(log[1].auth.email, EMPLOYEE.email);
  assert.equal(log[1].status, 200);
  assert.ok(!JSON.stringify(log).includes(token));
  assert.ok(!JSON.stringify(log).includes(EMPLOYEE.password));
  // Secrets in any other place a client may put them: nested body fields, the query, headers.
  const planted = ['planted-token-1', 'planted-pass-2', 'planted-turn-3', 'planted-user-4', t.srv.devSecret];
  await t.api('POST', '/api/agent/auth/login?access%5Ftoken=planted-token-1', {
    body: { ...good, token: 'planted-token-1', extra: [{ password: 'planted-pass-2' }], iceServers: [{ urls: 'turn:127.0.0.1', username: 'planted-user-4', credential: 'planted-turn-3' }] },
    headers: { 'X-Dev-Secret': t.srv.devSecret, Cookie: 'session=planted-token-1' },
  });
  await t.api('GET', '/api/web/auth/me?Token=planted-token-1&x=1', { headers: { Authorization: 'Basic planted-pass-2' } });
  const [planting, query] = (await t.api('GET', `/__dev/requests?since=${log[1].seq}`)).json.data;
  for (const secret of planted) assert.ok(!JSON.stringify([planting, query]).includes(secret), secret);
  assert.equal(planting.body.iceServers[0].urls, 'turn:127.0.0.1');
  assert.equal(planting.body.extra[0].password, '[redacted]');
  assert.equal(query.query, 'Token=[redacted]&x=1');
  assert.equal(query.headers.authorization, 'Basic [redacted]');

  const filtered = (await t.api('GET', `/__dev/requests?path=${encodeURIComponent('/api/web/auth/me')}`)).json.data;
  assert.equal(filtered.length, 2);
  const since = (await t.api('GET', `/__dev/requests?since=${query.seq}`)).json.data;
  assert.equal(since.length, 0);
});

test('dev accounts can be created with known passwords', async () => {
  const body = { email: 'e2e@example.test', password: 'known-pass', fullName: 'E2E Person', role: 'EMPLOYEE' };
  const r = await t.api('POST', '/__dev/accounts', { body });
  assert.equal(r.status, 201);
  assert.equal(r.json.data.organization.name, 'Example Organisation');
  const login = await t.login(body);
  assert.equal(login.user.fullName, 'E2E Person');
  const bad = await t.api('POST', '/__dev/accounts', { body: { ...body, role: 'ADMIN' } });
  assert.equal(bad.status, 400);
  const textPlain = await t.api('POST', '/__dev/accounts', { rawBody: JSON.stringify(body), headers: { 'Content-Type': 'text/plain' } });
  assert.equal(textPlain.status, 400);
});
