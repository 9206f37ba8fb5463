// SQLite storage of organisations, users, tokens and the agent's records.
// Every time value is stored as an ISO 8601 UTC text with milliseconds, so
// text comparison orders them correctly.
import crypto from 'node:crypto';
import Database from 'better-sqlite3';
import { hashPassword, newToken, tokenDigest } from './passwords.mjs';

const SCHEMA = `
CREATE TABLE IF NOT EXISTS idempotency_keys (
  user_id TEXT NOT NULL,
  idem_key TEXT NOT NULL,
  path TEXT NOT NULL,
  status INTEGER NOT NULL,
  body TEXT NOT NULL,
  created_at TEXT NOT NULL,
  PRIMARY KEY (user_id, idem_key)
);
CREATE TABLE IF NOT EXISTS organizations (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS users (
  id TEXT PRIMARY KEY,
  organization_id TEXT NOT NULL REFERENCES organizations(id),
  email TEXT NOT NULL UNIQUE COLLATE NOCASE,
  full_name TEXT NOT NULL,
  role TEXT NOT NULL CHECK (role IN ('EMPLOYEE', 'SUPERVISOR')),
  password_hash TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS tokens (
  token_hash TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id),
  device_label TEXT NOT NULL,
  created_at TEXT NOT NULL,
  expires_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS work_sessions (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id),
  clock_in_at TEXT NOT NULL,
  clock_out_at TEXT,
  latitude REAL,
  longitude REAL,
  location_source TEXT,
  created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS work_sessions_user ON work_sessions(user_id, clock_in_at);
CREATE TABLE IF NOT EXISTS activity_records (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id),
  session_id TEXT NOT NULL,
  mouse_moves INTEGER NOT NULL,
  key_presses INTEGER NOT NULL,
  captured_at TEXT NOT NULL,
  received_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS activity_user ON activity_records(user_id, captured_at);
CREATE TABLE IF NOT EXISTS usage_records (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id),
  session_id TEXT NOT NULL,
  app_name TEXT NOT NULL,
  window_title TEXT,
  domain TEXT,
  url TEXT,
  duration_seconds INTEGER NOT NULL,
  idle_seconds INTEGER NOT NULL,
  is_idle INTEGER NOT NULL,
  captured_at TEXT NOT NULL,
  received_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS usage_user ON usage_records(user_id, captured_at);
CREATE TABLE IF NOT EXISTS screenshots (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id),
  session_id TEXT NOT NULL,
  captured_at TEXT NOT NULL,
  active_application TEXT NOT NULL,
  window_title TEXT NOT NULL,
  project_name TEXT NOT NULL,
  domain TEXT,
  url TEXT,
  file_name TEXT NOT NULL,
  width INTEGER NOT NULL,
  height INTEGER NOT NULL,
  size_bytes INTEGER NOT NULL,
  received_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS screenshots_user ON screenshots(user_id, captured_at);
`;

const nowIso = () => new Date().toISOString();
export const IDEMPOTENCY_KEY_DAYS = 45;

function userView(row) {
  if (!row) return null;
  return {
    id: row.id,
    email: row.email,
    fullName: row.full_name,
    role: row.role,
    organization: { id: row.organization_id, name: row.organization_name },
  };
}

function sessionView(row) {
  return {
    id: row.id,
    userId: row.user_id,
    clockInAt: row.clock_in_at,
    clockOutAt: row.clock_out_at,
    latitude: row.latitude,
    longitude: row.longitude,
    locationSource: row.location_source,
  };
}

function activityView(row) {
  return {
    id: row.id,
    sessionId: row.session_id,
    mouseMoves: row.mouse_moves,
    keyPresses: row.key_presses,
    capturedAt: row.captured_at,
  };
}

function usageView(row) {
  return {
    id: row.id,
    sessionId: row.session_id,
    appName: row.app_name,
    windowTitle: row.window_title,
    domain: row.domain,
    url: row.url,
    durationSeconds: row.duration_seconds,
    idleSeconds: row.idle_seconds,
    isIdle: row.is_idle === 1,
    capturedAt: row.captured_at,
  };
}

function screenshotView(row) {
  return {
    id: row.id,
    sessionId: row.session_id,
    capturedAt: row.captured_at,
    activeApplication: row.active_application,
    windowTitle: row.window_title,
    projectName: row.project_name,
    domain: row.domain,
    url: row.url,
    width: row.width,
    height: row.height,
    sizeBytes: row.size_bytes,
  };
}

export class Store {
  constructor(file, { tokenTtlSeconds }) {
    this.db = new Database(file);
    this.db.pragma('journal_mode = WAL');
    this.db.pragma('foreign_keys = ON');
    this.db.exec(SCHEMA);
    this.tokenTtlSeconds = tokenTtlSeconds;
  }

  close() {
    this.db.close();
  }

  isEmpty() {
    return this.db.prepare('SELECT COUNT(*) AS n FROM organizations').get().n === 0;
  }

  organizationByName(name) {
    return this.db.prepare('SELECT * FROM organizations WHERE name = ?').get(name);
  }

  createOrganization(name) {
    const id = crypto.randomUUID();
    this.db.prepare('INSERT INTO organizations (id, name, created_at) VALUES (?, ?, ?)').run(id, name, nowIso());
    return { id, name };
  }

  // Creates the account, or replaces the password, name and role of an
  // existing one with the same e-mail address.
  async upsertUser({ email, password, fullName, role, organizationName }) {
    const org = this.organizationByName(organizationName) ?? this.createOrganization(organizationName);
    const passwordHash = await hashPassword(password);
    const existing = this.db.prepare('SELECT id FROM users WHERE email = ?').get(email);
    if (existing) {
      this.db
        .prepare('UPDATE users SET full_name = ?, role = ?, password_hash = ?, organization_id = ? WHERE id = ?')
        .run(fullName, role, passwordHash, org.id, existing.id);
      return this.userById(existing.id);
    }
    const id = crypto.randomUUID();
    this.db
      .prepare(
        'INSERT INTO users (id, organization_id, email, full_name, role, password_hash, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)',
      )
      .run(id, org.id, email, fullName, role, passwordHash, nowIso());
    return this.userById(id);
  }

  // Creates the account; returns null, changing nothing, when the e-mail
  // address is taken (compared without case, like sign-in does).
  async createUser({ email, password, fullName, role, organizationName }) {
    if (this.db.prepare('SELECT 1 FROM users WHERE email = ?').get(email)) return null;
    const passwordHash = await hashPassword(password);
    const id = crypto.randomUUID();
    try {
      this.db.transaction(() => {
        const org = this.organizationByName(organizationName) ?? this.createOrganization(organizationName);
        this.db
          .prepare(
            'INSERT INTO users (id, organization_id, email, full_name, role, password_hash, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)',
          )
          .run(id, org.id, email, fullName, role, passwordHash, nowIso());
      })();
    } catch (e) {
      // Taken meanwhile, while the password was being hashed.
      if (e.code === 'SQLITE_CONSTRAINT_UNIQUE') return null;
      throw e;
    }
    return this.userById(id);
  }

  userRow(where, value) {
    return this.db
      .prepare(
        `SELECT u.*, o.name AS organization_name FROM users u JOIN organizations o ON o.id = u.organization_id WHERE u.${where} = ?`,
      )
      .get(value);
  }

  userById(id) {
    return userView(this.userRow('id', id));
  }

  // Returns { user, passwordHash } for sign-in, or null.
  credentialsByEmail(email) {
    const row = this.userRow('email', email);
    return row ? { user: userView(row), passwordHash: row.password_hash } : null;
  }

  employeesOf(organizationId) {
    return this.db
      .prepare(
        `SELECT u.*, o.name AS organization_name FROM users u JOIN organizations o ON o.id = u.organization_id
         WHERE u.organization_id = ? AND u.role = 'EMPLOYEE' ORDER BY u.full_name, u.email`,
      )
      .all(organizationId)
      .map(userView);
  }

  issueToken(userId, deviceLabel) {
    const token = newToken();
    const created = new Date();
    const expires = new Date(created.getTime() + this.tokenTtlSeconds * 1000);
    this.db
      .prepare('INSERT INTO tokens (token_hash, user_id, device_label, created_at, expires_at) VALUES (?, ?, ?, ?, ?)')
      .run(tokenDigest(token), userId, deviceLabel, created.toISOString(), expires.toISOString());
    return { token, expiresAt: expires.toISOString() };
  }

  // The user a token belongs to while it has not expired, else null.
  userForToken(token) {
    const row = this.db
      .prepare('SELECT user_id, expires_at FROM tokens WHERE token_hash = ?')
      .get(tokenDigest(token));
    if (!row || row.expires_at <= nowIso()) return null;
    return this.userById(row.user_id);
  }

  // Makes every token of the user (or of everybody when no e-mail is given)
  // expire now; returns how many were changed.
  expireTokens(email) {
    const past = new Date(Date.now() - 1000).toISOString();
    if (email == null) return this.db.prepare('UPDATE tokens SET expires_at = ?').run(past).changes;
    return this.db
      .prepare('UPDATE tokens SET expires_at = ? WHERE user_id IN (SELECT id FROM users WHERE email = ?)')
      .run(past, email).changes;
  }

  // The answer given to an earlier request with this key, or null.
  idempotentAnswer(userId, key) {
    const row = this.db.prepare('SELECT path, status, body FROM idempotency_keys WHERE user_id = ? AND idem_key = ?').get(userId, key);
    return row ?? null;
  }

  // Keeps a 2xx answer for its key; keys older than the agent's 30-day bound (plus margin) go.
  rememberAnswer(userId, key, path, status, body) {
    const now = nowIso();
    this.db.prepare('INSERT OR IGNORE INTO idempotency_keys (user_id, idem_key, path, status, body, created_at) VALUES (?, ?, ?, ?, ?, ?)')
      .run(userId, key, path, status, body, now);
    const cutoff = new Date(Date.now() - IDEMPOTENCY_KEY_DAYS * 24 * 3600 * 1000).toISOString();
    this.db.prepare('DELETE FROM idempotency_keys WHERE created_at < ?').run(cutoff);
  }

  sessionById(id) {
    const row = this.db.prepare('SELECT * FROM work_sessions WHERE id = ?').get(id);
    return row ? sessionView(row) : null;
  }

  // The user's latest open session that began at or after the given time.
  openSessionAfter(userId, activeAfter) {
    const row = this.db
      .prepare(
        `SELECT * FROM work_sessions WHERE user_id = ? AND clock_out_at IS NULL AND clock_in_at >= ?
         ORDER BY clock_in_at DESC LIMIT 1`,
      )
      .get(userId, activeAfter);
    return row ? sessionView(row) : null;
  }

  latestOpenSession(userId) {
    const row = this.db
      .prepare('SELECT * FROM work_sessions WHERE user_id = ? AND clock_out_at IS NULL ORDER BY clock_in_at DESC LIMIT 1')
      .get(userId);
    return row ? sessionView(row) : null;
  }

  createSession(userId, clockInAt, location) {
    const id = crypto.randomUUID();
    this.db
      .prepare(
        `INSERT INTO work_sessions (id, user_id, clock_in_at, clock_out_at, latitude, longitude, location_source, created_at)
         VALUES (?, ?, ?, NULL, ?, ?, ?, ?)`,
      )
      .run(id, userId, clockInAt, location?.latitude ?? null, location?.longitude ?? null, location?.source ?? null, nowIso());
    return this.sessionById(id);
  }

  // Closes the user's sessions still open from before `before`, at the last
  // moment the agent reported anything for them (or at their start).
  closeStaleSessions(userId, before) {
    const stale = this.db
      .prepare('SELECT id, clock_in_at FROM work_sessions WHERE user_id = ? AND clock_out_at IS NULL AND clock_in_at < ?')
      .all(userId, before);
    for (const s of stale) {
      const last = this.db
        .prepare(
          `SELECT MAX(t) AS t FROM (
             SELECT MAX(captured_at) AS t FROM activity_records WHERE session_id = ?
             UNION ALL SELECT MAX(captured_at) FROM usage_records WHERE session_id = ?
             UNION ALL SELECT MAX(captured_at) FROM screenshots WHERE session_id = ?)`,
        )
        .get(s.id, s.id, s.id).t;
      this.closeSession(s.id, last && last > s.clock_in_at ? last : s.clock_in_at);
    }
    return stale.length;
  }

  closeSession(id, clockOutAt) {
    this.db.prepare('UPDATE work_sessions SET clock_out_at = ? WHERE id = ?').run(clockOutAt, id);
    return this.sessionById(id);
  }

  // Sessions that overlap [start, end], latest first.
  sessionsOverlapping(userId, start, end) {
    return this.db
      .prepare(
        `SELECT * FROM work_sessions WHERE user_id = ? AND clock_in_at <= ? AND (clock_out_at IS NULL OR clock_out_at >= ?)
         ORDER BY clock_in_at DESC`,
      )
      .all(userId, end, start)
      .map(sessionView);
  }

  addActivity(userId, r) {
    const id = crypto.randomUUID();
    this.db
      .prepare(
        `INSERT INTO activity_records (id, user_id, session_id, mouse_moves, key_presses, captured_at, received_at)
         VALUES (?, ?, ?, ?, ?, ?, ?)`,
      )
      .run(id, userId, r.sessionId, r.mouseMoves, r.keyPresses, r.capturedAt, nowIso());
    return activityView(this.db.prepare('SELECT * FROM activity_records WHERE id = ?').get(id));
  }

  addUsage(userId, r) {
    const id = crypto.randomUUID();
    this.db
      .prepare(
        `INSERT INTO usage_records (id, user_id, session_id, app_name, window_title, domain, url, duration_seconds,
           idle_seconds, is_idle, captured_at, received_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
      )
      .run(
        id, userId, r.sessionId, r.appName, r.windowTitle ?? null, r.domain ?? null, r.url ?? null,
        r.durationSeconds, r.idleSeconds, r.isIdle ? 1 : 0, r.capturedAt, nowIso(),
      );
    return usageView(this.db.prepare('SELECT * FROM usage_records WHERE id = ?').get(id));
  }

  addScreenshot(userId, id, r) {
    this.db
      .prepare(
        `INSERT INTO screenshots (id, user_id, session_id, captured_at, active_application, window_title, project_name,
           domain, url, file_name, width, height, size_bytes, received_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
      )
      .run(
        id, userId, r.sessionId, r.capturedAt, r.activeApplication, r.windowTitle, r.projectName,
        r.domain ?? null, r.url ?? null, r.fileName, r.width, r.height, r.sizeBytes, nowIso(),
      );
    return this.screenshotById(id);
  }

  screenshotRow(id) {
    return this.db.prepare('SELECT * FROM screenshots WHERE id = ?').get(id);
  }

  screenshotById(id) {
    const row = this.screenshotRow(id);
    return row ? screenshotView(row) : null;
  }

  recordsBetween(table, userId, start, end) {
    const view = { activity_records: activityView, usage_records: usageView, screenshots: screenshotView }[table];
    return this.db
      .prepare(`SELECT * FROM ${table} WHERE user_id = ? AND captured_at >= ? AND captured_at <= ? ORDER BY captured_at DESC`)
      .all(userId, start, end)
      .map(view);
  }

  // Sums for the analytics figures over records captured in [start, end].
  totalsBetween(userId, start, end) {
    const input = this.db
      .prepare(
        `SELECT COALESCE(SUM(mouse_moves), 0) AS mouse, COALESCE(SUM(key_presses), 0) AS keys
         FROM activity_records WHERE user_id = ? AND captured_at >= ? AND captured_at <= ?`,
      )
      .get(userId, start, end);
    const active = this.db
      .prepare(
        `SELECT COALESCE(SUM(duration_seconds - idle_seconds), 0) AS active
         FROM usage_records WHERE user_id = ? AND is_idle = 0 AND captured_at >= ? AND captured_at <= ?`,
      )
      .get(userId, start, end);
    return { totalMouseMoves: input.mouse, totalKeyPresses: input.keys, activeSeconds: active.active };
  }
}
