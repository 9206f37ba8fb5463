// Position at clock-in: the engine's geolocation first, the IP lookup second.

import { type Clock, withTimeout } from './clock';
import type { FetchLike } from './api_client';
import { lookupIpPosition } from './ip_lookup';
import type { Logger } from './logger';
import { LOCATION_SOURCE_GPS, LOCATION_SOURCE_IP, LOG_IP_FALLBACK_FAILED, LOG_NATIVE_LOCATION_FAILED } from './texts';

export const NATIVE_LOCATION_TIMEOUT_MS = 5000;
export const NATIVE_LOCATION_TIMEOUT_MESSAGE = 'Native location timed out';

export interface AgentLocation {
  lat?: number;
  lng?: number;
  source?: string;
}

/** The platform's position service: decimal degrees, or a rejection. */
export type PositionSource = (timeoutMs: number) => Promise<{ latitude: number; longitude: number }>;

export function browserPositionSource(geolocation: Geolocation | undefined = globalThis.navigator?.geolocation): PositionSource {
  return (timeoutMs) =>
    new Promise((resolve, reject) => {
      if (!geolocation) {
        reject(new Error('Geolocation is not available'));
        return;
      }
      geolocation.getCurrentPosition(
        (position) => resolve({ latitude: position.coords.latitude, longitude: position.coords.longitude }),
        (error) => reject(error),
        { timeout: timeoutMs },
      );
    });
}

export interface LocationLookupPorts {
  positionSource: PositionSource;
  fetch: FetchLike;
  clock: Clock;
  ipLookupBase: string;
  logger: Logger;
}

export async function lookupLocation(ports: LocationLookupPorts): Promise<AgentLocation> {
  try {
    // The engine's own time-out does not cover a pending permission decision, so the
    // clock bounds the whole request too.
    const position = await withTimeout(
      ports.clock,
      ports.positionSource(NATIVE_LOCATION_TIMEOUT_MS),
      NATIVE_LOCATION_TIMEOUT_MS,
      () => new Error(NATIVE_LOCATION_TIMEOUT_MESSAGE),
    );
    return { lat: position.latitude, lng: position.longitude, source: LOCATION_SOURCE_GPS };
  } catch (error) {
    ports.logger.warn(LOG_NATIVE_LOCATION_FAILED, error);
  }
  try {
    const ip = await lookupIpPosition(ports.fetch, ports.clock, ports.ipLookupBase);
    if (ip.latitude !== undefined && ip.longitude !== undefined) {
      return { lat: ip.latitude, lng: ip.longitude, source: LOCATION_SOURCE_IP };
    }
  } catch (error) {
    ports.logger.error(LOG_IP_FALLBACK_FAILED, error);
  }
  return {};
}
