// Peer connection configuration and offer options of the live view.

import { bundledSettings } from '../agent/build_settings';

export interface IceServer {
  urls: string | string[];
  username?: string;
  credential?: string;
}

export interface PeerConfiguration {
  iceServers: IceServer[];
  bundlePolicy: 'max-bundle';
  rtcpMuxPolicy: 'require';
  iceTransportPolicy: 'all';
}

/** ICE servers for a STUN setting: one entry, or none when the setting is empty. */
export function iceServersForStun(stunUrl: string | undefined): IceServer[] {
  const url = (stunUrl ?? '').trim();
  return url === '' ? [] : [{ urls: url }];
}

/** The build's STUN server, used when a request brings no ICE servers of its own. */
export const DEFAULT_ICE_SERVERS: readonly IceServer[] = Object.freeze(
  iceServersForStun(bundledSettings().MARIVANE_STUN_URL),
);

export function peerConfiguration(requested: unknown, defaults: readonly IceServer[]): PeerConfiguration {
  const iceServers = Array.isArray(requested) && requested.length > 0 ? (requested as IceServer[]) : [...defaults];
  return { iceServers, bundlePolicy: 'max-bundle', rtcpMuxPolicy: 'require', iceTransportPolicy: 'all' };
}

/** The agent only sends. */
export const OFFER_OPTIONS = Object.freeze({ offerToReceiveAudio: false, offerToReceiveVideo: false });
