import { batch, signal } from '@preact/signals-core';
import { describe, expect, it } from 'vitest';
import { attachLiveView } from '../../live/attach_live_view';
import { createLiveViewController } from '../../live/live_view_controller';
import type { LiveCapture } from '../../live/native_live_capture';
import {
  ERROR_NO_VIDEO_TRACK,
  LOG_ANSWER_FAILED,
  LOG_CAPTURE_UNAVAILABLE,
  LOG_CONNECTION_STATE,
  LOG_ICE_STATE,
  LOG_SIGNALING_UNAVAILABLE,
  LOG_START_FAILED,
  STATUS_CAPTURE_STOPPED,
  STATUS_CAPTURE_UNAVAILABLE,
  STATUS_ICE_FAILED,
  STATUS_REQUEST_NO_CAPTURE,
  STATUS_REQUEST_NOT_CLOCKED_IN,
  STATUS_SIGNALING_DISCONNECTED,
  STATUS_START_FAILED,
  STATUS_STARTING_CAPTURE,
  STATUS_VIEW_REQUESTED,
} from '../../live/live_texts';
import { makeAgent } from '../support/agent_harness';
import { flushAsync } from '../support/fake_clock';
import { RecordingLogger } from '../support/recording_logger';
import { FakeStream } from './support/fake_canvas';
import { FakeCapture, FakePeer, FakeSocket, gate, OFFER_SDP } from './support/fake_signalling';

const API = 'http://127.0.0.1:47800';
const STUN = [{ urls: 'stun:stun.example.test:19302' }];
const OFFERED_SDP = OFFER_SDP.replace('SAVPF 96\r\n', 'SAVPF 96\r\nb=AS:1800\r\nb=TIAS:1800000\r\n');
const CANDIDATE = (n: number) => ({ candidate: `candidate:${n} 1 udp 2122260223 127.0.0.1 ${50000 + n} typ host`, sdpMid: '0', sdpMLineIndex: 0 });

interface RigOptions {
  clockedIn?: boolean;
  startCapture?: () => Promise<LiveCapture>;
  /** Adjusts each peer connection as it is made. */
  peerSetup?: (peer: FakePeer) => void;
}

function rig(options: RigOptions = {}) {
  const authToken = signal<string | null>('tok-1');
  const enabled = signal(true);
  const captureEnabled = signal(options.clockedIn ?? true);
  const sockets: FakeSocket[] = [];
  const peers: FakePeer[] = [];
  const captures: FakeCapture[] = [];
  const logger = new RecordingLogger();
  const messages: (string | null)[] = [];
  const live = createLiveViewController({
    inputs: { apiBase: API, authToken, enabled, captureEnabled },
    connect: (url, opts) => {
      const socket = new FakeSocket(url, opts);
      sockets.push(socket);
      return socket;
    },
    createPeerConnection: (configuration) => {
      const peer = new FakePeer(configuration);
      options.peerSetup?.(peer);
      peers.push(peer);
      return peer;
    },
    startCapture:
      options.startCapture ??
      (async () => {
        const capture = new FakeCapture();
        captures.push(capture);
        return capture;
      }),
    defaultIceServers: STUN,
    logger,
  });
  live.liveMessage.subscribe((m) => messages.push(m));
  const socket = () => sockets.at(-1) as FakeSocket;
  const peer = () => peers.at(-1) as FakePeer;
  async function request(sessionId: string, extra: Record<string, unknown> = {}) {
    socket().deliver('live:view-request', { sessionId, ...extra });
    await flushAsync();
  }
  async function deliver(event: string, payload: unknown) {
    socket().deliver(event, payload);
    await flushAsync();
  }
  return { authToken, enabled, captureEnabled, sockets, peers, captures, logger, messages, live, socket, peer, request, deliver };
}

async function connectedRig(options: RigOptions = {}) {
  const r = rig(options);
  r.socket().accept();
  await flushAsync();
  return r;
}

describe('signalling connection', () => {
  it('connects to the API base with the token, long-polling first and unlimited reconnection', () => {
    const r = rig();
    expect(r.sockets).toHaveLength(1);
    expect(r.socket().url).toBe(API);
    expect(r.socket().options).toEqual({
      auth: { token: 'tok-1' },
      transports: ['polling', 'websocket'],
      upgrade: true,
      reconnectionAttempts: Infinity,
      reconnectionDelay: 1000,
      reconnectionDelayMax: 10_000,
    });
  });

  it('opens a new connection at every change of token, clock state and sign-in; none while signed out', () => {
    const r = rig({ clockedIn: false });
    r.captureEnabled.value = true;
    r.captureEnabled.value = false;
    r.authToken.value = 'tok-2';
    expect(r.sockets.map((s) => s.options.auth.token)).toEqual(['tok-1', 'tok-1', 'tok-1', 'tok-2']);
    expect(r.sockets.slice(0, 3).map((s) => s.disconnects)).toEqual([1, 1, 1]);
    r.enabled.value = false;
    expect(r.sockets).toHaveLength(4);
    expect(r.socket().disconnects).toBe(1);
    r.enabled.value = true;
    r.authToken.value = null;
    expect(r.sockets).toHaveLength(5);
    expect(r.socket().disconnects).toBe(1);
  });

  it('a connection error is logged with its fields and shown only while a live session is current', async () => {
    const r = await connectedRig();
    r.socket().deliver('connect_error', Object.assign(new Error('Invalid or expired token'), { description: 401, context: { status: 401 } }));
    expect(r.logger.lines.at(-1)).toEqual({
      level: 'warn',
      text: LOG_SIGNALING_UNAVAILABLE,
      detail: { message: 'Invalid or expired token', description: 401, context: { status: 401 } },
    });
    expect(r.live.liveMessage.value).toBeNull();

    await r.request('s1');
    r.socket().deliver('connect_error', { message: '' });
    expect(r.live.liveMessage.value).toBe('Live signaling unavailable.');
    r.socket().deliver('connect_error', new Error('xhr poll error'));
    expect(r.live.liveMessage.value).toBe('xhr poll error');
  });
});

describe('a live-view request', () => {
  it('is refused while clocked out: nothing is started and no session stays current', async () => {
    const r = await connectedRig({ clockedIn: false });
    await r.request('s1');
    expect(r.socket().sent).toEqual([['live:view-ended', { sessionId: 's1', reason: 'not-clocked-in' }]]);
    expect(r.captures).toHaveLength(0);
    expect(r.peers).toHaveLength(0);
    expect(r.live.liveMessage.value).toBe(STATUS_REQUEST_NOT_CLOCKED_IN);
    r.socket().disconnect();
    expect(r.live.liveMessage.value).toBe(STATUS_REQUEST_NOT_CLOCKED_IN);
  });

  it('is accepted, offered with the bandwidth lines, and streams once connected', async () => {
    const r = await connectedRig();
    await r.request('s1');
    const peer = r.peer();
    const capture = r.captures[0] as FakeCapture;
    expect(r.messages).toEqual([null, STATUS_VIEW_REQUESTED, STATUS_STARTING_CAPTURE, null]);
    expect(r.live.isStreaming.value).toBe(true);
    expect(peer.configuration).toEqual({ iceServers: STUN, bundlePolicy: 'max-bundle', rtcpMuxPolicy: 'require', iceTransportPolicy: 'all' });
    expect(peer.offerOptions).toEqual([{ offerToReceiveAudio: false, offerToReceiveVideo: false }]);
    expect(capture.track.contentHint).toBe('detail');
    expect(peer.senders.map((s) => s.track)).toEqual([capture.track]);
    expect(peer.senders[0]?.parameters.map((p) => p.degradationPreference)).toEqual(['maintain-resolution']);

    peer.gather(CANDIDATE(1).candidate);
    peer.gather(''); // end of candidates
    peer.onicecandidate?.({ candidate: null });
    expect(r.socket().sent).toEqual([
      ['live:view-accepted', { sessionId: 's1' }],
      ['webrtc:offer', { sessionId: 's1', offer: { type: 'offer', sdp: OFFERED_SDP } }],
      ['webrtc:ice-candidate', { sessionId: 's1', candidate: { ...CANDIDATE(1), usernameFragment: 'uf' } }],
    ]);

    await r.deliver('webrtc:answer', { sessionId: 's1', answer: { type: 'answer', sdp: 'v=0' } });
    expect(peer.remoteDescription).toEqual({ type: 'answer', sdp: 'v=0' });
    await r.deliver('webrtc:ice-candidate', { sessionId: 's1', candidate: CANDIDATE(2) });
    expect(peer.added).toEqual([CANDIDATE(2)]);

    peer.setIceState('connected');
    peer.setConnectionState('connecting');
    peer.setConnectionState('connected');
    await flushAsync();
    // Tuned again once connected.
    expect(peer.senders[0]?.parameters).toHaveLength(2);
    expect(r.logger.lines.filter((l) => l.level === 'info')).toEqual([
      { level: 'info', text: LOG_ICE_STATE, detail: 'connected' },
      { level: 'info', text: LOG_CONNECTION_STATE, detail: 'connecting' },
      { level: 'info', text: LOG_CONNECTION_STATE, detail: 'connected' },
    ]);
    expect(r.live.liveMessage.value).toBeNull();
  });

  it.each([
    ['no iceServers', {}, STUN],
    ['an empty list', { iceServers: [] }, STUN],
    ['its own servers', { iceServers: [{ urls: 'turn:t.example.test', username: 'u', credential: 'c' }] }, [{ urls: 'turn:t.example.test', username: 'u', credential: 'c' }]],
  ])('with %s uses the right ICE servers', async (_name, extra, iceServers) => {
    const r = await connectedRig();
    await r.request('s1', extra);
    expect(r.peer().configuration.iceServers).toEqual(iceServers);
  });

  it('holds candidates that come before the answer and adds them in order after it; others are dropped', async () => {
    const r = await connectedRig();
    await r.request('s1');
    const peer = r.peer();
    const answered = gate();
    peer.answerGate = answered.promise;
    await r.deliver('webrtc:ice-candidate', { sessionId: 's1', candidate: CANDIDATE(1) });
    await r.deliver('webrtc:ice-candidate', { sessionId: 'other', candidate: CANDIDATE(9) });
    await r.deliver('webrtc:ice-candidate', { sessionId: 's1', candidate: null });
    await r.deliver('webrtc:answer', { sessionId: 'other', answer: { type: 'answer', sdp: 'x' } });
    await r.deliver('webrtc:answer', { sessionId: 's1', answer: { type: 'answer', sdp: 'v=0' } });
    // Arrives while the answer is being applied.
    await r.deliver('webrtc:ice-candidate', { sessionId: 's1', candidate: { ...CANDIDATE(2), bad: true } });
    await r.deliver('webrtc:ice-candidate', { sessionId: 's1', candidate: CANDIDATE(3) });
    expect(peer.added).toEqual([]);
    answered.open();
    await flushAsync();
    expect(peer.added).toEqual([CANDIDATE(1), { ...CANDIDATE(2), bad: true }, CANDIDATE(3)]);
    // A failed candidate is ignored; later ones go straight in.
    await r.deliver('webrtc:ice-candidate', { sessionId: 's1', candidate: CANDIDATE(4) });
    expect(peer.added.at(-1)).toEqual(CANDIDATE(4));
    expect(r.logger.texts('warn')).toEqual([]);
  });

  it('a refused answer is logged and changes nothing else', async () => {
    const r = await connectedRig();
    await r.request('s1');
    const refused = gate();
    refused.promise.catch(() => {});
    r.peer().answerGate = refused.promise;
    refused.fail(new Error('InvalidAccessError'));
    await r.deliver('webrtc:ice-candidate', { sessionId: 's1', candidate: CANDIDATE(1) });
    await r.deliver('webrtc:answer', { sessionId: 's1', answer: { type: 'answer', sdp: 'bad' } });
    expect(r.logger.texts('warn')).toEqual([LOG_ANSWER_FAILED]);
    expect(r.peer().added).toEqual([]);
    expect(r.live.isStreaming.value).toBe(true);
  });

  it('ignores ends and answers for stale session ids, and an answer after the peer connection closed', async () => {
    const r = await connectedRig();
    await r.request('s1');
    const first = r.peer();
    await r.deliver('live:view-ended', { sessionId: 's0' });
    expect(first.closed).toBe(false);
    await r.deliver('live:view-ended', { sessionId: 's1', reason: 'ended' });
    expect(first.closed).toBe(true);
    expect(r.live.isStreaming.value).toBe(false);
    expect(r.live.liveMessage.value).toBeNull();
    await r.deliver('webrtc:answer', { sessionId: 's1', answer: { type: 'answer', sdp: 'v=0' } });
    expect(first.remoteDescription).toBeNull();
    // The capture keeps running and the next request reuses it.
    expect(r.captures[0]?.stops).toBe(0);
    await r.request('s2');
    expect(r.captures).toHaveLength(1);
    // No warm-up: the status stays "requested" until the connection is up.
    expect(r.messages.slice(-2)).toEqual([null, STATUS_VIEW_REQUESTED]);
  });

  it('a second request replaces the first without an end event; only its events count afterwards', async () => {
    const r = await connectedRig();
    await r.request('s1');
    const first = r.peer();
    await r.request('s2');
    const second = r.peer();
    expect(first.closed).toBe(true);
    expect(second).not.toBe(first);
    expect(r.socket().events('live:view-ended')).toEqual([]);
    expect(r.socket().events('webrtc:offer')).toEqual([
      { sessionId: 's1', offer: expect.anything() },
      { sessionId: 's2', offer: expect.anything() },
    ]);
    await r.deliver('webrtc:answer', { sessionId: 's1', answer: { type: 'answer', sdp: 'a1' } });
    await r.deliver('webrtc:answer', { sessionId: 's2', answer: { type: 'answer', sdp: 'a2' } });
    expect([first.remoteDescription, second.remoteDescription]).toEqual([null, { type: 'answer', sdp: 'a2' }]);
    expect(r.captures).toHaveLength(1);
  });

  it('a request made while an earlier one is still starting the capture shares that capture; the earlier one stops', async () => {
    const started = gate<FakeCapture>();
    const starts: number[] = [];
    const r = await connectedRig({
      startCapture: () => {
        starts.push(1);
        return started.promise;
      },
    });
    await r.request('s1');
    await r.request('s2');
    const capture = new FakeCapture();
    started.open(capture);
    await flushAsync();
    expect(starts).toHaveLength(1);
    expect(r.peers).toHaveLength(1);
    expect(r.socket().sent.map(([event, payload]) => [event, (payload as { sessionId: string }).sessionId])).toEqual([
      ['live:view-accepted', 's2'],
      ['webrtc:offer', 's2'],
    ]);
    expect(capture.stops).toBe(0);
  });

  it('a track that ends during a session ends it with "ended"; the Stop button does the same', async () => {
    const r = await connectedRig();
    await r.request('s1');
    r.captures[0]?.track.end();
    expect(r.socket().events('live:view-ended')).toEqual([{ sessionId: 's1', reason: 'ended' }]);
    expect(r.peer().closed).toBe(true);
    await r.request('s2');
    r.live.stopLiveScreen();
    expect(r.socket().events('live:view-ended').at(-1)).toEqual({ sessionId: 's2', reason: 'ended' });
    r.live.stopLiveScreen();
    expect(r.socket().events('live:view-ended')).toHaveLength(2);
  });

  it('connection and ICE failures only change the status text', async () => {
    const r = await connectedRig();
    await r.request('s1');
    r.peer().setConnectionState('disconnected');
    expect(r.live.liveMessage.value).toBe('Live screen connection disconnected.');
    r.peer().setIceState('failed');
    expect(r.live.liveMessage.value).toBe(STATUS_ICE_FAILED);
    expect(r.peer().restarts).toBe(1);
    r.peer().setConnectionState('failed');
    expect(r.live.liveMessage.value).toBe('Live screen connection failed.');
    expect([r.peer().closed, r.live.isStreaming.value]).toEqual([false, true]);
  });

  it.each([
    ['an error', new Error('createOffer failed: bad state'), 'createOffer failed: bad state'],
    ['not an error', 'boom', STATUS_START_FAILED],
  ])('a set-up failure that is %s ends the session with "error"', async (_name, failure, message) => {
    const held = gate();
    const r = await connectedRig({
      peerSetup: (peer) => {
        peer.offerGate = held.promise;
        peer.failOffer = failure as Error;
      },
    });
    await r.request('s1');
    held.open();
    await flushAsync();
    expect(r.socket().sent.map(([event]) => event)).toEqual(['live:view-accepted', 'live:view-ended']);
    expect(r.socket().events('live:view-ended')).toEqual([{ sessionId: 's1', reason: 'error' }]);
    expect(r.logger.lines).toContainEqual({ level: 'error', text: LOG_START_FAILED, detail: failure });
    expect([r.peer().closed, r.live.isStreaming.value, r.live.liveMessage.value]).toEqual([true, false, message]);
  });
});

describe('capture management', () => {
  it.each([
    ['fails to start', () => Promise.reject(new Error('2d context unavailable')), 0],
    ['has no video track', async () => ({ stream: new FakeStream([]), pause() {}, resume() {}, stop() {} }), 0],
  ])('a capture that %s: "capture-unavailable"', async (_name, startCapture) => {
    const r = await connectedRig({ startCapture });
    await r.request('s1');
    expect(r.socket().sent).toEqual([['live:view-ended', { sessionId: 's1', reason: 'capture-unavailable' }]]);
    expect(r.logger.texts('error')).toEqual([LOG_CAPTURE_UNAVAILABLE]);
    expect(r.messages.slice(-3)).toEqual([STATUS_STARTING_CAPTURE, STATUS_CAPTURE_UNAVAILABLE, STATUS_REQUEST_NO_CAPTURE]);
    expect(r.live.isStreaming.value).toBe(false);
  });

  it('a capture without a video track is stopped', async () => {
    let stops = 0;
    const r = await connectedRig({ startCapture: async () => ({ stream: new FakeStream([]), pause() {}, resume() {}, stop: () => void stops++ }) });
    await r.request('s1');
    expect(stops).toBe(1);
    expect((r.logger.lines[0]?.detail as Error).message).toBe(ERROR_NO_VIDEO_TRACK);
  });

  it('a track that ends between sessions stops the capture; the next request starts a new one', async () => {
    const r = await connectedRig();
    await r.request('s1');
    await r.deliver('live:view-ended', { sessionId: 's1' });
    // The session's own end handling is still on the track, and now ends nothing.
    r.captures[0]?.track.end();
    expect(r.socket().events('live:view-ended')).toEqual([]);
    await r.request('s2');
    expect(r.captures).toHaveLength(2);
    expect(r.captures[0]?.stops).toBe(1);
  });

  it('a track that ends before any session used it stops the capture with a message', async () => {
    const started = gate<FakeCapture>();
    const r = await connectedRig({ startCapture: () => started.promise });
    await r.request('s1');
    // The viewer gives up while the capture starts: the capture is kept, unused.
    await r.deliver('live:view-ended', { sessionId: 's1' });
    const capture = new FakeCapture();
    started.open(capture);
    await flushAsync();
    expect([r.peers.length, capture.stops, capture.track.contentHint]).toEqual([0, 0, 'detail']);
    capture.track.end();
    expect(capture.stops).toBe(1);
    expect(r.live.liveMessage.value).toBe(STATUS_CAPTURE_STOPPED);
  });

  it('between views the capture is paused, not stopped; the next request resumes it without a new start', async () => {
    const r = await connectedRig();
    await r.request('s1');
    const capture = r.captures[0] as FakeCapture;
    expect(capture.pumping).toBe(true);
    const ends: [string, () => Promise<void> | void][] = [
      ['the viewer ends it', () => r.deliver('live:view-ended', { sessionId: 's2' })],
      ['the Stop button', () => r.live.stopLiveScreen()],
      ['the connection drops', () => r.deliver('disconnect', 'transport close')],
    ];
    for (const [name, end] of ends) {
      await r.request('s2');
      expect([name, capture.pumping]).toEqual([name, true]);
      await end();
      expect([name, capture.pumping, capture.stops, capture.track.readyState]).toEqual([name, false, 0, 'live']);
    }
    expect(r.captures).toHaveLength(1);
  });

  it('a capture started for a request that ended meanwhile is held paused for the next one', async () => {
    const started = gate<FakeCapture>();
    const r = await connectedRig({ startCapture: () => started.promise });
    await r.request('s1');
    await r.deliver('live:view-ended', { sessionId: 's1' });
    const capture = new FakeCapture();
    started.open(capture);
    await flushAsync();
    // Started for a request that is gone: held for the next one, but fetching nothing.
    expect([capture.pumping, capture.stops]).toEqual([false, 0]);
    await r.request('s2');
    expect([capture.pumping, r.peers.length]).toEqual([true, 1]);
  });

  it('clock-out during a session: capture stopped, no end event, reconnection with the message until connected', async () => {
    const r = await connectedRig();
    await r.request('s1');
    const first = r.socket();
    r.captureEnabled.value = false;
    expect(r.captures[0]?.stops).toBe(1);
    expect(r.peer().closed).toBe(true);
    expect(first.events('live:view-ended')).toEqual([]);
    expect(first.connected).toBe(false);
    expect(r.sockets).toHaveLength(2);
    expect(r.live.liveMessage.value).toBe(STATUS_SIGNALING_DISCONNECTED);
    r.socket().accept();
    expect(r.live.liveMessage.value).toBeNull();
  });

  it('clock-out while a capture is starting: the new capture is stopped, not kept', async () => {
    const started = gate<FakeCapture>();
    const r = await connectedRig({ startCapture: () => started.promise });
    await r.request('s1');
    r.captureEnabled.value = false;
    const capture = new FakeCapture();
    started.open(capture);
    await flushAsync();
    expect(capture.stops).toBe(1);
    expect(r.peers).toHaveLength(0);
    expect(r.sockets[0]?.sent).toEqual([]);
  });

  it('sign-out sends "logout" on the open connection, then disconnects and stops the capture', async () => {
    const r = await connectedRig();
    await r.request('s1');
    const socket = r.socket();
    batch(() => {
      r.enabled.value = false;
      r.authToken.value = null;
      r.live.stopLiveScreen('logout');
    });
    expect(socket.sent.at(-1)).toEqual(['live:view-ended', { sessionId: 's1', reason: 'logout' }]);
    expect(socket.connected).toBe(false);
    expect(r.captures[0]?.stops).toBe(1);
    expect(r.sockets).toHaveLength(1);
    expect([r.live.isStreaming.value, r.live.liveMessage.value]).toEqual([false, null]);
  });
});

describe('with the session controller', () => {
  it('sign-out through the agent sends "logout"; clock-out sends nothing and reconnects', async () => {
    const agent = makeAgent();
    agent.host.token = 'tok-1';
    const sockets: FakeSocket[] = [];
    const captures: FakeCapture[] = [];
    const live = attachLiveView(agent.controller, {
      connect: (url, options) => {
        const socket = new FakeSocket(url, options);
        sockets.push(socket);
        queueMicrotask(() => socket.accept());
        return socket;
      },
      createPeerConnection: (configuration) => new FakePeer(configuration),
      startCapture: async () => {
        const capture = new FakeCapture();
        captures.push(capture);
        return capture;
      },
      logger: new RecordingLogger(),
    });
    expect(sockets).toHaveLength(0);

    await agent.controller.restoreSession();
    await flushAsync();
    expect(sockets.map((s) => [s.url, s.options.auth.token])).toEqual([[agent.backend.origin, 'tok-1']]);
    await agent.controller.toggleClock();
    await flushAsync();
    expect(sockets).toHaveLength(2);

    sockets[1]?.deliver('live:view-request', { sessionId: 'v1' });
    await flushAsync();
    expect(live.isStreaming.value).toBe(true);
    await agent.controller.toggleClock();
    await flushAsync();
    expect(sockets[1]?.events('live:view-ended')).toEqual([]);
    expect(captures[0]?.stops).toBe(1);
    expect(sockets).toHaveLength(3);

    agent.state.isClockedIn.value = true; // clocked in again locally
    await flushAsync();
    sockets[3]?.deliver('live:view-request', { sessionId: 'v2' });
    await flushAsync();
    await agent.controller.signOut();
    await flushAsync();
    expect(sockets[3]?.events('live:view-ended')).toEqual([{ sessionId: 'v2', reason: 'logout' }]);
    expect(sockets[3]?.connected).toBe(false);
    expect(sockets).toHaveLength(4);
    expect(captures[1]?.stops).toBe(1);
    live.dispose();
    agent.controller.dispose();
  });
});
