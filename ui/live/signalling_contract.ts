// What the agent and the backend say to each other about live views: the connection options
// and the shape of every message the agent sends.

import { EVENT_ICE_CANDIDATE, EVENT_OFFER, EVENT_VIEW_ACCEPTED, EVENT_VIEW_ENDED } from './live_texts';
import type { LocalCandidate, SessionDescription, SignalSocketOptions } from './live_ports';

export type Payload = Record<string, unknown>;
export type SessionId = unknown;

export function asPayload(value: unknown): Payload {
  return value !== null && typeof value === 'object' ? (value as Payload) : {};
}

export function signallingOptions(token: string): SignalSocketOptions {
  return {
    auth: { token },
    // Long-polling first, then an upgrade to WebSocket when it can.
    transports: ['polling', 'websocket'],
    upgrade: true,
    reconnectionAttempts: Infinity,
    reconnectionDelay: 1000,
    reconnectionDelayMax: 10_000,
  };
}

/** The agent's messages, sent through whatever connection is current (none: dropped). */
export interface SignallingSender {
  viewAccepted(sessionId: SessionId): void;
  viewEnded(sessionId: SessionId, reason: string): void;
  offer(sessionId: SessionId, description: SessionDescription): void;
  candidate(sessionId: SessionId, candidate: LocalCandidate): void;
}

export function signallingSender(emit: (event: string, payload: Payload) => void): SignallingSender {
  return {
    viewAccepted: (sessionId) => emit(EVENT_VIEW_ACCEPTED, { sessionId }),
    viewEnded: (sessionId, reason) => emit(EVENT_VIEW_ENDED, { sessionId, reason }),
    offer: (sessionId, description) => emit(EVENT_OFFER, { sessionId, offer: { type: description.type, sdp: description.sdp } }),
    candidate: (sessionId, candidate) =>
      emit(EVENT_ICE_CANDIDATE, {
        sessionId,
        candidate: {
          candidate: candidate.candidate,
          sdpMid: candidate.sdpMid,
          sdpMLineIndex: candidate.sdpMLineIndex,
          usernameFragment: candidate.usernameFragment,
        },
      }),
  };
}
