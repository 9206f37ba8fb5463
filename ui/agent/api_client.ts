// Backend API client: one method per endpoint. Each method makes its call once
// (no retry, no time-out of its own) and keeps the endpoint's own order of
// status check and body parsing; the callers decide what a failure means. The
// records (clock events, activity, usage, screenshots) go through sendRecord and
// sendScreenshotRecord, whose answers the delivery queue judges.

import { type HeaderSet, PLAIN_JSON_HEADERS, uploadHeaders } from './api_headers';
import { DEVICE_LABEL, EMPLOYEE_ROLE, HTTP_STATUS_ERROR_PREFIX } from './texts';

export type FetchLike = (input: string, init?: RequestInit) => Promise<Response>;

/**
 * The header naming one record: the backend answers a request whose key it has seen with the
 * answer it gave then, so a record whose answer was lost on the way is not stored twice.
 */
export const IDEMPOTENCY_KEY_HEADER = 'Idempotency-Key';

/** A record's answer as received: its status and its text. */
export interface RecordAnswer {
  status: number;
  text: string;
}

/** An answer whose status says the exchange failed: the backend took nothing in and decided nothing. */
export class HttpStatusError extends Error {
  constructor(readonly status: number) {
    super(`${HTTP_STATUS_ERROR_PREFIX}${status}`);
  }
}

/** The statuses with which the backend refuses a token; any other failure says nothing about it. */
const TOKEN_REFUSED_STATUSES = [401, 403];

type Json = Record<string, unknown>;

function asObject(value: unknown): Json {
  return value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Json) : {};
}

function isObject(value: unknown): value is Json {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function optionalText(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

function idText(value: unknown): string | null {
  if (typeof value === 'string' && value !== '') return value;
  if (typeof value === 'number' && Number.isFinite(value)) return String(value);
  return null;
}

export type LoginResult =
  | { accepted: true; token: string; userId: string | null; fullName: string; organizationName: string }
  | { accepted: false; message: string | null };

export type MeResult =
  | { accepted: true; userId: string | null; fullName: string; email: string; organizationName: string }
  | { accepted: false };

export type ActiveSessionResult =
  | { kind: 'unauthorized' }
  | { kind: 'ignored'; status: number }
  | { kind: 'none' }
  | { kind: 'session'; id: string; clockInAt: unknown };

export interface ClockInBody {
  timestamp: string;
  activeAfter: string;
  latitude?: number;
  longitude?: number;
  locationSource?: string;
}


export interface AnalyticsData {
  workSeconds: number;
  activeSeconds: number;
  productivityPercent: number;
  totalMouseMoves: number;
  totalKeyPresses: number;
  sessions: Array<{ clockInAt?: unknown; clockOutAt?: unknown }>;
}

function figure(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
}

export class ApiClient {
  constructor(
    readonly baseUrl: string,
    private readonly fetchFn: FetchLike,
  ) {}

  private url(path: string, query?: Array<[string, string]>): string {
    const search = query ? `?${new URLSearchParams(query).toString()}` : '';
    return `${this.baseUrl}${path}${search}`;
  }

  private post(path: string, headers: HeaderSet, body: unknown): Promise<Response> {
    // JSON.stringify leaves out fields whose value is undefined: absent fields are not sent as null.
    return this.fetchFn(this.url(path), { method: 'POST', headers: { ...headers }, body: JSON.stringify(body) });
  }

  private get(path: string, headers: HeaderSet, query?: Array<[string, string]>): Promise<Response> {
    return this.fetchFn(this.url(path, query), { method: 'GET', headers: { ...headers } });
  }

  /** Body parsed before the status is examined: a non-JSON answer is a failure, not a rejection. */
  async login(email: string, password: string): Promise<LoginResult> {
    const res = await this.post('/api/agent/auth/login', PLAIN_JSON_HEADERS, {
      email,
      password,
      deviceLabel: DEVICE_LABEL,
    });
    const body = asObject(await res.json());
    if (!(res.ok && body.success === true)) {
      return { accepted: false, message: typeof body.message === 'string' && body.message !== '' ? body.message : null };
    }
    const data = asObject(body.data);
    if (typeof data.token !== 'string' || data.token === '') throw new Error('Login answer carries no token');
    const user = asObject(data.user);
    return {
      accepted: true,
      token: data.token,
      userId: idText(user.id),
      fullName: optionalText(user.fullName),
      organizationName: optionalText(asObject(data.organization).name),
    };
  }

  /**
   * Refused: 401, 403, or a 2xx answer that is not an employee's. Any other status (a server
   * error, a time-out, an overload) is thrown as a failed exchange, as is a body that is not JSON.
   */
  async me(headers: HeaderSet): Promise<MeResult> {
    const res = await this.get('/api/web/auth/me', headers);
    if (TOKEN_REFUSED_STATUSES.includes(res.status)) return { accepted: false };
    if (!res.ok) throw new HttpStatusError(res.status);
    const body = asObject(await res.json());
    if (!(body.success === true && isObject(body.data) && body.data.role === EMPLOYEE_ROLE)) {
      return { accepted: false };
    }
    const data = body.data;
    return {
      accepted: true,
      userId: idText(data.id),
      fullName: optionalText(data.fullName),
      email: optionalText(data.email),
      organizationName: optionalText(asObject(data.organization).name),
    };
  }

  /** Status examined first; the body is parsed only on 2xx. */
  async activeSession(headers: HeaderSet, activeAfter: string): Promise<ActiveSessionResult> {
    const res = await this.get('/api/agent/active-session', headers, [['activeAfter', activeAfter]]);
    if (res.status === 401) return { kind: 'unauthorized' };
    if (!res.ok) return { kind: 'ignored', status: res.status };
    const body = asObject(await res.json());
    if (body.success !== true || !isObject(body.data)) return { kind: 'none' };
    const id = idText(body.data.id);
    if (id === null) return { kind: 'none' };
    return { kind: 'session', id, clockInAt: body.data.clockInAt };
  }

  /** One waiting record, sent with its key; the caller decides what the answer means. */
  async sendRecord(path: string, headers: HeaderSet, body: unknown, key: string): Promise<RecordAnswer> {
    const res = await this.fetchFn(this.url(path), {
      method: 'POST',
      headers: { ...headers, [IDEMPOTENCY_KEY_HEADER]: key },
      body: JSON.stringify(body),
    });
    return { status: res.status, text: await res.text() };
  }

  /** One waiting screenshot as the upload form, sent with its key. */
  async sendScreenshotRecord(token: string, form: FormData, key: string): Promise<RecordAnswer> {
    const res = await this.fetchFn(this.url('/api/agent/screenshots'), {
      method: 'POST',
      headers: { ...uploadHeaders(token), [IDEMPOTENCY_KEY_HEADER]: key },
      body: form,
    });
    return { status: res.status, text: await res.text() };
  }

  /** Body parsed first; null when the answer is not accepted. */
  async analytics(headers: HeaderSet, userId: string, startDate: string, endDate: string): Promise<AnalyticsData | null> {
    const res = await this.get('/api/web/dashboard/analytics', headers, [
      ['userId', userId],
      ['startDate', startDate],
      ['endDate', endDate],
    ]);
    const body = asObject(await res.json());
    if (!(res.ok && body.success === true)) return null;
    if (!isObject(body.data)) throw new Error('Analytics answer carries no data');
    const data = body.data;
    return {
      workSeconds: figure(data.workSeconds),
      activeSeconds: figure(data.activeSeconds),
      productivityPercent: figure(data.productivityPercent),
      totalMouseMoves: figure(data.totalMouseMoves),
      totalKeyPresses: figure(data.totalKeyPresses),
      sessions: Array.isArray(data.sessions) ? data.sessions.map((s) => asObject(s)) : [],
    };
  }
}
