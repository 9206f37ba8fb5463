// How a foreground window's title and browser address become a URL and a domain.

import type { ActiveWindowInfo } from './native_bridge';

/** Last labels that are file-name extensions, never a domain's top level. */
export const REJECTED_ENDINGS: ReadonlySet<string> = new Set([
  'app', 'css', 'html', 'js', 'jsx', 'json', 'md', 'py', 'rs', 'tsx', 'ts', 'txt', 'vue', 'xml',
]);

/** Well-known work web applications, in order of preference, matched as substrings of the title. */
export const WELL_KNOWN_DOMAINS: readonly string[] = Object.freeze([
  'chatgpt.com', // AI chat
  'github.com', // code hosting
  'gitlab.com', // code hosting
  'stackoverflow.com', // programming questions and answers
  'youtube.com', // video
  'reddit.com', // discussion forum
  'figma.com', // design
  'notion.so', // notes and wiki
  'linear.app', // issue tracking
  'atlassian.net', // hosted project tracking
]);

const TITLE_URL = /https?:\/\/[^\s|]+/i;
const SCHEME_PREFIX = /^https?:\/\//i;
const WWW_PREFIX = /^www\./i;
const HOST_CHARS = /^[a-z0-9.-]+$/;
// A boundary, labels each followed by ".", a last label of two or more letters,
// an optional port, then an end mark (looked at, not consumed).
const TITLE_HOST = /(?:^|[\s|-])((?:[a-z0-9-]+\.)+[a-z]{2,})(?::\d+)?(?=[\s/|-]|$)/;

export function extractUrl(windowTitle: string, browserUrl: string | null | undefined): string | null {
  if (typeof browserUrl === 'string' && browserUrl !== '') return browserUrl;
  const match = TITLE_URL.exec(windowTitle);
  return match ? match[0] : null;
}

export function normalizeHost(value: string | null | undefined): string | null {
  if (value === null || value === undefined || value === '') return null;
  let host = value.replace(SCHEME_PREFIX, '').replace(WWW_PREFIX, '');
  const cut = host.search(/[/?#]/);
  if (cut >= 0) host = host.slice(0, cut);
  host = host.toLowerCase();
  if (host === '') return null;
  const labels = host.split('.');
  if (labels.length < 2) return null;
  if (REJECTED_ENDINGS.has(labels[labels.length - 1] ?? '')) return null;
  if (!HOST_CHARS.test(host)) return null;
  if (labels.some((label) => label === '')) return null;
  return host;
}

/** The well-known list followed by the dashboard's own host, when it normalises. */
export function domainFallbackList(dashboardBase: string): readonly string[] {
  let dashboardHost: string | null = null;
  try {
    dashboardHost = normalizeHost(new URL(dashboardBase).hostname);
  } catch {
    dashboardHost = null;
  }
  return Object.freeze(dashboardHost ? [...WELL_KNOWN_DOMAINS, dashboardHost] : [...WELL_KNOWN_DOMAINS]);
}

export function extractDomain(info: ActiveWindowInfo, fallbacks: readonly string[]): string | null {
  const url = extractUrl(info.window_title, info.browser_url);
  if (url !== null) {
    let hostname: string;
    try {
      hostname = new URL(url).hostname;
    } catch {
      return null;
    }
    return normalizeHost(hostname);
  }
  const title = info.window_title.toLowerCase();
  const match = TITLE_HOST.exec(title);
  if (match) {
    const host = normalizeHost(match[1]);
    if (host !== null) return host;
  }
  return fallbacks.find((entry) => title.includes(entry)) ?? null;
}
