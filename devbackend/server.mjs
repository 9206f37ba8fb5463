#!/usr/bin/env node
// Local backend for development, demos and end-to-end tests of the agent.
// Usage: node devbackend/server.mjs [--port N] [--data DIR] [--reset] [--seed-file FILE] [--quiet]
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Store } from './lib/store.mjs';
import { createApi } from './lib/api.mjs';
import { UpdateFeed, FEED_MODES } from './lib/feed.mjs';
import { attachSignalling, Presence } from './lib/signalling.mjs';
import { RequestLog, redactHeaders, redactQuery } from './lib/request_log.mjs';
import { checkObject } from './lib/validate.mjs';
import { closeIfBodyUnread, envelope, mediaType, readBody, sendJson } from './lib/http_util.mjs';
import { guardHost } from './lib/host_guard.mjs';
import { AnswerOverrides, OVERRIDE_FIELDS, delayAnswer, sendOverride } from './lib/answer_overrides.mjs';
import { DEV_SECRET_LINE, DEV_SECRET_REFUSED, hasDevSecret, makeDevSecret } from './lib/dev_secret.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));
export const DEFAULT_PORT = 47800;
export const DEFAULT_DATA_DIR = path.join(HERE, 'data');
const DB_FILE = 'devbackend.sqlite';
const AGENT_ORIGINS = ['marivane://app', 'http://marivane.localhost'];

export const DEFAULT_ORGANIZATION = 'Example Organisation';
export const DEFAULT_ACCOUNTS = [
  { role: 'EMPLOYEE', email: 'employee@example.test', password: 'employee-pass', fullName: 'Erin Employee' },
  { role: 'SUPERVISOR', email: 'supervisor@example.test', password: 'supervisor-pass', fullName: 'Sam Supervisor' },
];

// What /json/ answers by default: a fixed position, as a public
// IP-geolocation service would report it for the caller's address.
const DEFAULT_GEO = {
  ip: '127.0.0.1', city: 'Paris', region: 'Ile-de-France', country: 'FR',
  latitude: 48.8566, longitude: 2.3522, timezone: 'Europe/Paris',
};

const STATIC = {
  '/': ['index.html', 'text/html; charset=utf-8'],
  '/index.html': ['index.html', 'text/html; charset=utf-8'],
  '/supervisor.js': ['supervisor.js', 'text/javascript; charset=utf-8'],
  '/style.css': ['style.css', 'text/css; charset=utf-8'],
  '/signup': ['signup.html', 'text/html; charset=utf-8'],
};
// frame-ancestors: no other site may frame the supervisor page (clickjacking).
const PAGE_POLICY = "default-src 'self'; img-src 'self' blob: data:; media-src 'self' blob:; connect-src 'self'; style-src 'self'; frame-ancestors 'none'";
export const ACCOUNT_EXISTS = 'An account with this e-mail address exists already; it was left unchanged';

const ACCOUNT_FIELDS = {
  email: { type: 'nonEmptyText', check: (v) => (/^[^\s@]+@[^\s@]+$/.test(v) ? null : 'must be an e-mail address') },
  password: { type: 'nonEmptyText' },
  fullName: { type: 'nonEmptyText', optional: true },
  role: { type: 'text', oneOf: ['EMPLOYEE', 'SUPERVISOR'] },
  organization: { type: 'nonEmptyText', optional: true },
};

// Empties the data folder, refusing one that holds anything but our own files.
function resetDataDir(dir) {
  if (!fs.existsSync(dir)) return;
  const ours = new Set([DB_FILE, `${DB_FILE}-wal`, `${DB_FILE}-shm`, 'screenshots', 'updates']);
  const entries = fs.readdirSync(dir);
  const foreign = entries.find((e) => !ours.has(e));
  if (foreign) throw new Error(`refusing to reset ${dir}: it holds ${foreign}, which is not the backend's`);
  for (const entry of entries) fs.rmSync(path.join(dir, entry), { recursive: true, force: true });
}

export async function startServer({
  port = DEFAULT_PORT,
  host = '127.0.0.1',
  dataDir = DEFAULT_DATA_DIR,
  reset = false,
  quiet = false,
  seedFile = null,
  tokenTtlSeconds = 7 * 24 * 3600,
} = {}) {
  if (!['127.0.0.1', '::1', 'localhost'].includes(host)) throw new Error('the development backend listens on loopback only');
  dataDir = path.resolve(dataDir);
  if (reset) resetDataDir(dataDir);
  const screenshotDir = path.join(dataDir, 'screenshots');
  const updatesDir = path.join(dataDir, 'updates');
  fs.mkdirSync(screenshotDir, { recursive: true });
  fs.mkdirSync(path.join(updatesDir, 'files'), { recursive: true });

  const say = (line) => quiet || console.log(line);
  const store = new Store(path.join(dataDir, DB_FILE), { tokenTtlSeconds });
  const seeded = [];
  if (store.isEmpty()) {
    for (const a of DEFAULT_ACCOUNTS) {
      await store.upsertUser({ ...a, organizationName: DEFAULT_ORGANIZATION });
      seeded.push(a);
    }
  }
  if (seedFile) {
    const seed = JSON.parse(fs.readFileSync(seedFile, 'utf8'));
    for (const a of seed.accounts ?? []) {
      const error = checkObject(a, ACCOUNT_FIELDS, 'seed account');
      if (error) throw new Error(`${seedFile}: ${error}`);
      await store.upsertUser({
        ...a, fullName: a.fullName ?? a.email, organizationName: a.organization ?? seed.organization ?? DEFAULT_ORGANIZATION,
      });
      seeded.push(a);
    }
  }
  for (const a of seeded) say(`${a.role === 'SUPERVISOR' ? 'supervisor' : 'employee'}: ${a.email} password: ${a.password}`);

  const log = new RequestLog();
  const devSecret = makeDevSecret();
  const feed = new UpdateFeed(updatesDir);
  const overrides = new AnswerOverrides();
  const presence = new Presence();
  let geo = { status: 200, body: DEFAULT_GEO, delayMs: 0 };
  let ownOrigins = [];
  const isAllowedOrigin = (origin) => AGENT_ORIGINS.includes(origin) || ownOrigins.includes(origin);
  const ctx = { store, log, presence, screenshotDir, isAllowedOrigin };
  const handleApi = createApi(ctx);

  const devRoutes = {
    'GET /__dev/requests': (req, res, url) => {
      const q = Object.fromEntries(url.searchParams);
      envelope(res, 200, log.query(q), 'OK');
    },
    'POST /__dev/reset-log': (req, res) => {
      log.clear();
      envelope(res, 200, null, 'Request log cleared');
    },
    // Creates new accounts only: replacing the password of an existing one
    // would hand its sign-in to whoever calls this.
    'POST /__dev/accounts': async (req, res, url, body) => {
      const error = checkObject(body, ACCOUNT_FIELDS);
      if (error) return envelope(res, 400, null, error);
      const user = await store.createUser({
        ...body, fullName: body.fullName ?? body.email, organizationName: body.organization ?? DEFAULT_ORGANIZATION,
      });
      if (!user) return envelope(res, 409, null, ACCOUNT_EXISTS);
      envelope(res, 201, user, 'Account created');
    },
    'POST /__dev/expire-tokens': (req, res, url, body) => {
      const error = checkObject(body, { email: { type: 'nonEmptyText', optional: true } });
      if (error) return envelope(res, 400, null, error);
      envelope(res, 200, { expired: store.expireTokens(body.email ?? null) }, 'Tokens expired');
    },
    'POST /__dev/feed-mode': (req, res, url, body) => {
      const error = checkObject(body, { mode: { type: 'text', oneOf: FEED_MODES } });
      if (error) return envelope(res, 400, null, error);
      feed.mode = body.mode;
      envelope(res, 200, { mode: feed.mode }, 'Feed mode set');
    },
    'POST /__dev/geo': (req, res, url, body) => {
      const error = checkObject(body, {
        status: { type: 'count', optional: true, check: (v) => (v >= 200 && v <= 599 ? null : 'must be an HTTP status') },
        body: { type: 'object', optional: true },
        delayMs: { type: 'count', optional: true },
      });
      if (error) return envelope(res, 400, null, error);
      geo = { status: body.status ?? 200, body: body.body ?? DEFAULT_GEO, delayMs: body.delayMs ?? 0 };
      envelope(res, 200, geo, 'Geolocation answer set');
    },
    'POST /__dev/answers': (req, res, url, body) => {
      if (Object.keys(body).length === 0) {
        overrides.clear();
        return envelope(res, 200, null, 'Answers restored');
      }
      const error = checkObject(body, OVERRIDE_FIELDS);
      if (error) return envelope(res, 400, null, error);
      if (body.status === undefined && !body.delayMs) return envelope(res, 400, null, 'Give a `status`, a `delayMs` or both');
      envelope(res, 200, overrides.set(body), 'Answer set');
    },
    'GET /__dev/info': (req, res) => {
      envelope(res, 200, {
        url: server.url, dataDir, feedMode: feed.mode,
        accounts: DEFAULT_ACCOUNTS.map(({ email, password, role }) => ({ email, password, role })),
      }, 'OK');
    },
  };

  async function handleDev(req, res, url) {
    // Refusals come before the body is read.
    const refuse = (status, message) => {
      closeIfBodyUnread(req, res);
      envelope(res, status, null, message);
    };
    if (!hasDevSecret(req, devSecret)) return refuse(401, DEV_SECRET_REFUSED);
    const route = devRoutes[`${req.method} ${url.pathname}`];
    if (!route) return refuse(404, 'Not found');
    let body = {};
    if (req.method === 'POST') {
      // JSON only, so that no plain cross-site form can reach these switches.
      if (mediaType(req.headers['content-type']) !== 'application/json') {
        return refuse(400, 'Content-Type must be application/json');
      }
      const raw = await readBody(req, 1024 * 1024);
      try {
        body = raw.length ? JSON.parse(raw.toString('utf8')) : {};
      } catch (e) {
        return envelope(res, 400, null, `The body is not valid JSON: ${e.message}`);
      }
    }
    await route(req, res, url, body);
  }

  function serveStatic(res, [file, type]) {
    const data = fs.readFileSync(path.join(HERE, 'public', file));
    res.writeHead(200, { 'Content-Type': type, 'Content-Length': data.length, 'Content-Security-Policy': PAGE_POLICY, 'Cache-Control': 'no-cache' });
    res.end(data);
  }

  async function handle(req, res) {
    const url = new URL(req.url, 'http://127.0.0.1');
    const origin = req.headers.origin;
    const recorded = /^\/(api|json|updates)(\/|$)/.test(url.pathname);
    const rec = {
      kind: 'http', method: req.method, path: url.pathname, query: redactQuery(url.search.slice(1)),
      headers: redactHeaders(req.headers), auth: null, body: null,
    };
    if (recorded) res.on('finish', () => log.add({ ...rec, status: res.statusCode, message: res.devMessage ?? null }));

    if (origin != null) {
      if (!isAllowedOrigin(origin)) {
        closeIfBodyUnread(req, res);
        res.devMessage = `Origin ${origin} is not allowed`;
        return sendJson(res, 403, { success: false, data: null, message: res.devMessage });
      }
      res.setHeader('Access-Control-Allow-Origin', origin);
      res.setHeader('Vary', 'Origin');
    }
    if (req.method === 'OPTIONS') {
      res.writeHead(204, {
        'Access-Control-Allow-Methods': 'GET, POST, OPTIONS',
        'Access-Control-Allow-Headers': 'Authorization, Content-Type, Idempotency-Key',
        'Access-Control-Max-Age': '600',
        ...(req.headers['access-control-request-private-network'] === 'true' ? { 'Access-Control-Allow-Private-Network': 'true' } : {}),
      });
      return res.end();
    }

    try {
      if (url.pathname.startsWith('/api/')) {
        const override = overrides.take(req.method, url.pathname);
        if (override) {
          delayAnswer(res, override.delayMs);
          if (override.status !== null) return await sendOverride(req, res, rec, override);
        }
        return await handleApi(req, res, url, rec);
      }
      if (url.pathname.startsWith('/__dev/')) return await handleDev(req, res, url);
      if (req.method === 'GET' && url.pathname === '/json/') {
        if (geo.delayMs) await new Promise((r) => setTimeout(r, geo.delayMs));
        return sendJson(res, geo.status, geo.body);
      }
      if (req.method === 'GET' && url.pathname === '/updates/latest.json') return feed.serveManifest(res);
      if (req.method === 'GET' && url.pathname.startsWith('/updates/files/')) {
        return feed.serveFile(res, decodeURIComponent(url.pathname.slice('/updates/files/'.length)));
      }
      if (req.method === 'GET' && STATIC[url.pathname]) return serveStatic(res, STATIC[url.pathname]);
      sendJson(res, 404, { success: false, data: null, message: 'Not found' });
    } catch (e) {
      closeIfBodyUnread(req, res);
      if (!res.headersSent) envelope(res, e.status ?? 500, null, e.status ? e.message : 'Internal error');
      if (!e.status) console.error('[devbackend] request failed:', e);
    }
  }

  const server = http.createServer((req, res) => {
    handle(req, res).catch((e) => {
      console.error('[devbackend] request failed:', e);
      if (!res.headersSent) sendJson(res, 500, { success: false, data: null, message: 'Internal error' });
    });
  });
  const io = attachSignalling(server, ctx);
  guardHost(server, () => server.address()?.port);
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, resolve);
  });
  const actualPort = server.address().port;
  server.url = `http://127.0.0.1:${actualPort}`;
  ownOrigins = [`http://127.0.0.1:${actualPort}`, `http://localhost:${actualPort}`];
  // Before the address line, which is what starters wait for.
  say(`${DEV_SECRET_LINE}${devSecret}`);
  say(`listening: ${server.url}`);

  let closed = false;
  return {
    url: server.url,
    port: actualPort,
    dataDir,
    devSecret,
    store,
    feed,
    requests: (filter) => log.query(filter),
    resetLog: () => log.clear(),
    createAccount: (a) => store.upsertUser({ ...a, fullName: a.fullName ?? a.email, organizationName: a.organization ?? DEFAULT_ORGANIZATION }),
    setFeedMode: (mode) => {
      if (!FEED_MODES.includes(mode)) throw new Error(`unknown feed mode ${mode}`);
      feed.mode = mode;
    },
    setGeo: (g = {}) => {
      geo = { status: g.status ?? 200, body: g.body ?? DEFAULT_GEO, delayMs: g.delayMs ?? 0 };
    },
    async close() {
      if (closed) return;
      closed = true;
      await new Promise((resolve) => io.close(() => resolve()));
      server.closeAllConnections?.();
      store.close();
    },
  };
}

function parseArgs(argv) {
  const opts = {};
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    const value = () => {
      if (i + 1 >= argv.length) throw new Error(`${arg} needs a value`);
      return argv[++i];
    };
    if (arg === '--port') {
      opts.port = Number(value());
      if (!Number.isInteger(opts.port) || opts.port < 0 || opts.port > 65535) throw new Error('--port needs a port number');
    } else if (arg === '--data') opts.dataDir = value();
    else if (arg === '--reset') opts.reset = true;
    else if (arg === '--seed-file') opts.seedFile = value();
    else if (arg === '--quiet') opts.quiet = true;
    else if (arg === '--help' || arg === '-h') {
      console.log('usage: node server.mjs [--port N] [--data DIR] [--reset] [--seed-file FILE] [--quiet]');
      process.exit(0);
    } else throw new Error(`unknown option ${arg}`);
  }
  return opts;
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  let opts;
  try {
    opts = parseArgs(process.argv.slice(2));
  } catch (e) {
    console.error(`devbackend: ${e.message}`);
    process.exit(2);
  }
  startServer(opts).then(
    (srv) => {
      const stop = () => srv.close().then(() => process.exit(0));
      process.on('SIGINT', stop);
      process.on('SIGTERM', stop);
    },
    (e) => {
      console.error(`devbackend: ${e.message}`);
      process.exit(1);
    },
  );
}
