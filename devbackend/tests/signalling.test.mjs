import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import { io as connect } from 'socket.io-client';
import { startTestServer, SUPERVISOR, formQuery, todayRange } from './harness.mjs';
import { NOT_A_PARTY, REPLACED_OUTCOME } from '../lib/signalling.mjs';

let t;
let employee;
let supervisor;
const sockets = [];

before(async () => {
  t = await startTestServer();
  employee = await t.login();
  supervisor = await t.login(SUPERVISOR);
});
after(async () => {
  for (const s of sockets) s.disconnect();
  await t.close();
});

function open(token, extra = {}) {
  const socket = connect(t.srv.url, { auth: token == null ? {} : { token }, transports: ['polling', 'websocket'], reconnection: false, ...extra });
  sockets.push(socket);
  return socket;
}

async function connected(token) {
  const socket = open(token);
  await new Promise((resolve, reject) => {
    socket.once('connect', resolve);
    socket.once('connect_error', reject);
  });
  return socket;
}

// Collects every event a socket receives, so tests can wait for one.
function inbox(socket) {
  const events = [];
  const waiters = [];
  socket.onAny((event, payload) => {
    events.push({ event, payload });
    for (const w of [...waiters]) {
      if (w.event === event && w.match(payload)) {
        waiters.splice(waiters.indexOf(w), 1);
        w.resolve(payload);
      }
    }
  });
  return {
    events,
    next(event, match = () => true) {
      const seen = events.find((e) => e.event === event && match(e.payload));
      if (seen) return Promise.resolve(seen.payload);
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error(`no ${event} arrived`)), 3000);
        waiters.push({ event, match, resolve: (p) => (clearTimeout(timer), resolve(p)) });
      });
    },
  };
}

const settle = () => new Promise((r) => setTimeout(r, 150));
const SDP = (kind) => ({ type: kind, sdp: `v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=${kind}\r\n` });
const CANDIDATE = { candidate: 'candidate:1 1 udp 2122260223 127.0.0.1 50000 typ host', sdpMid: '0', sdpMLineIndex: 0, usernameFragment: 'abcd' };

test('the handshake checks auth.token', async () => {
  const cases = [
    [undefined, 'Authentication token is required'],
    ['not-a-token', 'Invalid or expired token'],
  ];
  for (const [token, message] of cases) {
    const socket = open(token);
    const error = await new Promise((resolve) => socket.once('connect_error', resolve));
    assert.equal(error.message, message);
  }
  const ok = await connected(employee.token);
  assert.ok(ok.connected);
  ok.disconnect();
  const log = (await t.api('GET', '/__dev/requests?kind=socket')).json.data.filter((e) => e.event === 'handshake');
  assert.ok(log.every((e) => e.auth.token == null || e.auth.token === '[redacted]'));
});

test('a live view is relayed between viewer and agent, only within its session', async () => {
  const agent = await connected(employee.token);
  const viewer = await connected(supervisor.token);
  const agentIn = inbox(agent);
  const viewerIn = inbox(viewer);
  const sessionId = crypto.randomUUID();
  const iceServers = [{ urls: ['stun:127.0.0.1:3478'] }, { urls: 'turn:127.0.0.1:3478', username: 'viewer-7', credential: 'turn-secret-7' }];

  viewer.emit('live:view-request', { userId: employee.user.id, sessionId, iceServers });
  assert.deepEqual(await agentIn.next('live:view-request'), { sessionId, iceServers });
  // The agent gets the TURN login; the request log keeps only the addresses.
  const [logged] = t.srv.requests({ kind: 'socket' }).filter((e) => e.event === 'live:view-request' && e.payload.sessionId === sessionId);
  assert.deepEqual(logged.payload.iceServers, [iceServers[0], { urls: 'turn:127.0.0.1:3478', username: '[redacted]', credential: '[redacted]' }]);

  agent.emit('live:view-accepted', { sessionId });
  assert.deepEqual(await viewerIn.next('live:view-accepted'), { sessionId });
  agent.emit('webrtc:offer', { sessionId, offer: SDP('offer') });
  assert.deepEqual(await viewerIn.next('webrtc:offer'), { sessionId, offer: SDP('offer') });
  agent.emit('webrtc:ice-candidate', { sessionId, candidate: CANDIDATE });
  assert.deepEqual(await viewerIn.next('webrtc:ice-candidate'), { sessionId, candidate: CANDIDATE });
  viewer.emit('webrtc:answer', { sessionId, answer: SDP('answer') });
  assert.deepEqual(await agentIn.next('webrtc:answer'), { sessionId, answer: SDP('answer') });
  viewer.emit('webrtc:ice-candidate', { sessionId, candidate: CANDIDATE });
  assert.deepEqual(await agentIn.next('webrtc:ice-candidate'), { sessionId, candidate: CANDIDATE });

  // Events that name another session, or break the payload rules, go nowhere.
  const wrong = [
    [agent, 'webrtc:offer', { sessionId: 'other', offer: SDP('offer') }, 'Unknown live session'],
    [agent, 'webrtc:offer', { sessionId, offer: SDP('answer') }, 'must have `type` "offer"'],
    [agent, 'webrtc:ice-candidate', { sessionId, candidate: { candidate: '' } }, 'non-empty `candidate`'],
    [agent, 'live:view-ended', { sessionId, reason: 'bored' }, '"not-clocked-in"'],
    [agent, 'live:view-accepted', { sessionId, extra: 1 }, 'Unexpected field `extra`'],
    [viewer, 'webrtc:answer', { sessionId, answer: { type: 'answer' } }, 'SDP text'],
  ];
  for (const [socket, event, payload, fragment] of wrong) {
    const errors = inbox(socket);
    socket.emit(event, payload);
    const err = await errors.next('signal:error', (p) => p.event === event);
    assert.ok(err.message.includes(fragment), `${event}: "${err.message}" lacks "${fragment}"`);
  }
  await settle();
  const relayed = (box, event) => box.events.filter((e) => e.event === event).length;
  assert.equal(relayed(viewerIn, 'webrtc:offer'), 1);
  assert.equal(relayed(viewerIn, 'webrtc:ice-candidate'), 1);
  assert.equal(relayed(agentIn, 'webrtc:answer'), 1);

  agent.emit('live:view-ended', { sessionId, reason: 'ended' });
  assert.deepEqual(await viewerIn.next('live:view-ended'), { sessionId, reason: 'ended' });
  // After the end, late events of the session are dropped.
  agent.emit('webrtc:ice-candidate', { sessionId, candidate: CANDIDATE });
  await settle();
  assert.equal(relayed(viewerIn, 'webrtc:ice-candidate'), 1);
  agent.disconnect();
  viewer.disconnect();
});

test('requests are refused for reused ids, other organisations, offline agents and non-supervisors', async () => {
  await t.api('POST', '/__dev/accounts', { body: { email: 'far@example.test', password: 'pw-far', role: 'EMPLOYEE', organization: 'Elsewhere Ltd' } });
  const far = await t.login({ email: 'far@example.test', password: 'pw-far' });
  const agent = await connected(employee.token);
  const farAgent = await connected(far.token);
  const viewer = await connected(supervisor.token);
  const viewerIn = inbox(viewer);
  const agentIn = inbox(agent);
  const farIn = inbox(farAgent);

  const used = crypto.randomUUID();
  viewer.emit('live:view-request', { userId: employee.user.id, sessionId: used });
  await agentIn.next('live:view-request');
  viewer.emit('live:view-request', { userId: employee.user.id, sessionId: used });
  assert.match((await viewerIn.next('signal:error')).message, /used before/);

  viewer.emit('live:view-request', { userId: far.user.id, sessionId: crypto.randomUUID() });
  assert.match((await viewerIn.next('signal:error', (p) => /Unknown employee/.test(p.message))).message, /Unknown employee/);

  // The employee of the same organisation cannot act as a viewer, nor join another's session.
  const intruderIn = inbox(farAgent);
  farAgent.emit('webrtc:offer', { sessionId: used, offer: SDP('offer') });
  assert.match((await intruderIn.next('signal:error')).message, /Not a party/);
  agent.emit('live:view-request', { userId: employee.user.id, sessionId: crypto.randomUUID() });
  assert.match((await agentIn.next('signal:error')).message, /not an event the agent may send/);
  assert.equal(agentIn.events.filter((e) => e.event === 'live:view-request').length, 1);
  assert.equal(farIn.events.filter((e) => e.event === 'live:view-request').length, 0);

  await t.api('POST', '/__dev/accounts', { body: { email: 'idle@example.test', password: 'pw-idle', role: 'EMPLOYEE' } });
  const idle = await t.login({ email: 'idle@example.test', password: 'pw-idle' });
  const offline = crypto.randomUUID();
  viewer.emit('live:view-request', { userId: idle.user.id, sessionId: offline });
  assert.deepEqual(await viewerIn.next('live:view-ended', (p) => p.sessionId === offline), { sessionId: offline, reason: 'agent-offline' });
  for (const s of [agent, farAgent, viewer]) s.disconnect();
});

// Whoever holds the employee's token can open a second connection; only one is ever sent a
// request, so a second one cannot answer first and show the viewer another screen.
test('each employee has one registered agent connection: the newest, and the one it replaced is disconnected', async () => {
  const first = await connected(employee.token);
  const firstId = first.id;
  const firstIn = inbox(first);
  const firstGone = new Promise((resolve, reject) => {
    first.once('disconnect', resolve);
    setTimeout(() => reject(new Error('the replaced connection was not disconnected')), 3000);
  });
  const second = await connected(employee.token);
  const secondIn = inbox(second);
  assert.equal(await firstGone, 'io server disconnect');
  const replaced = t.srv.requests({ kind: 'socket' }).filter((e) => e.event === 'replaced');
  assert.equal(replaced.at(-1).socketId, firstId);
  assert.equal(replaced.at(-1).outcome, REPLACED_OUTCOME);

  const viewer = await connected(supervisor.token);
  const viewerIn = inbox(viewer);
  const { start, end } = todayRange();
  const online = await t.api('GET', `/api/web/employees?${formQuery({ startDate: start, endDate: end })}`, { token: supervisor.token });
  assert.equal(online.json.data.find((e) => e.id === employee.user.id).online, true);
  const sessionId = crypto.randomUUID();
  viewer.emit('live:view-request', { userId: employee.user.id, sessionId });
  await secondIn.next('live:view-request', (p) => p.sessionId === sessionId);
  second.emit('live:view-accepted', { sessionId });
  await viewerIn.next('live:view-accepted', (p) => p.sessionId === sessionId);

  // A newer connection takes over the registration, but not the session that is bound to the
  // connection it was sent to: that session ends, and the newcomer's offer for it goes nowhere.
  const third = await connected(employee.token);
  const thirdIn = inbox(third);
  assert.deepEqual(await viewerIn.next('live:view-ended', (p) => p.sessionId === sessionId), { sessionId, reason: 'agent-disconnected' });
  third.emit('webrtc:offer', { sessionId, offer: SDP('offer') });
  assert.equal((await thirdIn.next('signal:error')).message, NOT_A_PARTY);
  await settle();
  assert.equal(firstIn.events.filter((e) => e.event === 'live:view-request').length, 0);
  assert.equal(thirdIn.events.filter((e) => e.event === 'live:view-request').length, 0);
  assert.equal(viewerIn.events.filter((e) => e.event === 'webrtc:offer').length, 0);

  // A replaced connection's end does not take the employee offline; the registered one's does.
  const presence = (online) => viewerIn.next('presence:update', (p) => p.userId === employee.user.id && p.online === online);
  assert.equal(viewerIn.events.some((e) => e.event === 'presence:update' && !e.payload.online), false);
  third.disconnect();
  await presence(false);
  viewer.disconnect();
});

test('a disconnect ends the session for the other side', async () => {
  const agent = await connected(employee.token);
  const agentIn = inbox(agent);
  for (const [gone, reason] of [['viewer', 'viewer-disconnected'], ['agent', 'agent-disconnected']]) {
    const viewer = await connected(supervisor.token);
    const viewerIn = inbox(viewer);
    const sessionId = crypto.randomUUID();
    viewer.emit('live:view-request', { userId: employee.user.id, sessionId });
    await agentIn.next('live:view-request', (p) => p.sessionId === sessionId);
    agent.emit('live:view-accepted', { sessionId });
    await viewerIn.next('live:view-accepted');
    if (gone === 'viewer') {
      viewer.disconnect();
      assert.deepEqual(await agentIn.next('live:view-ended', (p) => p.sessionId === sessionId), { sessionId, reason });
    } else {
      agent.disconnect();
      assert.deepEqual(await viewerIn.next('live:view-ended'), { sessionId, reason });
      viewer.disconnect();
    }
  }
});

test('the signalling endpoint refuses foreign origins and admits the agent\'s', async () => {
  const foreign = open(supervisor.token, { extraHeaders: { Origin: 'http://evil.example' }, transports: ['polling'] });
  await new Promise((resolve) => foreign.once('connect_error', resolve));
  const agentOrigin = open(employee.token, { extraHeaders: { Origin: 'marivane://app' }, transports: ['polling'] });
  await new Promise((resolve, reject) => {
    agentOrigin.once('connect', resolve);
    agentOrigin.once('connect_error', reject);
  });
  agentOrigin.disconnect();
});
