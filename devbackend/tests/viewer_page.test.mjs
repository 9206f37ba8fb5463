// The supervisor page in a real browser: it signs in, lists the employee as
// online, and its live viewer receives video from a stand-in agent page that
// speaks the agent's side of the signalling and sends a canvas track.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { chromium } from 'playwright-core';
import { startTestServer, EMPLOYEE, SUPERVISOR } from './harness.mjs';

const CHROMIUM = '/usr/bin/chromium';
const skip = !fs.existsSync(CHROMIUM) && `${CHROMIUM} is not installed`;

let t;
let browser;
before(async () => {
  if (skip) return;
  t = await startTestServer();
  browser = await chromium.launch({
    executablePath: CHROMIUM,
    args: [
      '--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--allow-loopback-in-peer-connection',
      '--use-fake-ui-for-media-stream', '--disable-features=WebRtcHideLocalIpsWithMdns',
    ],
  });
});
after(async () => {
  await browser?.close();
  await t?.close();
});

// The agent's side: answer a request with "live:view-accepted", offer a
// 640x360 canvas track, trade candidates, and report what it received.
async function standInAgent(page, token) {
  await page.goto(`${t.srv.url}/signup`);
  await page.addScriptTag({ url: '/socket.io/socket.io.min.js' });
  await page.evaluate((authToken) => {
    const canvas = document.createElement('canvas');
    canvas.width = 640;
    canvas.height = 360;
    document.body.append(canvas);
    const ctx = canvas.getContext('2d');
    let n = 0;
    setInterval(() => {
      ctx.fillStyle = `hsl(${(n += 7) % 360} 60% 50%)`;
      ctx.fillRect(0, 0, 640, 360);
      ctx.fillStyle = '#fff';
      ctx.fillText(String(n), 20 + (n % 600), 180);
    }, 40);
    const stream = canvas.captureStream(15);
    const socket = window.io(location.origin, { auth: { token: authToken }, transports: ['polling', 'websocket'] });
    const seen = (window.__seen = []);
    let pc = null;
    let current = null;
    socket.onAny((event, payload) => seen.push({ event, payload }));
    socket.on('connect', () => (window.__connected = true));
    socket.on('live:view-request', async ({ sessionId, iceServers }) => {
      current = sessionId;
      socket.emit('live:view-accepted', { sessionId });
      pc = new RTCPeerConnection({ iceServers: iceServers?.length ? iceServers : [] });
      for (const track of stream.getTracks()) pc.addTrack(track, stream);
      pc.onicecandidate = (e) => e.candidate && socket.emit('webrtc:ice-candidate', { sessionId, candidate: e.candidate.toJSON() });
      await pc.setLocalDescription(await pc.createOffer({ offerToReceiveAudio: false, offerToReceiveVideo: false }));
      socket.emit('webrtc:offer', { sessionId, offer: { type: pc.localDescription.type, sdp: pc.localDescription.sdp } });
    });
    socket.on('webrtc:answer', ({ sessionId, answer }) => sessionId === current && pc.setRemoteDescription(answer));
    socket.on('webrtc:ice-candidate', ({ sessionId, candidate }) => sessionId === current && pc.addIceCandidate(candidate));
    socket.on('live:view-ended', ({ sessionId }) => sessionId === current && pc?.close());
  }, token);
  await page.waitForFunction(() => window.__connected === true);
}

test('the live viewer shows the agent\'s picture, its size and frame rate', { skip, timeout: 60_000 }, async () => {
  const { token } = await t.login(EMPLOYEE);
  const agentPage = await browser.newPage({ bypassCSP: true });
  await standInAgent(agentPage, token);

  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(t.srv.url);
  await page.fill('#email', SUPERVISOR.email);
  await page.fill('#password', SUPERVISOR.password);
  await page.click('#sign-in-button');
  await page.waitForSelector('#employees button[data-user-id]:not([disabled])');
  const employees = await page.evaluate(() => window.__viewer.employees());
  assert.deepEqual(employees.map((e) => [e.email, e.online]), [[EMPLOYEE.email, true]]);

  await page.click('#employees button[data-user-id]');
  await page.waitForFunction(() => window.__viewerStats().framesDecoded > 20, null, { timeout: 20_000 });
  const stats = await page.evaluate(() => window.__viewerStats());
  assert.equal(stats.width, 640);
  assert.equal(stats.height, 360);
  assert.ok(stats.fps > 0, JSON.stringify(stats));
  assert.ok(stats.bytesReceived > 0);
  assert.equal(stats.state, 'connected');
  assert.match(await page.textContent('#live-size'), /640 × 360/);

  await page.click('#live-stop');
  await agentPage.waitForFunction(() => window.__seen.some((e) => e.event === 'live:view-ended'));
  const ended = await agentPage.evaluate(() => window.__seen.find((e) => e.event === 'live:view-ended').payload);
  assert.equal(ended.sessionId, stats.sessionId);
  assert.equal(ended.reason, 'ended');
  assert.deepEqual(errors, []);
});

test('the page shows the day\'s records and screenshot thumbnails', { skip, timeout: 30_000 }, async () => {
  const { token } = await t.login(EMPLOYEE);
  const sessionId = crypto.randomUUID();
  const form = new FormData();
  for (const [k, v] of [['sessionId', sessionId], ['capturedAt', new Date().toISOString()], ['activeApplication', 'Editor'],
    ['windowTitle', 'notes.txt'], ['projectName', 'Default Project']]) form.append(k, v);
  const { makePng } = await import('./harness.mjs');
  form.append('screenshot', new Blob([makePng(320, 180)], { type: 'image/png' }), 'screenshot.png');
  const up = await fetch(`${t.srv.url}/api/agent/screenshots`, { method: 'POST', headers: { Authorization: `Bearer ${token}` }, body: form });
  assert.equal(up.status, 201);
  await t.api('POST', '/api/agent/activity', { token, body: { sessionId, mouseMoves: 42, keyPresses: 7, capturedAt: new Date().toISOString() } });

  const page = await browser.newPage();
  await page.goto(t.srv.url);
  await page.evaluate(({ email, password }) => window.__viewer.signIn(email, password), SUPERVISOR);
  await page.click('#employees button.secondary');
  await page.waitForFunction(() => document.querySelector('#detail-screenshots img')?.naturalWidth === 320);
  assert.match(await page.textContent('#detail-activity tbody'), /42/);
  assert.match(await page.textContent('#employees tbody'), /42/);
});

test('no page, of another origin or its own, can frame the supervisor page', { skip, timeout: 30_000 }, async () => {
  for (const path of ['/', '/signup']) {
    assert.match((await t.api('GET', path)).headers.get('content-security-policy'), /(^|; )frame-ancestors 'none'(;|$)/, path);
  }
  // localhost and 127.0.0.1 are different origins of the same server.
  for (const host of [`localhost:${t.srv.port}`, `127.0.0.1:${t.srv.port}`]) {
    const page = await browser.newPage();
    await page.goto(`http://${host}/signup`);
    await page.evaluate(
      (src) =>
        new Promise((resolve) => {
          const frame = document.createElement('iframe');
          frame.onload = resolve;
          frame.src = src;
          document.body.append(frame);
        }),
      `${t.srv.url}/`,
    );
    const framed = page.frames().find((f) => f !== page.mainFrame());
    assert.equal(await framed.$('#email'), null, `framed from ${host}`);
    await page.close();
  }
});
