import { describe, expect, it } from 'vitest';
import { connectOrigins, contentSecurityPolicy, INVALID_ORIGIN_MESSAGE } from '../bundle/content_security_policy';
import { dropWoffFallbacks } from '../bundle/woff2_only';

describe('content security policy', () => {
  it('limits loads to the page itself and connections to the configured origins', () => {
    expect(
      contentSecurityPolicy({
        MARIVANE_API_BASE_URL: 'https://api.marivane.test/v1/',
        MARIVANE_DASHBOARD_BASE_URL: 'https://app.marivane.test',
        MARIVANE_IP_LOOKUP_URL: 'https://ip.lookup.test',
      }),
    ).toBe(
      "default-src 'self'; " +
        "connect-src 'self' https://api.marivane.test wss://api.marivane.test https://app.marivane.test https://ip.lookup.test; " +
        "object-src 'none'; base-uri 'none'",
    );
  });

  it.each([
    ['unset settings: the local backend, HTTP and WebSocket', {}, ['http://127.0.0.1:47800', 'ws://127.0.0.1:47800']],
    [
      'ports and paths reduce to origins, repeats go',
      { MARIVANE_API_BASE_URL: 'http://localhost:8080/api', MARIVANE_DASHBOARD_BASE_URL: 'http://localhost:8080/', MARIVANE_IP_LOOKUP_URL: 'https://geo.test:8443/x' },
      ['http://localhost:8080', 'ws://localhost:8080', 'https://geo.test:8443'],
    ],
    ['a blank setting: the page stops at start and connects nowhere', { MARIVANE_API_BASE_URL: ' ' }, []],
  ])('%s', (_name, raw, origins) => {
    expect(connectOrigins(raw)).toEqual(origins);
  });

  it.each([
    ['not an address', { MARIVANE_IP_LOOKUP_URL: 'ip lookup' }, 'MARIVANE_IP_LOOKUP_URL'],
    ['another scheme', { MARIVANE_API_BASE_URL: 'javascript:alert(1)' }, 'MARIVANE_API_BASE_URL'],
    ['a wildcard', { MARIVANE_DASHBOARD_BASE_URL: '*' }, 'MARIVANE_DASHBOARD_BASE_URL'],
  ])('refuses to build with %s as a setting, naming it', (_name, raw, key) => {
    expect(() => contentSecurityPolicy(raw)).toThrow(`${key} (${Object.values(raw)[0]}) ${INVALID_ORIGIN_MESSAGE}`);
  });
});

describe('typeface style sheets', () => {
  it('keep only the WOFF2 source of each face', () => {
    const face = `@font-face {
  font-family: 'Inter';
  src: url(./files/inter-latin-400-normal.woff2) format('woff2'), url(./files/inter-latin-400-normal.woff) format('woff');
}`;
    expect(dropWoffFallbacks(face)).toBe(`@font-face {
  font-family: 'Inter';
  src: url(./files/inter-latin-400-normal.woff2) format('woff2');
}`);
  });
});
