import { describe, expect, it } from 'vitest';
import { ApiClient } from '../agent/api_client';
import { authorizedHeaders, PLAIN_JSON_HEADERS, uploadHeaders } from '../agent/api_headers';
import { IP_LOOKUP_TIMEOUT_MS, lookupIpPosition, parseCoordinate } from '../agent/ip_lookup';
import { DEFAULT_LOCAL_ORIGIN, resolveBaseUrl, resolveSettings, SettingError } from '../agent/settings';
import { isoUtc, todayEndIso, todayStartIso } from '../agent/time_values';
import { FakeBackend, json } from './support/fake_backend';
import { FakeClock, flushAsync } from './support/fake_clock';

describe('base URL resolution', () => {
  it.each([
    ['https://api.example.com', 'https://api.example.com'],
    ['  https://api.example.com/  ', 'https://api.example.com'],
    ['https://api.example.com//', 'https://api.example.com/'],
  ])('%j resolves to %j', (raw, expected) => {
    expect(resolveBaseUrl(raw, 'API base URL', 'MARIVANE_API_BASE_URL')).toBe(expected);
  });

  it.each([
    ['MARIVANE_API_BASE_URL', ''],
    ['MARIVANE_DASHBOARD_BASE_URL', ' \t '],
    ['MARIVANE_IP_LOOKUP_URL', ''],
  ])('an empty %s is an error naming it', (key, value) => {
    expect(() => resolveSettings({ [key]: value })).toThrowError(SettingError);
    expect(() => resolveSettings({ [key]: value })).toThrowError(new RegExp(`${key}\\) is required$`));
  });

  it('unset settings take the loopback defaults and no STUN server', () => {
    expect(resolveSettings({})).toEqual({
      apiBase: DEFAULT_LOCAL_ORIGIN,
      dashboardBase: DEFAULT_LOCAL_ORIGIN,
      ipLookupBase: DEFAULT_LOCAL_ORIGIN,
      stunUrl: '',
    });
  });

  it('a base with one trailing slash yields exactly one "/" before "api"', async () => {
    const backend = new FakeBackend();
    const api = new ApiClient(resolveSettings({ MARIVANE_API_BASE_URL: 'https://api.test/' }).apiBase, backend.fetch);
    await api.sendRecord('/api/agent/clock-out', PLAIN_JSON_HEADERS, { timestamp: 't' }, 'k-1');
    expect(backend.requests[0]?.url).toBe('https://api.test/api/agent/clock-out');
  });
});

describe('header sets', () => {
  it('are the three fixed sets', () => {
    expect(authorizedHeaders('abc')).toEqual({ Authorization: 'Bearer abc', 'Content-Type': 'application/json' });
    expect(PLAIN_JSON_HEADERS).toEqual({ 'Content-Type': 'application/json' });
    expect(uploadHeaders('abc')).toEqual({ Authorization: 'Bearer abc' });
  });
});

describe('time values', () => {
  // The suite runs in Asia/Tokyo (UTC+9): today's start lies on the previous UTC date.
  const now = new Date('2026-12-15T08:00:00').getTime();

  it('are ISO UTC texts with milliseconds', () => {
    expect(isoUtc(Date.UTC(2026, 11, 15, 1, 2, 3, 4))).toBe('2026-12-15T01:02:03.004Z');
  });

  it("today's start and end are local midnight and the last millisecond", () => {
    expect(todayStartIso(now)).toBe('2026-12-14T15:00:00.000Z');
    expect(todayEndIso(now)).toBe('2026-12-15T14:59:59.999Z');
  });
});

describe('endpoint requests', () => {
  const headers = authorizedHeaders('tok');

  it('form-encodes query strings with keys in order', async () => {
    const backend = new FakeBackend();
    const api = new ApiClient(backend.origin, backend.fetch);
    await api.analytics(headers, 'u 1', '2026-12-14T15:00:00.000Z', '2026-12-15T14:59:59.999Z');
    expect(backend.requests[0]?.url).toBe(
      'https://api.test/api/web/dashboard/analytics?userId=u+1&startDate=2026-12-14T15%3A00%3A00.000Z&endDate=2026-12-15T14%3A59%3A59.999Z',
    );
    expect(backend.requests[0]?.headers).toEqual({ authorization: 'Bearer tok', 'content-type': 'application/json' });
  });

  it('leaves absent fields out of JSON bodies', async () => {
    const backend = new FakeBackend();
    const api = new ApiClient(backend.origin, backend.fetch);
    await api.sendRecord('/api/agent/clock-in', PLAIN_JSON_HEADERS, { timestamp: 't', activeAfter: 'a' }, 'k-1');
    await api.sendRecord('/api/agent/clock-out', headers, { sessionId: undefined, timestamp: 't' }, 'k-2');
    await api.sendRecord('/api/agent/usage', headers, {
      sessionId: 's',
      appName: 'A',
      windowTitle: undefined,
      domain: undefined,
      url: undefined,
      durationSeconds: 10,
      idleSeconds: 0,
      isIdle: false,
      capturedAt: 'c',
    }, 'k-3');
    expect(backend.requests.map((r) => r.headers['idempotency-key'])).toEqual(['k-1', 'k-2', 'k-3']);
    expect(backend.requests.map((r) => r.body)).toEqual([
      { timestamp: 't', activeAfter: 'a' },
      { timestamp: 't' },
      { sessionId: 's', appName: 'A', durationSeconds: 10, idleSeconds: 0, isIdle: false, capturedAt: 'c' },
    ]);
  });
});

describe('status check and body parsing order', () => {
  const html = () => new Response('<html>oops</html>', { status: 500, statusText: 'Internal Server Error' });
  const headers = authorizedHeaders('tok');

  function clientAnswering(route: string, answer: () => Response) {
    const backend = new FakeBackend().on(route, answer);
    return new ApiClient(backend.origin, backend.fetch);
  }

  it.each([
    ['sign-in parses first', 'POST /api/agent/auth/login', (api: ApiClient) => api.login('a', 'b')],
    ['me parses first', 'GET /api/web/auth/me', (api: ApiClient) => api.me(headers)],
    ['analytics parses first', 'GET /api/web/dashboard/analytics', (api: ApiClient) => api.analytics(headers, 'u', 's', 'e')],
  ])('%s: a 500 with an HTML body is a failure', async (_name, route, call) => {
    await expect(call(clientAnswering(route, html))).rejects.toThrow();
  });

  it.each([
    ['active-session', 'GET /api/agent/active-session', (api: ApiClient) => api.activeSession(headers, 'x'), { kind: 'ignored', status: 500 }],
    ['a record', 'POST /api/agent/activity', (api: ApiClient) => api.sendRecord('/api/agent/activity', headers, {}, 'k'), { status: 500, text: '<html>oops</html>' }],
    ['a screenshot', 'POST /api/agent/screenshots', (api: ApiClient) => api.sendScreenshotRecord('tok', new FormData(), 'k'), { status: 500, text: '<html>oops</html>' }],
  ])('%s checks the status first and reads no failed body', async (_name, route, call, expected) => {
    await expect(call(clientAnswering(route, html))).resolves.toEqual(expected);
  });

  it('active-session parses a 2xx body, so a non-JSON one fails', async () => {
    const notJson = () => new Response('not json', { status: 200 });
    await expect(clientAnswering('GET /api/agent/active-session', notJson).activeSession(headers, 'x')).rejects.toThrow();
  });

  it('active-session tells a 401 apart from other statuses', async () => {
    const api = clientAnswering('GET /api/agent/active-session', () => json(401, { success: false }));
    await expect(api.activeSession(headers, 'x')).resolves.toEqual({ kind: 'unauthorized' });
  });

  it.each([
    ['accepted', 200, { success: true, data: { role: 'EMPLOYEE', id: 7, fullName: 'A' } }, true],
    ['other role', 200, { success: true, data: { role: 'ADMIN', id: 7 } }, false],
    ['no data', 200, { success: true, data: null }, false],
    ['success false', 200, { success: false, data: { role: 'EMPLOYEE' } }, false],
    ['non-2xx', 403, { success: true, data: { role: 'EMPLOYEE' } }, false],
  ])('me: %s', async (_name, status, body, accepted) => {
    const result = await clientAnswering('GET /api/web/auth/me', () => json(status, body)).me(headers);
    expect(result.accepted).toBe(accepted);
  });
});

describe('IP lookup', () => {
  it.each([
    [48.85, 2.35, { latitude: 48.85, longitude: 2.35 }],
    ['48.85', 2.35, { latitude: 48.85, longitude: 2.35 }],
    ['  -33.9abc', ' 18.4 ', { latitude: -33.9, longitude: 18.4 }],
    ['north', Number.POSITIVE_INFINITY, { latitude: undefined, longitude: undefined }],
    ['Infinity', null, { latitude: undefined, longitude: undefined }],
    [true, {}, { latitude: undefined, longitude: undefined }],
  ])('latitude %j and longitude %j', (latitude, longitude, expected) => {
    expect({ latitude: parseCoordinate(latitude), longitude: parseCoordinate(longitude) }).toEqual(expected);
  });

  it('asks the service\'s "/json/" path without added headers', async () => {
    const backend = new FakeBackend('https://ip.test');
    const position = await lookupIpPosition(backend.fetch, new FakeClock(0), 'https://ip.test');
    expect(position).toEqual({ latitude: 35.68, longitude: 139.69 });
    expect(backend.requests[0]?.url).toBe('https://ip.test/json/');
    expect(backend.requests[0]?.headers).toEqual({});
  });

  it(`aborts and fails after ${IP_LOOKUP_TIMEOUT_MS} ms, body included`, async () => {
    const clock = new FakeClock(0);
    let signal: AbortSignal | undefined;
    // Headers arrive at once, the body never does.
    const fetchFn = async (_url: string, init?: RequestInit) => {
      signal = init?.signal ?? undefined;
      return new Response(new ReadableStream({ start() {} }), { status: 200 });
    };
    const outcome = lookupIpPosition(fetchFn, clock, 'https://ip.test').then(
      () => 'resolved',
      (error: Error) => error.message,
    );
    await clock.advance(IP_LOOKUP_TIMEOUT_MS - 1);
    expect(signal?.aborted).toBe(false);
    await clock.advance(1);
    await flushAsync();
    expect(await outcome).toBe('IP lookup timed out');
    expect(signal?.aborted).toBe(true);
  });
});
