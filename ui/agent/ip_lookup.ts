// Coarse position from the IP-geolocation service: one GET of "/json/", bounded
// as a whole (body included) so a slow service cannot hold up a clock-in.

import { type Clock, withTimeout } from './clock';
import type { FetchLike } from './api_client';

export const IP_LOOKUP_TIMEOUT_MS = 3000;
export const IP_LOOKUP_TIMEOUT_MESSAGE = 'IP lookup timed out';

/** A finite JSON number, or a text whose leading characters read as a finite decimal number. */
export function parseCoordinate(value: unknown): number | undefined {
  if (typeof value === 'number') return Number.isFinite(value) ? value : undefined;
  if (typeof value === 'string') {
    // parseFloat skips leading blanks and ignores trailing characters; it also reads
    // "Infinity", which the finiteness check turns away.
    const parsed = Number.parseFloat(value);
    return Number.isFinite(parsed) ? parsed : undefined;
  }
  return undefined;
}

export interface IpPosition {
  latitude?: number;
  longitude?: number;
}

export async function lookupIpPosition(fetchFn: FetchLike, clock: Clock, ipLookupBase: string): Promise<IpPosition> {
  const controller = new AbortController();
  const exchange = (async () => {
    const res = await fetchFn(`${ipLookupBase}/json/`, { method: 'GET', signal: controller.signal });
    const body: unknown = await res.json();
    return body;
  })();
  const body = await withTimeout(
    clock,
    exchange,
    IP_LOOKUP_TIMEOUT_MS,
    () => new Error(IP_LOOKUP_TIMEOUT_MESSAGE),
    () => controller.abort(),
  );
  const record = body !== null && typeof body === 'object' ? (body as Record<string, unknown>) : {};
  return { latitude: parseCoordinate(record.latitude), longitude: parseCoordinate(record.longitude) };
}
