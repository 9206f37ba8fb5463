// The live-view controller: keeps the signalling connection while signed in,
// answers supervisors' live-view requests, runs the offer/answer and ICE
// candidate exchange for one live session at a time, manages the live capture
// and reports its state in one status text.

import { effect, type ReadonlySignal, signal, untracked } from '@preact/signals-core';
import { consoleLogger, type Logger } from '../agent/logger';
import type { LiveViewHandle, LiveViewInputs } from '../agent/session_controller';
import { addBandwidthLines } from './bandwidth_lines';
import { LIVE_MAX_BITRATE } from './live_constants';
import {
  enginePeerConnectionFactory,
  type LivePeerConnection,
  type PeerConnectionFactory,
  type SignalSocket,
  type SignalSocketOptions,
  type SocketFactory,
  socketIoFactory,
} from './live_ports';
import {
  connectionStateStatus,
  ERROR_NO_VIDEO_TRACK,
  EVENT_ANSWER,
  EVENT_CONNECT,
  EVENT_CONNECT_ERROR,
  EVENT_DISCONNECT,
  EVENT_ICE_CANDIDATE,
  EVENT_OFFER,
  EVENT_VIEW_ACCEPTED,
  EVENT_VIEW_ENDED,
  EVENT_VIEW_REQUEST,
  LOG_ANSWER_FAILED,
  LOG_CAPTURE_UNAVAILABLE,
  LOG_CONNECTION_STATE,
  LOG_ICE_STATE,
  LOG_REQUEST_MALFORMED,
  LOG_SIGNALING_UNAVAILABLE,
  LOG_START_FAILED,
  REASON_CAPTURE_UNAVAILABLE,
  REASON_ENDED,
  REASON_ERROR,
  REASON_NOT_CLOCKED_IN,
  STATUS_CAPTURE_STOPPED,
  STATUS_CAPTURE_UNAVAILABLE,
  STATUS_ICE_FAILED,
  STATUS_REQUEST_NO_CAPTURE,
  STATUS_REQUEST_NOT_CLOCKED_IN,
  STATUS_SIGNALING_DISCONNECTED,
  STATUS_SIGNALING_UNAVAILABLE,
  STATUS_START_FAILED,
  STATUS_STARTING_CAPTURE,
  STATUS_VIEW_REQUESTED,
} from './live_texts';
import { type LiveCapture, startNativeLiveCapture } from './native_live_capture';
import { DEFAULT_ICE_SERVERS, type IceServer, OFFER_OPTIONS, peerConfiguration } from './peer_config';
import { tuneVideoSender } from './sender_tuning';

export interface LiveViewPorts {
  inputs: LiveViewInputs;
  connect?: SocketFactory;
  createPeerConnection?: PeerConnectionFactory;
  startCapture?: () => Promise<LiveCapture>;
  defaultIceServers?: readonly IceServer[];
  logger?: Logger;
}

export interface LiveViewController extends LiveViewHandle {
  /** True from an accepted request until its peer connection is closed. */
  isStreaming: ReadonlySignal<boolean>;
  liveMessage: ReadonlySignal<string | null>;
  stopLiveScreen(reason?: string): void;
  /** Window teardown and tests: drops the connection and stops the capture. */
  dispose(): void;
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

type Payload = Record<string, unknown>;

function asPayload(value: unknown): Payload {
  return value !== null && typeof value === 'object' ? (value as Payload) : {};
}

type SessionId = unknown;

export function createLiveViewController(ports: LiveViewPorts): LiveViewController {
  const { inputs } = ports;
  const logger = ports.logger ?? consoleLogger;
  const connect = ports.connect ?? socketIoFactory;
  const createPeerConnection = ports.createPeerConnection ?? enginePeerConnectionFactory;
  const startCapture = ports.startCapture ?? (() => startNativeLiveCapture({ logger }));
  const defaultIceServers = ports.defaultIceServers ?? DEFAULT_ICE_SERVERS;

  const isStreaming = signal(false);
  const liveMessage = signal<string | null>(null);

  let socket: SignalSocket | null = null;
  let peer: LivePeerConnection | null = null;
  let capture: LiveCapture | null = null;
  /** A capture start in progress; concurrent requests share it, so no capture is left unheld. */
  let captureStarting: Promise<LiveCapture | null> | null = null;
  /** Counts capture stops, so a start that ends after a stop is discarded. */
  let captureGeneration = 0;
  let current: SessionId | null = null;
  let pendingCandidates: unknown[] = [];
  let lastClockState = false;

  function emit(event: string, payload: Payload): void {
    socket?.emit(event, payload);
  }

  function closePeer(): void {
    const pc = peer;
    peer = null;
    pendingCandidates = [];
    isStreaming.value = false;
    pc?.close();
  }

  function stopCapture(): void {
    closePeer();
    captureGeneration++;
    const running = capture;
    capture = null;
    running?.stop();
  }

  function firstVideoTrackLive(handle: LiveCapture | null): boolean {
    return handle?.stream.getVideoTracks()[0]?.readyState === 'live';
  }

  async function startFreshCapture(): Promise<LiveCapture | null> {
    liveMessage.value = STATUS_STARTING_CAPTURE;
    stopCapture();
    const generation = captureGeneration;
    let handle: LiveCapture | null = null;
    try {
      handle = await startCapture();
      if (generation !== captureGeneration) {
        // Clock-out or sign-out came while it started.
        handle.stop();
        return null;
      }
      const track = handle.stream.getVideoTracks()[0];
      if (!track) throw new Error(ERROR_NO_VIDEO_TRACK);
      track.contentHint = 'detail';
      const started = handle;
      track.onended = () => {
        if (capture !== started) return;
        stopCapture();
        liveMessage.value = STATUS_CAPTURE_STOPPED;
      };
      capture = handle;
      liveMessage.value = null;
      return handle;
    } catch (error) {
      logger.error(LOG_CAPTURE_UNAVAILABLE, error);
      handle?.stop();
      stopCapture();
      liveMessage.value = STATUS_CAPTURE_UNAVAILABLE;
      return null;
    }
  }

  function ensureCapture(): Promise<LiveCapture | null> {
    if (capture && firstVideoTrackLive(capture)) return Promise.resolve(capture);
    if (!captureStarting) {
      captureStarting = startFreshCapture().finally(() => {
        captureStarting = null;
      });
    }
    return captureStarting;
  }

  function stopLiveScreen(reason: string = REASON_ENDED): void {
    if (current !== null) emit(EVENT_VIEW_ENDED, { sessionId: current, reason });
    closePeer();
    current = null;
    liveMessage.value = null;
  }

  // A request replaced by a newer one (or dropped by an end or a reconnection)
  // stops at its next wait; whatever ended it has closed its peer connection.
  async function onViewRequest(payload: Payload): Promise<void> {
    const sessionId = payload.sessionId;
    if (sessionId === undefined || sessionId === null) {
      logger.warn(LOG_REQUEST_MALFORMED, payload);
      return;
    }
    const superseded = () => current !== sessionId;
    let pc: LivePeerConnection | null = null;
    try {
      closePeer();
      liveMessage.value = STATUS_VIEW_REQUESTED;
      current = sessionId;

      if (!inputs.captureEnabled.peek()) {
        emit(EVENT_VIEW_ENDED, { sessionId, reason: REASON_NOT_CLOCKED_IN });
        current = null;
        liveMessage.value = STATUS_REQUEST_NOT_CLOCKED_IN;
        return;
      }

      const live = await ensureCapture();
      if (superseded()) return;
      if (!live || !firstVideoTrackLive(live)) {
        emit(EVENT_VIEW_ENDED, { sessionId, reason: REASON_CAPTURE_UNAVAILABLE });
        current = null;
        liveMessage.value = STATUS_REQUEST_NO_CAPTURE;
        return;
      }

      emit(EVENT_VIEW_ACCEPTED, { sessionId });
      isStreaming.value = true;
      const own = createPeerConnection(peerConfiguration(payload.iceServers, defaultIceServers));
      pc = own;
      peer = own;

      for (const track of live.stream.getTracks()) {
        const video = track.kind === 'video';
        if (video) track.contentHint = 'detail';
        const sender = own.addTrack(track, live.stream);
        if (video) void tuneVideoSender(sender, logger);
        track.onended = () => stopLiveScreen(REASON_ENDED);
      }

      own.onicecandidate = ({ candidate }) => {
        // A missing or empty candidate marks the end of gathering, which is not sent.
        if (!candidate || !candidate.candidate) return;
        emit(EVENT_ICE_CANDIDATE, {
          sessionId,
          candidate: {
            candidate: candidate.candidate,
            sdpMid: candidate.sdpMid,
            sdpMLineIndex: candidate.sdpMLineIndex,
            usernameFragment: candidate.usernameFragment,
          },
        });
      };
      own.onconnectionstatechange = () => {
        const state = own.connectionState;
        logger.info(LOG_CONNECTION_STATE, state);
        if (peer !== own) return;
        if (state === 'connected') {
          liveMessage.value = null;
          for (const sender of own.getSenders()) {
            if (sender.track?.kind === 'video') void tuneVideoSender(sender, logger);
          }
        } else if (state === 'failed' || state === 'closed' || state === 'disconnected') {
          liveMessage.value = connectionStateStatus(state);
        }
      };
      own.oniceconnectionstatechange = () => {
        const state = own.iceConnectionState;
        logger.info(LOG_ICE_STATE, state);
        if (peer !== own || state !== 'failed') return;
        liveMessage.value = STATUS_ICE_FAILED;
        // Without a renegotiation step this helps only when the engine renegotiates by itself.
        own.restartIce?.();
      };

      const offer = await own.createOffer(OFFER_OPTIONS);
      if (superseded()) return;
      const local = { type: offer.type, sdp: addBandwidthLines(offer.sdp ?? '', LIVE_MAX_BITRATE) };
      await own.setLocalDescription(local);
      if (superseded()) return;
      const description = own.localDescription ?? local;
      emit(EVENT_OFFER, { sessionId, offer: { type: description.type, sdp: description.sdp } });
    } catch (error) {
      logger.error(LOG_START_FAILED, error);
      if (superseded()) {
        pc?.close();
        return;
      }
      emit(EVENT_VIEW_ENDED, { sessionId, reason: REASON_ERROR });
      const held = pc !== null && peer === pc;
      closePeer();
      if (!held) pc?.close();
      current = null;
      liveMessage.value = error instanceof Error && error.message !== '' ? error.message : STATUS_START_FAILED;
    }
  }

  async function onAnswer(payload: Payload): Promise<void> {
    const pc = peer;
    if (current === null || payload.sessionId !== current || !pc) return;
    try {
      await pc.setRemoteDescription(payload.answer);
    } catch (error) {
      logger.warn(LOG_ANSWER_FAILED, error);
      return;
    }
    if (peer !== pc) return;
    // Issued in arrival order without waiting in between; the engine queues them.
    for (const candidate of pendingCandidates.splice(0)) pc.addIceCandidate(candidate).catch(() => {});
  }

  function onRemoteCandidate(payload: Payload): void {
    const candidate = payload.candidate;
    if (current === null || payload.sessionId !== current || !candidate) return;
    if (!peer || !peer.remoteDescription) {
      pendingCandidates.push(candidate);
      return;
    }
    peer.addIceCandidate(candidate).catch(() => {});
  }

  function onViewEnded(payload: Payload): void {
    if (current === null || payload.sessionId !== current) return;
    closePeer();
    current = null;
    liveMessage.value = null;
  }

  function openConnection(token: string): void {
    const own = connect(inputs.apiBase, signallingOptions(token));
    socket = own;
    const on = (event: string, handler: (payload: Payload) => void) =>
      own.on(event, (payload?: unknown) => {
        if (socket === own) handler(asPayload(payload));
      });

    on(EVENT_CONNECT, () => {
      liveMessage.value = null;
    });
    on(EVENT_CONNECT_ERROR, (error) => {
      const message = typeof error.message === 'string' && error.message !== '' ? error.message : null;
      logger.warn(LOG_SIGNALING_UNAVAILABLE, { message: error.message, description: error.description, context: error.context });
      if (current !== null) liveMessage.value = message ?? STATUS_SIGNALING_UNAVAILABLE;
    });
    on(EVENT_DISCONNECT, () => {
      closePeer();
      if (current !== null) liveMessage.value = STATUS_SIGNALING_DISCONNECTED;
      current = null;
    });
    on(EVENT_VIEW_REQUEST, (payload) => void onViewRequest(payload));
    on(EVENT_ANSWER, (payload) => void onAnswer(payload));
    on(EVENT_ICE_CANDIDATE, onRemoteCandidate);
    on(EVENT_VIEW_ENDED, onViewEnded);
  }

  function dropConnection(): void {
    const old = socket;
    // Still current while it disconnects, so its "disconnect" handling runs.
    old?.disconnect();
    socket = null;
    closePeer();
    current = null;
  }

  function evaluate(token: string | null, enabled: boolean, clockedIn: boolean): void {
    if (!enabled || (lastClockState && !clockedIn)) stopCapture();
    lastClockState = clockedIn;

    dropConnection();
    if (!enabled || !token) return;
    openConnection(token);
  }

  const disposeEffect = effect(() => {
    const token = inputs.authToken.value;
    const enabled = inputs.enabled.value;
    const clockedIn = inputs.captureEnabled.value;
    untracked(() => evaluate(token, enabled, clockedIn));
  });

  return {
    isStreaming,
    liveMessage,
    stopLiveScreen,
    dispose() {
      disposeEffect();
      dropConnection();
      stopCapture();
    },
  };
}
