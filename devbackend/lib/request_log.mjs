// In-memory record of what clients sent, for tests to assert on. Secrets are
// kept out of it: passwords, tokens, the dev secret, cookies and the
// credentials of ICE (TURN) servers are redacted wherever they appear.
const LIMIT = 5000;
export const REDACTED = '[redacted]';
// Body, payload and query keys whose values are secrets, compared without
// case, '_' and '-' (access_token, accessToken).
const SECRET_KEYS = new Set(['password', 'token', 'accesstoken', 'refreshtoken', 'credential', 'secret']);
const isSecretKey = (key) => SECRET_KEYS.has(key.toLowerCase().replace(/[_-]/g, ''));
// Deeper than any payload the clients send; keeps the walk's stack bounded.
const MAX_DEPTH = 32;
const TOO_DEEP = '[nested too deep to record]';

export function redactHeaders(headers) {
  const out = { ...headers };
  for (const name of ['authorization', 'proxy-authorization']) {
    if (typeof out[name] !== 'string') continue;
    const scheme = /^(Bearer|Basic) /.exec(out[name]);
    out[name] = scheme ? `${scheme[1]} ${REDACTED}` : REDACTED;
  }
  for (const name of ['cookie', 'x-dev-secret']) if (out[name] != null) out[name] = REDACTED;
  return out;
}

// An ICE server entry keeps its addresses; its user name and credential are
// the viewer's TURN login.
function redactIceServer(entry) {
  if (entry === null || typeof entry !== 'object' || Array.isArray(entry)) return redactBody(entry);
  const out = { ...entry };
  for (const k of ['username', 'credential']) if (k in out) out[k] = REDACTED;
  return out;
}

export function redactBody(value, depth = 0) {
  if (value === null || typeof value !== 'object') return value;
  if (depth >= MAX_DEPTH) return TOO_DEEP;
  if (Array.isArray(value)) return value.map((v) => redactBody(v, depth + 1));
  const out = {};
  for (const [key, v] of Object.entries(value)) {
    if (isSecretKey(key)) out[key] = REDACTED;
    else if (key === 'iceServers' && Array.isArray(v)) out[key] = v.map(redactIceServer);
    else out[key] = redactBody(v, depth + 1);
  }
  return out;
}

export function redactQuery(query) {
  if (query === '') return query;
  return query
    .split('&')
    .map((pair) => {
      const name = pair.split('=')[0];
      let decoded = name;
      try {
        decoded = decodeURIComponent(name.replaceAll('+', ' '));
      } catch {
        // a malformed name is recorded as sent
      }
      return isSecretKey(decoded) ? `${name}=${REDACTED}` : pair;
    })
    .join('&');
}

export class RequestLog {
  constructor() {
    this.entries = [];
    this.seq = 0;
  }

  add(entry) {
    const record = { seq: ++this.seq, time: new Date().toISOString(), ...entry };
    this.entries.push(record);
    if (this.entries.length > LIMIT) this.entries.splice(0, this.entries.length - LIMIT);
    return record;
  }

  clear() {
    this.entries = [];
  }

  // Filters: since (sequence number, exclusive), kind, method, path.
  query({ since, kind, method, path } = {}) {
    return this.entries.filter(
      (e) =>
        (since == null || e.seq > Number(since)) &&
        (kind == null || e.kind === kind) &&
        (method == null || e.method === method) &&
        (path == null || e.path === path),
    );
  }
}
