import type { FetchLike } from '../../agent/api_client';

export interface RecordedRequest {
  method: string;
  url: string;
  path: string;
  query: URLSearchParams;
  headers: Record<string, string>;
  /** Parsed JSON body, or the FormData of an upload. */
  body: unknown;
}

export type Route = (req: RecordedRequest) => Response | Promise<Response>;

export function json(status: number, body: unknown): Response {
  return new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } });
}

export function envelope(data: unknown, status = 200): Response {
  return json(status, { success: true, data, message: 'OK' });
}

export const networkError: Route = () => {
  throw new TypeError('Failed to fetch');
};

/** The backend's endpoints as a fetch function; every request is recorded. */
export class FakeBackend {
  readonly requests: RecordedRequest[] = [];
  private readonly routes = new Map<string, Route>();
  private nextSessionId = 1;

  constructor(readonly origin = 'https://api.test') {
    this.on('POST /api/agent/auth/login', () =>
      envelope({ token: 'tok-1', user: { id: 'u-1', fullName: 'Ann Lee' }, organization: { name: 'Acme' } }),
    );
    this.on('GET /api/web/auth/me', () =>
      envelope({ id: 'u-1', fullName: 'Ann Lee', email: 'ann@acme.test', role: 'EMPLOYEE', organization: { name: 'Acme' } }),
    );
    this.on('GET /api/agent/active-session', () => json(200, { success: true, data: null, message: 'none' }));
    this.on('POST /api/agent/clock-in', () => envelope({ id: `srv-${this.nextSessionId++}` }, 201));
    this.on('POST /api/agent/clock-out', () => envelope({}));
    this.on('POST /api/agent/activity', () => envelope({ id: 'a' }, 201));
    this.on('POST /api/agent/usage', () => envelope({ id: 'u' }, 201));
    this.on('POST /api/agent/screenshots', () => envelope({ id: 'shot-1' }, 201));
    this.on('GET /api/web/dashboard/analytics', () =>
      envelope({ workSeconds: 0, activeSeconds: 0, productivityPercent: 0, totalMouseMoves: 0, totalKeyPresses: 0, sessions: [] }),
    );
    this.on('GET /json/', () => json(200, { latitude: 35.68, longitude: 139.69 }));
  }

  on(route: string, handler: Route): this {
    this.routes.set(route, handler);
    return this;
  }

  readonly fetch: FetchLike = async (input, init = {}) => {
    const url = new URL(input);
    const method = init.method ?? 'GET';
    const headers: Record<string, string> = {};
    new Headers(init.headers).forEach((value, key) => (headers[key] = value));
    let body: unknown;
    if (typeof init.body === 'string') body = JSON.parse(init.body);
    else if (init.body !== undefined && init.body !== null) body = init.body;
    const req: RecordedRequest = { method, url: input, path: url.pathname, query: url.searchParams, headers, body };
    this.requests.push(req);
    if (init.signal?.aborted) throw new DOMException('aborted', 'AbortError');
    const route = this.routes.get(`${method} ${url.pathname}`);
    if (!route) return json(404, { success: false, data: null, message: 'Not found' });
    return route(req);
  };

  to(method: string, path: string): RecordedRequest[] {
    return this.requests.filter((r) => r.method === method && r.path === path);
  }

  paths(): string[] {
    return this.requests.map((r) => `${r.method} ${r.path}`);
  }
}
