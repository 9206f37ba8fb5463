// The page's Content-Security-Policy, written into index.html at build time. Everything the
// page loads comes from its own origin; it connects only to itself (the host bridge) and to
// the configured backend (HTTP and the signalling WebSocket), dashboard and IP-lookup origins.
// "frame-ancestors" has no effect in a meta tag: the hosts refuse to frame the app themselves.

import type { Plugin } from 'vite';
import { resolveSettings, type RawSettings, SettingError } from '../agent/settings.ts';

export const INVALID_ORIGIN_MESSAGE = 'is not an absolute http(s) address';

function originOf(value: string, key: string): URL {
  let url: URL;
  try {
    url = new URL(value);
  } catch {
    throw new Error(`${key} (${value}) ${INVALID_ORIGIN_MESSAGE}`);
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') throw new Error(`${key} (${value}) ${INVALID_ORIGIN_MESSAGE}`);
  return url;
}

/** The origins the page may connect to besides its own, in a fixed order without repeats. */
export function connectOrigins(raw: RawSettings): string[] {
  let settings;
  try {
    settings = resolveSettings(raw);
  } catch (error) {
    // A blank setting stops the page at start with its message: it connects nowhere.
    if (error instanceof SettingError) return [];
    throw error;
  }
  const api = originOf(settings.apiBase, 'MARIVANE_API_BASE_URL');
  const signalling = `${api.protocol === 'https:' ? 'wss:' : 'ws:'}//${api.host}`;
  const origins = [
    api.origin,
    signalling,
    originOf(settings.dashboardBase, 'MARIVANE_DASHBOARD_BASE_URL').origin,
    originOf(settings.ipLookupBase, 'MARIVANE_IP_LOOKUP_URL').origin,
  ];
  return [...new Set(origins)];
}

export function contentSecurityPolicy(raw: RawSettings): string {
  return [
    "default-src 'self'",
    ["connect-src 'self'", ...connectOrigins(raw)].join(' '),
    "object-src 'none'",
    "base-uri 'none'",
  ].join('; ');
}

/** Puts the policy at the top of the built page's head, before anything it governs. */
export function contentSecurityPolicyPlugin(raw: RawSettings): Plugin {
  return {
    name: 'marivane-content-security-policy',
    transformIndexHtml: () => [
      {
        tag: 'meta',
        attrs: { 'http-equiv': 'Content-Security-Policy', content: contentSecurityPolicy(raw) },
        injectTo: 'head-prepend',
      },
    ],
  };
}
