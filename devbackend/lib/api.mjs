// The backend's HTTP API: the agent's nine endpoints and the supervisor
// page's read-only endpoints. Every body is checked strictly; anything the
// agent should not send is answered with 400 and a message saying why.
import fs from 'node:fs';
import path from 'node:path';
import crypto from 'node:crypto';
import { verifyPassword } from './passwords.mjs';
import { checkObject, checkQuery, isIsoTime } from './validate.mjs';
import { boundaryOf, parseMultipart } from './multipart.mjs';
import { checkPng } from './png.mjs';
import { computeAnalytics } from './analytics.mjs';
import { HttpError, closeIfBodyUnread, envelope, readBody, mediaType, sendJson } from './http_util.mjs';
import { redactBody } from './request_log.mjs';

const JSON_LIMIT = 1024 * 1024;
const UPLOAD_LIMIT = 32 * 1024 * 1024;
const HOST_NAME = /^[a-z0-9.-]+$/;

const LOGIN_FIELDS = {
  email: { type: 'text' },
  password: { type: 'text' },
  deviceLabel: { type: 'nonEmptyText' },
};
const WEB_LOGIN_FIELDS = { email: { type: 'text' }, password: { type: 'text' } };
const CLOCK_IN_FIELDS = {
  timestamp: { type: 'time' },
  activeAfter: { type: 'time' },
  latitude: { type: 'latitude', optional: true },
  longitude: { type: 'longitude', optional: true },
  locationSource: { type: 'text', optional: true, oneOf: ['gps', 'ip'] },
};
const CLOCK_OUT_FIELDS = { sessionId: { type: 'uuid', optional: true }, timestamp: { type: 'time' } };
const ACTIVITY_FIELDS = {
  sessionId: { type: 'uuid' },
  mouseMoves: { type: 'count' },
  keyPresses: { type: 'count' },
  capturedAt: { type: 'time' },
};
const hostCheck = (v) => (HOST_NAME.test(v) ? null : 'must be a lower-case host name without scheme, port or path');
const USAGE_FIELDS = {
  sessionId: { type: 'uuid' },
  appName: { type: 'nonEmptyText' },
  windowTitle: { type: 'nonEmptyText', optional: true },
  domain: { type: 'nonEmptyText', optional: true, check: hostCheck },
  url: { type: 'nonEmptyText', optional: true },
  durationSeconds: { type: 'count', check: (v) => (v >= 1 && v <= 3600 ? null : 'must be from 1 to 3600') },
  idleSeconds: {
    type: 'count',
    check: (v, body) => (Number.isSafeInteger(body.durationSeconds) && v > body.durationSeconds ? 'must not exceed `durationSeconds`' : null),
  },
  isIdle: {
    type: 'bool',
    check: (v, body) => {
      if (v && body.idleSeconds !== body.durationSeconds) return 'is true, so `idleSeconds` must equal `durationSeconds`';
      if (!v && body.idleSeconds === body.durationSeconds) return 'is false, so `idleSeconds` must be less than `durationSeconds`';
      return null;
    },
  },
  capturedAt: { type: 'time' },
};
// The screenshot form's parts, in the order they must arrive.
const SCREENSHOT_PARTS = [
  { name: 'sessionId', type: 'uuid' },
  { name: 'capturedAt', type: 'time' },
  { name: 'activeApplication', type: 'nonEmptyText' },
  { name: 'windowTitle', type: 'text' },
  { name: 'projectName', type: 'nonEmptyText' },
  { name: 'domain', type: 'nonEmptyText', optional: true, check: hostCheck },
  { name: 'url', type: 'nonEmptyText', optional: true },
  { name: 'screenshot', file: true },
];
const RANGE_KEYS = ['startDate', 'endDate'];
// The agent's record endpoints honour an Idempotency-Key: a repeated key gets the first answer.
const IDEMPOTENT_PATHS = new Set(['/api/agent/clock-in', '/api/agent/clock-out', '/api/agent/activity', '/api/agent/usage', '/api/agent/screenshots']);
const IDEMPOTENCY_KEY = /^[A-Za-z0-9._:-]{1,200}$/;
export const IDEMPOTENCY_KEY_INVALID = 'Idempotency-Key must be 1 to 200 letters, digits, ".", "_", ":" or "-"';
export const IDEMPOTENCY_KEY_IN_FLIGHT = 'A request with this Idempotency-Key is still being handled';
export const IDEMPOTENCY_KEY_OTHER_PATH = 'This Idempotency-Key was used for another endpoint';

function bad(message) {
  return new HttpError(400, message);
}

// Reads and records the body; returns { body } or { error }. Routes that need
// a token check it first, so that nobody without one can make the server read
// a body (and a 401 wins over a 400).
async function readJson(req, rec) {
  const raw = await readBody(req, JSON_LIMIT);
  const type = mediaType(req.headers['content-type']);
  if (type !== 'application/json') {
    rec.body = raw.toString('utf8');
    return { error: `Content-Type must be application/json, got ${req.headers['content-type'] ?? 'none'}` };
  }
  try {
    const body = JSON.parse(raw.toString('utf8'));
    rec.body = redactBody(body);
    return { body };
  } catch (e) {
    rec.body = raw.toString('utf8');
    return { error: `The body is not valid JSON: ${e.message}` };
  }
}

function bodyOf(parsed) {
  if (parsed.error) throw bad(parsed.error);
  return parsed.body;
}

function ensureValid(error) {
  if (error) throw bad(error);
}

function utf8(buf, name) {
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(buf);
  } catch {
    throw bad(`Part \`${name}\` is not valid UTF-8 text`);
  }
}

export function createApi(ctx) {
  const { store } = ctx;
  const inFlight = new Set();

  // Answers a repeated key with the answer kept for it; otherwise lets `route` run and keeps
  // its answer when it is a 2xx. Returns true when the request was answered here.
  async function idempotent(req, res, url, rec, route) {
    const key = req.headers['idempotency-key'];
    if (key === undefined || req.method !== 'POST' || !IDEMPOTENT_PATHS.has(url.pathname)) return false;
    const user = authenticate(req, rec);
    if (!IDEMPOTENCY_KEY.test(key)) throw bad(IDEMPOTENCY_KEY_INVALID);
    const seen = store.idempotentAnswer(user.id, key);
    if (seen) {
      if (seen.path !== url.pathname) throw new HttpError(422, IDEMPOTENCY_KEY_OTHER_PATH);
      // A JSON body is read into the request log, so the log shows what was sent again.
      if (url.pathname !== '/api/agent/screenshots') await readJson(req, rec);
      closeIfBodyUnread(req, res);
      res.devMessage = 'Replayed the answer kept for this Idempotency-Key';
      const body = Buffer.from(seen.body, 'utf8');
      res.writeHead(seen.status, {
        'Content-Type': 'application/json; charset=utf-8', 'Content-Length': body.length, 'Cache-Control': 'no-store', 'Idempotent-Replayed': 'true',
      });
      res.end(body);
      return true;
    }
    const slot = `${user.id} ${key}`;
    if (inFlight.has(slot)) throw new HttpError(409, IDEMPOTENCY_KEY_IN_FLIGHT);
    inFlight.add(slot);
    const end = res.end.bind(res);
    res.end = (chunk, ...rest) => {
      if (res.statusCode >= 200 && res.statusCode < 300 && chunk != null) {
        store.rememberAnswer(user.id, key, url.pathname, res.statusCode, Buffer.isBuffer(chunk) ? chunk.toString('utf8') : String(chunk));
      }
      return end(chunk, ...rest);
    };
    try {
      await route(req, res, url, rec);
    } finally {
      inFlight.delete(slot);
    }
    return true;
  }

  function authenticate(req, rec) {
    const header = req.headers.authorization;
    if (header == null) throw new HttpError(401, 'Authorization header with a bearer token is required');
    const m = /^Bearer ([A-Za-z0-9._~+/=-]+)$/.exec(header);
    if (!m) throw new HttpError(401, 'Authorization header must be "Bearer" followed by one blank and the token');
    const user = store.userForToken(m[1]);
    if (!user) throw new HttpError(401, 'Invalid or expired token');
    rec.auth = { userId: user.id, email: user.email, role: user.role };
    return user;
  }

  function requireRole(user, role) {
    if (user.role !== role) throw new HttpError(403, `This endpoint is for ${role} accounts only`);
  }

  function rangeQuery(url, extraKeys = [], extraTypes = {}) {
    const raw = url.search.startsWith('?') ? url.search.slice(1) : url.search;
    const keys = [...extraKeys, ...RANGE_KEYS];
    const result = checkQuery(raw, keys, { ...extraTypes, startDate: 'time', endDate: 'time' });
    if (typeof result === 'string') throw bad(result);
    if (result.values.startDate > result.values.endDate) throw bad('`startDate` must not be after `endDate`');
    return result.values;
  }

  // A supervisor may read the employees of their own organisation; everybody
  // may read themselves.
  function mayRead(viewer, targetId) {
    if (viewer.id === targetId) return store.userById(targetId);
    if (viewer.role !== 'SUPERVISOR') throw new HttpError(403, 'Not allowed to read this user');
    const target = store.userById(targetId);
    if (!target) throw new HttpError(404, 'Unknown user');
    if (viewer.organization.id !== target.organization.id) {
      throw new HttpError(403, 'Not allowed to read this user');
    }
    return target;
  }

  async function signIn(body, deviceLabel, requiredRole = null) {
    const creds = store.credentialsByEmail(body.email);
    const ok = await verifyPassword(body.password, creds?.passwordHash ?? null);
    if (!ok) throw new HttpError(401, 'Invalid email or password');
    if (requiredRole && creds.user.role !== requiredRole) throw new HttpError(403, 'This page is for supervisors');
    const { token, expiresAt } = store.issueToken(creds.user.id, deviceLabel);
    const { organization, ...user } = creds.user;
    return { token, expiresAt, user, organization };
  }

  const routes = {
    'POST /api/agent/auth/login': async (req, res, url, rec) => {
      const body = bodyOf(await readJson(req, rec));
      ensureValid(checkObject(body, LOGIN_FIELDS));
      const data = await signIn(body, body.deviceLabel);
      rec.auth = { userId: data.user.id, email: data.user.email, role: data.user.role };
      envelope(res, 200, data, 'Signed in');
    },

    'POST /api/web/auth/login': async (req, res, url, rec) => {
      const body = bodyOf(await readJson(req, rec));
      ensureValid(checkObject(body, WEB_LOGIN_FIELDS));
      const data = await signIn(body, 'Supervisor page', 'SUPERVISOR');
      envelope(res, 200, data, 'Signed in');
    },

    'GET /api/web/auth/me': async (req, res, url, rec) => {
      const user = authenticate(req, rec);
      envelope(res, 200, user, 'OK');
    },

    'GET /api/agent/active-session': async (req, res, url, rec) => {
      const user = authenticate(req, rec);
      requireRole(user, 'EMPLOYEE');
      const result = checkQuery(url.search.slice(1), ['activeAfter'], { activeAfter: 'time' });
      if (typeof result === 'string') throw bad(result);
      const session = store.openSessionAfter(user.id, result.values.activeAfter);
      envelope(res, 200, session, session ? 'Active session found' : 'No active session');
    },

    'POST /api/agent/clock-in': async (req, res, url, rec) => {
      const user = authenticate(req, rec);
      requireRole(user, 'EMPLOYEE');
      const body = bodyOf(await readJson(req, rec));
      ensureValid(checkObject(body, CLOCK_IN_FIELDS));
      const locationFields = ['latitude', 'longitude', 'locationSource'].filter((k) => Object.hasOwn(body, k));
      if (locationFields.length !== 0 && locationFields.length !== 3) {
        throw bad('`latitude`, `longitude` and `locationSource` must be sent all together or not at all');
      }
      const open = store.openSessionAfter(user.id, body.activeAfter);
      if (open) return envelope(res, 200, open, 'A session is already open');
      const location = locationFields.length
        ? { latitude: body.latitude, longitude: body.longitude, source: body.locationSource }
        : null;
      // Sessions left open on earlier days (the agent was closed without a
      // clock-out) would otherwise count as work time on every later day.
      store.closeStaleSessions(user.id, body.activeAfter);
      envelope(res, 201, store.createSession(user.id, body.timestamp, location), 'Clocked in');
    },

    'POST /api/agent/clock-out': async (req, res, url, rec) => {
      const user = authenticate(req, rec);
      requireRole(user, 'EMPLOYEE');
      const body = bodyOf(await readJson(req, rec));
      ensureValid(checkObject(body, CLOCK_OUT_FIELDS));
      let session;
      if (body.sessionId != null) {
        session = store.sessionById(body.sessionId);
        if (!session) throw new HttpError(404, 'Unknown session');
        if (session.userId !== user.id) throw new HttpError(403, 'The session belongs to another user');
        if (session.clockOutAt) throw new HttpError(409, 'The session is already closed');
      } else {
        session = store.latestOpenSession(user.id);
        if (!session) throw new HttpError(404, 'No open session');
      }
      if (body.timestamp < session.clockInAt) throw bad('`timestamp` is before the session\'s clock-in time');
      envelope(res, 200, store.closeSession(session.id, body.timestamp), 'Clocked out');
    },

    'POST /api/agent/activity': async (req, res, url, rec) => {
      const user = authenticate(req, rec);
      requireRole(user, 'EMPLOYEE');
      const body = bodyOf(await readJson(req, rec));
      ensureValid(checkObject(body, ACTIVITY_FIELDS));
      checkSessionOwner(user, body.sessionId);
      envelope(res, 201, store.addActivity(user.id, body), 'Activity recorded');
    },

    'POST /api/agent/usage': async (req, res, url, rec) => {
      const user = authenticate(req, rec);
      requireRole(user, 'EMPLOYEE');
      const body = bodyOf(await readJson(req, rec));
      ensureValid(checkObject(body, USAGE_FIELDS));
      checkSessionOwner(user, body.sessionId);
      envelope(res, 201, store.addUsage(user.id, body), 'Usage recorded');
    },

    'POST /api/agent/screenshots': async (req, res, url, rec) => {
      // Token, role and form type are checked before up to 32 MB are read.
      const user = authenticate(req, rec);
      requireRole(user, 'EMPLOYEE');
      const boundary = boundaryOf(req.headers['content-type']);
      if (!boundary) throw bad(`Content-Type must be multipart/form-data with a boundary, got ${req.headers['content-type'] ?? 'none'}`);
      const raw = await readBody(req, UPLOAD_LIMIT);
      const fields = readScreenshotForm(recordedParts(raw, boundary, rec));
      checkSessionOwner(user, fields.sessionId);
      const id = crypto.randomUUID();
      const fileName = `${id}.png`;
      fs.writeFileSync(path.join(ctx.screenshotDir, fileName), fields.image);
      const stored = store.addScreenshot(user.id, id, {
        ...fields, fileName, width: fields.png.width, height: fields.png.height, sizeBytes: fields.image.length,
      });
      envelope(res, 201, stored, 'Screenshot stored');
    },

    'GET /api/web/dashboard/analytics': async (req, res, url, rec) => {
      const user = authenticate(req, rec);
      const q = rangeQuery(url, ['userId'], { userId: 'uuid' });
      mayRead(user, q.userId);
      envelope(res, 200, computeAnalytics(store, q.userId, q.startDate, q.endDate), 'OK');
    },

    // The supervisor page's own reads.
    'GET /api/web/employees': async (req, res, url, rec) => {
      const user = authenticate(req, rec);
      requireRole(user, 'SUPERVISOR');
      const q = rangeQuery(url);
      const list = store.employeesOf(user.organization.id).map((e) => ({
        ...e,
        online: ctx.presence.isOnline(e.id),
        analytics: computeAnalytics(store, e.id, q.startDate, q.endDate),
      }));
      envelope(res, 200, list, 'OK');
    },
  };

  function checkSessionOwner(user, sessionId) {
    // A session id the backend does not know is accepted: the agent keeps its
    // locally made id when the clock-in did not reach the backend.
    const session = store.sessionById(sessionId);
    if (session && session.userId !== user.id) throw new HttpError(403, 'The session belongs to another user');
  }

  // The form's parts, read once: the request log gets each part's name, file name, type and size
  // (a plain field's value too) before the form's rules are checked.
  function recordedParts(raw, boundary, rec) {
    let parts;
    try {
      parts = parseMultipart(raw, boundary);
    } catch (e) {
      rec.body = `(${raw.length} bytes that are not a multipart form)`;
      throw bad(`Malformed multipart body: ${e.message}`);
    }
    rec.body = parts.map((p) => ({
      name: p.name,
      filename: p.filename,
      contentType: p.contentType,
      size: p.data.length,
      ...(p.filename == null ? { value: p.data.toString('utf8') } : {}),
    }));
    return parts;
  }

  function readScreenshotForm(parts) {
    const fields = {};
    let expected = 0;
    for (const [index, part] of parts.entries()) {
      while (expected < SCREENSHOT_PARTS.length && SCREENSHOT_PARTS[expected].name !== part.name && SCREENSHOT_PARTS[expected].optional) {
        expected++;
      }
      const rule = SCREENSHOT_PARTS[expected];
      if (!rule || rule.name !== part.name) {
        const order = SCREENSHOT_PARTS.map((r) => (r.optional ? `[${r.name}]` : r.name)).join(', ');
        throw bad(`Unexpected part \`${part.name}\` at position ${index + 1}; parts must be, in order: ${order}`);
      }
      expected++;
      if (rule.file) {
        if (part.filename !== 'screenshot.png') throw bad('Part `screenshot` must have the file name "screenshot.png"');
        if (part.contentType !== 'image/png') throw bad('Part `screenshot` must have the content type "image/png"');
        const png = checkPng(part.data);
        if (!png.ok) throw bad(`Part \`screenshot\` is not a valid PNG: ${png.message}`);
        fields.image = part.data;
        fields.png = png;
        continue;
      }
      if (part.filename != null) throw bad(`Part \`${part.name}\` must be a plain field, not a file`);
      if (part.contentType != null && !/^text\/plain(;\s*charset=utf-8)?$/i.test(part.contentType)) {
        throw bad(`Part \`${part.name}\` must be plain text`);
      }
      fields[part.name] = utf8(part.data, part.name);
    }
    const missing = SCREENSHOT_PARTS.slice(expected).find((r) => !r.optional);
    if (missing) throw bad(`Missing part \`${missing.name}\``);
    const textFields = Object.fromEntries(Object.entries(fields).filter(([k]) => k !== 'image' && k !== 'png'));
    const rules = Object.fromEntries(SCREENSHOT_PARTS.filter((r) => !r.file).map((r) => [r.name, r]));
    const error = checkObject(textFields, rules, 'form');
    if (error) throw bad(error.replace(/^Field/, 'Part'));
    return fields;
  }

  // Routes with a path parameter.
  async function dynamicRoute(req, res, url, rec) {
    let m;
    if (req.method === 'GET' && (m = /^\/api\/web\/employees\/([0-9a-f-]{36})\/day$/.exec(url.pathname))) {
      const user = authenticate(req, rec);
      const target = mayRead(user, m[1]);
      const q = rangeQuery(url);
      envelope(res, 200, {
        employee: { ...target, online: ctx.presence.isOnline(target.id) },
        analytics: computeAnalytics(store, target.id, q.startDate, q.endDate),
        sessions: store.sessionsOverlapping(target.id, q.startDate, q.endDate),
        activity: store.recordsBetween('activity_records', target.id, q.startDate, q.endDate),
        usage: store.recordsBetween('usage_records', target.id, q.startDate, q.endDate),
        screenshots: store.recordsBetween('screenshots', target.id, q.startDate, q.endDate),
      }, 'OK');
      return true;
    }
    if (req.method === 'GET' && (m = /^\/api\/web\/screenshots\/([0-9a-f-]{36})\/image$/.exec(url.pathname))) {
      const user = authenticate(req, rec);
      const row = store.screenshotRow(m[1]);
      if (!row) throw new HttpError(404, 'Unknown screenshot');
      mayRead(user, row.user_id);
      const image = fs.readFileSync(path.join(ctx.screenshotDir, row.file_name));
      res.writeHead(200, { 'Content-Type': 'image/png', 'Content-Length': image.length, 'Cache-Control': 'private, max-age=3600' });
      res.end(image);
      return true;
    }
    return false;
  }

  return async function handleApi(req, res, url, rec) {
    try {
      const route = routes[`${req.method} ${url.pathname}`];
      if (route) {
        if (await idempotent(req, res, url, rec, route)) return;
        await route(req, res, url, rec);
        return;
      }
      if (await dynamicRoute(req, res, url, rec)) return;
      const known = Object.keys(routes).some((k) => k.endsWith(` ${url.pathname}`));
      throw new HttpError(known ? 405 : 404, known ? `Method ${req.method} is not allowed here` : 'Not found');
    } catch (e) {
      closeIfBodyUnread(req, res);
      if (!(e instanceof HttpError)) {
        console.error('[devbackend] request failed:', e);
        if (!res.headersSent) envelope(res, 500, null, 'Internal error');
        return;
      }
      if (!res.headersSent) envelope(res, e.status, null, e.message);
    }
  };
}

export { isIsoTime, sendJson };
