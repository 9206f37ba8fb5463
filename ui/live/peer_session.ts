// One live session's peer connection: sends the capture's tracks, offers with the bandwidth
// lines, forwards local candidates, takes the answer and the viewer's candidates (held until the
// answer is in) and reports connection trouble as status text.

import type { Logger } from '../agent/logger';
import { addBandwidthLines } from './bandwidth_lines';
import { LIVE_MAX_BITRATE } from './live_constants';
import type { LivePeerConnection } from './live_ports';
import { connectionStateStatus, LOG_ANSWER_FAILED, LOG_CONNECTION_STATE, LOG_ICE_STATE, STATUS_ICE_FAILED } from './live_texts';
import type { LiveCapture } from './native_live_capture';
import { OFFER_OPTIONS } from './peer_config';
import { tuneVideoSender } from './sender_tuning';
import type { SessionId, SignallingSender } from './signalling_contract';

export interface PeerSessionPorts {
  connection: LivePeerConnection;
  signalling: SignallingSender;
  logger: Logger;
  setStatus(text: string | null): void;
}

export interface PeerSession {
  readonly closed: boolean;
  /** Creates and sends the offer; false when the session was closed meanwhile. Throws on failure. */
  offer(): Promise<boolean>;
  acceptAnswer(answer: unknown): Promise<void>;
  addRemoteCandidate(candidate: unknown): void;
  close(): void;
}

export function startPeerSession(sessionId: SessionId, capture: LiveCapture, ports: PeerSessionPorts): PeerSession {
  const { connection: pc, signalling, logger, setStatus } = ports;
  let closed = false;
  let pending: unknown[] = [];

  for (const track of capture.stream.getTracks()) {
    const video = track.kind === 'video';
    if (video) track.contentHint = 'detail';
    const sender = pc.addTrack(track, capture.stream);
    if (video) void tuneVideoSender(sender, logger);
  }

  pc.onicecandidate = ({ candidate }) => {
    // A missing or empty candidate marks the end of gathering, which is not sent.
    if (!candidate || !candidate.candidate) return;
    signalling.candidate(sessionId, candidate);
  };
  pc.onconnectionstatechange = () => {
    const state = pc.connectionState;
    logger.info(LOG_CONNECTION_STATE, state);
    if (closed) return;
    if (state === 'connected') {
      setStatus(null);
      for (const sender of pc.getSenders()) {
        if (sender.track?.kind === 'video') void tuneVideoSender(sender, logger);
      }
    } else if (state === 'failed' || state === 'closed' || state === 'disconnected') {
      setStatus(connectionStateStatus(state));
    }
  };
  pc.oniceconnectionstatechange = () => {
    const state = pc.iceConnectionState;
    logger.info(LOG_ICE_STATE, state);
    if (closed || state !== 'failed') return;
    setStatus(STATUS_ICE_FAILED);
    // Without a renegotiation step this helps only when the engine renegotiates by itself.
    pc.restartIce?.();
  };

  return {
    get closed() {
      return closed;
    },
    async offer() {
      const offer = await pc.createOffer(OFFER_OPTIONS);
      if (closed) return false;
      const local = { type: offer.type, sdp: addBandwidthLines(offer.sdp ?? '', LIVE_MAX_BITRATE) };
      await pc.setLocalDescription(local);
      if (closed) return false;
      signalling.offer(sessionId, pc.localDescription ?? local);
      return true;
    },
    async acceptAnswer(answer) {
      try {
        await pc.setRemoteDescription(answer);
      } catch (error) {
        logger.warn(LOG_ANSWER_FAILED, error);
        return;
      }
      if (closed) return;
      // Issued in arrival order without waiting in between; the engine queues them.
      for (const candidate of pending.splice(0)) pc.addIceCandidate(candidate).catch(() => {});
    },
    addRemoteCandidate(candidate) {
      if (closed) return;
      if (!pc.remoteDescription) {
        pending.push(candidate);
        return;
      }
      pc.addIceCandidate(candidate).catch(() => {});
    },
    close() {
      if (closed) return;
      closed = true;
      pending = [];
      pc.close();
    },
  };
}
