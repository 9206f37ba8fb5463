import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import net from 'node:net';
import { startTestServer, SUPERVISOR, makePng, multipart, todayRange, formQuery } from './harness.mjs';

let t;
let token;
let userId;
before(async () => {
  t = await startTestServer();
  ({ token, user: { id: userId } } = await t.login());
});
after(() => t.close());

const sessionId = crypto.randomUUID();
const png = makePng(64, 36);

// The form as the agent builds it with the browser's FormData.
function agentForm({ domain, url, image = png } = {}) {
  const form = new FormData();
  form.append('sessionId', sessionId);
  form.append('capturedAt', new Date().toISOString());
  form.append('activeApplication', 'Chromium');
  form.append('windowTitle', '');
  form.append('projectName', 'Default Project');
  if (domain) form.append('domain', domain);
  if (url) form.append('url', url);
  form.append('screenshot', new Blob([image], { type: 'image/png' }), 'screenshot.png');
  return form;
}

async function upload(body, headers = {}) {
  const res = await fetch(`${t.srv.url}/api/agent/screenshots`, {
    method: 'POST', headers: { Authorization: `Bearer ${token}`, ...headers }, body,
  });
  return { status: res.status, json: await res.json() };
}

test('a FormData upload as the agent sends it is stored as a PNG file', async () => {
  for (const extra of [{}, { domain: 'example.com', url: 'https://example.com/x' }]) {
    const r = await upload(agentForm(extra));
    assert.equal(r.status, 201, JSON.stringify(r.json));
    assert.equal(r.json.data.width, 64);
    assert.equal(r.json.data.height, 36);
    assert.equal(r.json.data.windowTitle, '');
    assert.equal(r.json.data.domain, extra.domain ?? null);
    const file = path.join(t.srv.dataDir, 'screenshots', `${r.json.data.id}.png`);
    assert.deepEqual(fs.readFileSync(file), png);
  }
});

test('the stored file is a PNG that pngcheck accepts', { skip: !hasPngcheck() && 'pngcheck is not installed' }, async () => {
  const r = await upload(agentForm());
  const file = path.join(t.srv.dataDir, 'screenshots', `${r.json.data.id}.png`);
  execFileSync('pngcheck', ['-q', file]);
});

function hasPngcheck() {
  try {
    execFileSync('pngcheck', ['-h'], { stdio: 'ignore' });
    return true;
  } catch (e) {
    return e.status != null;
  }
}

test('forms that differ from the contract are refused with a reason', async () => {
  const text = (name, value) => ({ name, value });
  const base = [
    text('sessionId', sessionId),
    text('capturedAt', new Date().toISOString()),
    text('activeApplication', 'Code'),
    text('windowTitle', 'notes.txt - Editor'),
    text('projectName', 'Default Project'),
  ];
  const file = (over = {}) => ({ name: 'screenshot', filename: 'screenshot.png', contentType: 'image/png', data: png, ...over });
  const broken = Buffer.from(png);
  broken[broken.length - 20] ^= 0xff;
  const swap = [base[1], base[0], ...base.slice(2)];
  const cases = [
    ['parts out of order', [...swap, file()], 'Unexpected part `capturedAt` at position 1'],
    ['window title left out', [...base.slice(0, 3), base[4], file()], 'Unexpected part `projectName`'],
    ['url before domain', [...base, text('url', 'https://a.example'), text('domain', 'a.example'), file()], 'Unexpected part `domain`'],
    ['empty domain part', [...base, text('domain', ''), file()], 'Part `domain` must not be empty'],
    ['file not last', [...base.slice(0, 4), file(), base[4]], 'Unexpected part `screenshot` at position 5'],
    ['no file', base, 'Missing part `screenshot`'],
    ['extra part', [...base, text('note', 'x'), file()], 'Unexpected part `note`'],
    ['wrong file name', [...base, file({ filename: 'shot.png' })], 'file name "screenshot.png"'],
    ['wrong content type', [...base, file({ contentType: 'application/octet-stream' })], 'content type "image/png"'],
    ['not a PNG', [...base, file({ data: Buffer.from('GIF89a....') })], 'bad signature'],
    ['corrupted PNG', [...base, file({ data: broken })], 'not a valid PNG'],
    ['truncated PNG', [...base, file({ data: png.subarray(0, png.length - 12) })], 'no IEND chunk'],
    ['text field sent as a file', [{ ...base[0], filename: 'id.txt' }, ...base.slice(1), file()], 'must be a plain field'],
    ['bad session id', [text('sessionId', 'local-1'), ...base.slice(1), file()], 'Part `sessionId` must be a lower-case UUID'],
    ['bad time', [base[0], text('capturedAt', 'now'), ...base.slice(2), file()], 'Part `capturedAt`'],
  ];
  for (const [label, parts, fragment] of cases) {
    const form = multipart(parts);
    const r = await upload(form.body, { 'Content-Type': form.contentType });
    assert.equal(r.status, 400, label);
    assert.ok(r.json.message.includes(fragment), `${label}: "${r.json.message}" lacks "${fragment}"`);
  }
  const good = multipart([...base, file()]);
  assert.equal((await upload(good.body, { 'Content-Type': good.contentType })).status, 201);
  assert.equal((await upload(good.body, { 'Content-Type': 'multipart/form-data' })).status, 400);
  assert.equal((await upload(good.body, { 'Content-Type': 'application/json' })).status, 400);
  await t.api('POST', '/__dev/reset-log', { body: {} });
  const extra = multipart([...base, text('note', 'x'), file()]);
  assert.equal((await upload(extra.body, { 'Content-Type': extra.contentType })).status, 400);
  const noToken = await fetch(`${t.srv.url}/api/agent/screenshots`, { method: 'POST', body: agentForm({ domain: 'a.example' }) });
  assert.equal(noToken.status, 401);
  // A refused upload of a signed-in agent is recorded part by part, in the order it came;
  // one without a token is not even read.
  const [refused, anonymous] = t.srv.requests({ path: '/api/agent/screenshots' });
  assert.equal(refused.status, 400);
  assert.deepEqual(refused.body.map((p) => p.name), ['sessionId', 'capturedAt', 'activeApplication', 'windowTitle', 'projectName', 'note', 'screenshot']);
  assert.deepEqual(refused.body.at(-1), { name: 'screenshot', filename: 'screenshot.png', contentType: 'image/png', size: png.length });
  assert.equal(anonymous.status, 401);
  assert.equal(anonymous.body, null);
});

// Sends the request head and the first `sent` bytes of a body declared to be `declared` bytes
// long, then waits for the answer. The server can have read no more than `sent` body bytes
// when it answers, and once it closes the connection it reads none of the rest.
function partialUpload(headers, { declared = 32 * 1024 * 1024, sent = 64 * 1024 } = {}) {
  return new Promise((resolve, reject) => {
    const { port } = new URL(t.srv.url);
    const socket = net.connect(Number(port), '127.0.0.1');
    let answer = '';
    socket.setEncoding('latin1');
    socket.on('data', (d) => (answer += d));
    socket.on('error', reject);
    const timer = setTimeout(() => {
      socket.destroy();
      reject(new Error(`no answer while ${sent} of ${declared} body bytes were sent`));
    }, 10_000);
    socket.on('end', () => {
      clearTimeout(timer);
      const status = Number(/^HTTP\/1\.1 (\d{3})/.exec(answer)?.[1]);
      const json = JSON.parse(answer.slice(answer.indexOf('\r\n\r\n') + 4));
      resolve({ status, json, head: answer.slice(0, answer.indexOf('\r\n\r\n')) });
      socket.destroy();
    });
    const head = Object.entries({ Host: `127.0.0.1:${port}`, 'Content-Length': declared, ...headers })
      .map(([k, v]) => `${k}: ${v}\r\n`)
      .join('');
    socket.write(`POST /api/agent/screenshots HTTP/1.1\r\n${head}\r\n`);
    socket.write(Buffer.alloc(sent, 0x41));
  });
}

test('uploads are refused on their headers, before the body is read', async () => {
  const sup = await t.login(SUPERVISOR);
  const form = 'multipart/form-data; boundary=x';
  const cases = [
    ['no token', { 'Content-Type': form }, 401],
    ['unknown token', { 'Content-Type': form, Authorization: 'Bearer not-a-token' }, 401],
    ['a supervisor', { 'Content-Type': form, Authorization: `Bearer ${sup.token}` }, 403],
    ['not a form', { 'Content-Type': 'application/octet-stream', Authorization: `Bearer ${token}` }, 400],
    ['over the size limit', { 'Content-Type': form, Authorization: `Bearer ${token}` }, 413, 33 * 1024 * 1024],
  ];
  for (const [label, headers, status, declared] of cases) {
    // Only 64 KiB of the declared body ever exist: an answer proves the rest was not waited for.
    const r = await partialUpload(headers, { declared });
    assert.equal(r.status, status, label);
    assert.equal(r.json.success, false, label);
    assert.match(r.head, /\r\nConnection: close/i, label);
  }
});

test('supervisors see the day\'s screenshots and fetch the image with their token', async () => {
  const sup = await t.login(SUPERVISOR);
  const { start, end } = todayRange();
  const day = await t.api('GET', `/api/web/employees/${userId}/day?${formQuery({ startDate: start, endDate: end })}`, { token: sup.token });
  assert.equal(day.status, 200);
  assert.ok(day.json.data.screenshots.length >= 1);
  const id = day.json.data.screenshots[0].id;
  const image = await fetch(`${t.srv.url}/api/web/screenshots/${id}/image`, { headers: { Authorization: `Bearer ${sup.token}` } });
  assert.equal(image.status, 200);
  assert.equal(image.headers.get('content-type'), 'image/png');
  assert.deepEqual(Buffer.from(await image.arrayBuffer()), png);
  const anonymous = await fetch(`${t.srv.url}/api/web/screenshots/${id}/image`);
  assert.equal(anonymous.status, 401);
});
