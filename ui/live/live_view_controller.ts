// The live-view controller: keeps the signalling connection while signed in, answers
// supervisors' live-view requests one session at a time and reports the state in one status
// text. The capture, the peer connection and the message shapes live in their own modules.

import { effect, type ReadonlySignal, signal, untracked } from '@preact/signals-core';
import { consoleLogger, type Logger } from '../agent/logger';
import type { LiveViewHandle, LiveViewInputs } from '../agent/session_controller';
import { createCaptureHolder, firstVideoTrackLive } from './capture_holder';
import {
  enginePeerConnectionFactory,
  type PeerConnectionFactory,
  type SignalSocket,
  type SocketFactory,
  socketIoFactory,
} from './live_ports';
import {
  EVENT_ANSWER,
  EVENT_CONNECT,
  EVENT_CONNECT_ERROR,
  EVENT_DISCONNECT,
  EVENT_ICE_CANDIDATE,
  EVENT_VIEW_ENDED,
  EVENT_VIEW_REQUEST,
  LOG_REQUEST_MALFORMED,
  LOG_SIGNALING_UNAVAILABLE,
  LOG_START_FAILED,
  REASON_CAPTURE_UNAVAILABLE,
  REASON_ENDED,
  REASON_ERROR,
  REASON_NOT_CLOCKED_IN,
  STATUS_REQUEST_NO_CAPTURE,
  STATUS_REQUEST_NOT_CLOCKED_IN,
  STATUS_SIGNALING_DISCONNECTED,
  STATUS_SIGNALING_UNAVAILABLE,
  STATUS_START_FAILED,
  STATUS_VIEW_REQUESTED,
} from './live_texts';
import { type LiveCapture, startNativeLiveCapture } from './native_live_capture';
import { DEFAULT_ICE_SERVERS, type IceServer, peerConfiguration } from './peer_config';
import { type PeerSession, startPeerSession } from './peer_session';
import { asPayload, type Payload, type SessionId, signallingOptions, signallingSender } from './signalling_contract';

export { signallingOptions } from './signalling_contract';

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

export function createLiveViewController(ports: LiveViewPorts): LiveViewController {
  const { inputs } = ports;
  const logger = ports.logger ?? consoleLogger;
  const connect = ports.connect ?? socketIoFactory;
  const createPeerConnection = ports.createPeerConnection ?? enginePeerConnectionFactory;
  const defaultIceServers = ports.defaultIceServers ?? DEFAULT_ICE_SERVERS;

  const isStreaming = signal(false);
  const liveMessage = signal<string | null>(null);
  const setStatus = (text: string | null) => {
    liveMessage.value = text;
  };

  let socket: SignalSocket | null = null;
  let peer: PeerSession | null = null;
  let peerCapture: LiveCapture | null = null;
  let current: SessionId | null = null;
  let lastClockState = false;

  const signalling = signallingSender((event, payload) => socket?.emit(event, payload));
  const capture = createCaptureHolder({
    startCapture: ports.startCapture ?? (() => startNativeLiveCapture({ logger })),
    logger,
    setStatus,
    onEnded: (ended) => {
      if (current !== null && peerCapture === ended) stopLiveScreen(REASON_ENDED);
    },
  });

  function closePeer(): void {
    const own = peer;
    peer = null;
    peerCapture = null;
    isStreaming.value = false;
    own?.close();
  }

  /** No session is current any more: its peer goes, and the capture stops fetching frames. */
  function endSession(): void {
    closePeer();
    current = null;
    capture.pause();
  }

  function stopCapture(): void {
    closePeer();
    capture.stop();
  }

  function stopLiveScreen(reason: string = REASON_ENDED): void {
    if (current !== null) signalling.viewEnded(current, reason);
    endSession();
    liveMessage.value = null;
  }

  // A request replaced by a newer one (or dropped by an end or a reconnection) stops at its
  // next wait; whatever ended it has closed its peer connection.
  async function onViewRequest(payload: Payload): Promise<void> {
    const sessionId = payload.sessionId;
    if (sessionId === undefined || sessionId === null) {
      logger.warn(LOG_REQUEST_MALFORMED, payload);
      return;
    }
    const superseded = () => current !== sessionId;
    let session: PeerSession | null = null;
    try {
      closePeer();
      liveMessage.value = STATUS_VIEW_REQUESTED;
      current = sessionId;

      if (!inputs.captureEnabled.peek()) {
        signalling.viewEnded(sessionId, REASON_NOT_CLOCKED_IN);
        endSession();
        liveMessage.value = STATUS_REQUEST_NOT_CLOCKED_IN;
        return;
      }

      const live = await capture.ensure();
      if (superseded()) {
        // Dropped while the capture started: nobody needs its frames until the next request.
        if (current === null) capture.pause();
        return;
      }
      if (!live || !firstVideoTrackLive(live)) {
        signalling.viewEnded(sessionId, REASON_CAPTURE_UNAVAILABLE);
        endSession();
        liveMessage.value = STATUS_REQUEST_NO_CAPTURE;
        return;
      }

      signalling.viewAccepted(sessionId);
      isStreaming.value = true;
      session = startPeerSession(sessionId, live, {
        connection: createPeerConnection(peerConfiguration(payload.iceServers, defaultIceServers)),
        signalling,
        logger,
        setStatus,
      });
      peer = session;
      peerCapture = live;
      await session.offer();
    } catch (error) {
      logger.error(LOG_START_FAILED, error);
      if (superseded() || session?.closed) {
        session?.close();
        return;
      }
      signalling.viewEnded(sessionId, REASON_ERROR);
      session?.close();
      endSession();
      liveMessage.value = error instanceof Error && error.message !== '' ? error.message : STATUS_START_FAILED;
    }
  }

  function onAnswer(payload: Payload): void {
    if (current === null || payload.sessionId !== current || !peer) return;
    void peer.acceptAnswer(payload.answer);
  }

  function onRemoteCandidate(payload: Payload): void {
    const candidate = payload.candidate;
    if (current === null || payload.sessionId !== current || !candidate || !peer) return;
    peer.addRemoteCandidate(candidate);
  }

  function onViewEnded(payload: Payload): void {
    if (current === null || payload.sessionId !== current) return;
    endSession();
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
      if (current !== null) liveMessage.value = STATUS_SIGNALING_DISCONNECTED;
      endSession();
    });
    on(EVENT_VIEW_REQUEST, (payload) => void onViewRequest(payload));
    on(EVENT_ANSWER, onAnswer);
    on(EVENT_ICE_CANDIDATE, onRemoteCandidate);
    on(EVENT_VIEW_ENDED, onViewEnded);
  }

  function dropConnection(): void {
    const old = socket;
    // Still current while it disconnects, so its "disconnect" handling runs.
    old?.disconnect();
    socket = null;
    endSession();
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
