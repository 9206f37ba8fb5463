// In-memory record of what clients sent, for tests to assert on. Secrets are
// kept out of it: passwords, bearer tokens and handshake tokens are redacted.
const LIMIT = 5000;
export const REDACTED = '[redacted]';

export function redactHeaders(headers) {
  const out = { ...headers };
  if (typeof out.authorization === 'string') {
    out.authorization = out.authorization.startsWith('Bearer ') ? `Bearer ${REDACTED}` : REDACTED;
  }
  if (out.cookie != null) out.cookie = REDACTED;
  return out;
}

export function redactBody(body) {
  if (body && typeof body === 'object' && !Array.isArray(body) && typeof body.password === 'string') {
    return { ...body, password: REDACTED };
  }
  return body;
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
