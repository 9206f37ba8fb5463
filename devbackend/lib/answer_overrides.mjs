// Answers the real backend gives only when something goes wrong (a server error, a
// gateway's HTML page, an empty body, a slow answer), switched on per endpoint through
// /__dev/answers so that the agent's handling of them can be tested end to end.
import { envelope, readBody } from './http_util.mjs';

export const BODY_KINDS = ['json', 'html', 'empty'];
export const MAX_DELAY_MS = 60_000;
export const OVERRIDE_MESSAGE = 'Answer set by /__dev/answers';

export const OVERRIDE_FIELDS = {
  method: { type: 'text', oneOf: ['GET', 'POST'] },
  path: { type: 'nonEmptyText', check: (v) => (v.startsWith('/api/') ? null : 'must be an /api/ path') },
  status: { type: 'count', optional: true, check: (v) => (v >= 200 && v <= 599 ? null : 'must be an HTTP status') },
  body: { type: 'text', optional: true, oneOf: BODY_KINDS },
  delayMs: { type: 'count', optional: true, check: (v) => (v <= MAX_DELAY_MS ? null : `must be at most ${MAX_DELAY_MS}`) },
  times: { type: 'count', optional: true, check: (v) => (v >= 1 ? null : 'must be 1 or more') },
};

export class AnswerOverrides {
  #byRoute = new Map();

  // `status`: answered here, the endpoint does nothing. `delayMs` alone: the endpoint answers,
  // and its answer leaves that much later. `times`: how many requests it applies to (default: all).
  set({ method, path, status, body = 'json', delayMs = 0, times = null }) {
    const override = { status: status ?? null, body, delayMs, remaining: times };
    this.#byRoute.set(`${method} ${path}`, override);
    return { method, path, ...override };
  }

  clear() {
    this.#byRoute.clear();
  }

  // The override for this request, counted as used.
  take(method, path) {
    const key = `${method} ${path}`;
    const override = this.#byRoute.get(key);
    if (!override) return null;
    if (override.remaining !== null && --override.remaining === 0) this.#byRoute.delete(key);
    return override;
  }
}

// Holds back everything written to `res` for `delayMs`, so the answer is made now and arrives late.
export function delayAnswer(res, delayMs) {
  if (!delayMs) return;
  const end = res.end.bind(res);
  res.end = (...args) => {
    setTimeout(() => end(...args), delayMs);
    return res;
  };
}

export async function sendOverride(req, res, rec, override) {
  // The request is read like any other, so the log shows what the agent sent.
  const raw = await readBody(req, 1024 * 1024);
  try {
    rec.body = raw.length ? JSON.parse(raw.toString('utf8')) : null;
  } catch {
    rec.body = raw.toString('utf8');
  }
  res.devMessage = OVERRIDE_MESSAGE;
  if (override.body === 'json') return envelope(res, override.status, null, OVERRIDE_MESSAGE);
  if (override.body === 'empty') {
    res.writeHead(override.status, { 'Content-Length': 0, 'Cache-Control': 'no-store' });
    return res.end();
  }
  const page = `<!doctype html><html><body><h1>${override.status}</h1></body></html>`;
  res.writeHead(override.status, { 'Content-Type': 'text/html; charset=utf-8', 'Content-Length': Buffer.byteLength(page) });
  res.end(page);
}
