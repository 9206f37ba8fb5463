import type {
  LivePeerConnection,
  LocalCandidate,
  PeerSender,
  SessionDescription,
  SignalSocket,
  SignalSocketOptions,
} from '../../../live/live_ports';
import type { PeerConfiguration } from '../../../live/peer_config';
import type { SenderParameters } from '../../../live/sender_tuning';
import type { LiveCapture } from '../../../live/native_live_capture';
import { FakeStream, FakeTrack } from './fake_canvas';

/** A socket as socket.io-client shows it to the controller; the test plays the server. */
export class FakeSocket implements SignalSocket {
  connected = false;
  disconnects = 0;
  readonly sent: [string, unknown][] = [];
  private readonly handlers = new Map<string, ((payload?: unknown) => void)[]>();
  constructor(
    readonly url: string,
    readonly options: SignalSocketOptions,
  ) {}

  on(event: string, handler: (payload?: unknown) => void): this {
    this.handlers.set(event, [...(this.handlers.get(event) ?? []), handler]);
    return this;
  }
  emit(event: string, payload: unknown): this {
    this.sent.push([event, structuredClone(payload)]);
    return this;
  }
  disconnect(): this {
    this.disconnects++;
    if (this.connected) {
      this.connected = false;
      this.deliver('disconnect', 'io client disconnect');
    }
    return this;
  }

  /** Server side: finishes the handshake. */
  accept(): void {
    this.connected = true;
    this.deliver('connect');
  }
  deliver(event: string, payload?: unknown): void {
    for (const handler of this.handlers.get(event) ?? []) handler(payload);
  }
  events(name?: string): unknown[] {
    return this.sent.filter(([event]) => name === undefined || event === name).map(([event, payload]) => (name === undefined ? [event, payload] : payload));
  }
}

export class FakeSender implements PeerSender {
  parameters: SenderParameters[] = [];
  constructor(readonly track: { kind: string } | null) {}
  getParameters(): SenderParameters {
    return { encodings: [] };
  }
  async setParameters(parameters: SenderParameters): Promise<void> {
    this.parameters.push(parameters);
  }
}

export const OFFER_SDP = ['v=0', 'o=- 1 2 IN IP4 127.0.0.1', 's=-', 'm=video 9 UDP/TLS/RTP/SAVPF 96', 'c=IN IP4 0.0.0.0', 'a=mid:0', ''].join('\r\n');

/** A controllable promise, to hold an engine operation open. */
export function gate<T = void>() {
  let open!: (value: T) => void;
  let fail!: (reason: unknown) => void;
  const promise = new Promise<T>((resolve, reject) => {
    open = resolve;
    fail = reject;
  });
  return { promise, open, fail };
}

export class FakePeer implements LivePeerConnection {
  connectionState = 'new';
  iceConnectionState = 'new';
  remoteDescription: unknown = null;
  localDescription: SessionDescription | null = null;
  onicecandidate: ((event: { candidate: LocalCandidate | null }) => void) | null = null;
  onconnectionstatechange: (() => void) | null = null;
  oniceconnectionstatechange: (() => void) | null = null;
  readonly senders: FakeSender[] = [];
  readonly added: unknown[] = [];
  readonly offerOptions: unknown[] = [];
  closed = false;
  restarts = 0;
  /** Set to hold setRemoteDescription (or fail it) until the test decides. */
  answerGate: Promise<void> | null = null;
  offerGate: Promise<void> | null = null;
  failOffer: Error | null = null;

  constructor(readonly configuration: PeerConfiguration) {}

  addTrack(track: { kind: string }): FakeSender {
    const sender = new FakeSender(track);
    this.senders.push(sender);
    return sender;
  }
  getSenders(): FakeSender[] {
    return this.senders;
  }
  async createOffer(options: { offerToReceiveAudio: boolean; offerToReceiveVideo: boolean }): Promise<SessionDescription> {
    this.offerOptions.push(options);
    if (this.offerGate) await this.offerGate;
    if (this.failOffer) throw this.failOffer;
    return { type: 'offer', sdp: OFFER_SDP };
  }
  async setLocalDescription(description: SessionDescription): Promise<void> {
    this.localDescription = description;
  }
  async setRemoteDescription(description: unknown): Promise<void> {
    if (this.answerGate) await this.answerGate;
    this.remoteDescription = description;
  }
  async addIceCandidate(candidate: unknown): Promise<void> {
    this.added.push(candidate);
    if ((candidate as { bad?: boolean }).bad) throw new Error('OperationError');
  }
  restartIce(): void {
    this.restarts++;
  }
  close(): void {
    this.closed = true;
  }

  setConnectionState(state: string): void {
    this.connectionState = state;
    this.onconnectionstatechange?.();
  }
  setIceState(state: string): void {
    this.iceConnectionState = state;
    this.oniceconnectionstatechange?.();
  }
  gather(candidate: string, usernameFragment = 'uf'): void {
    this.onicecandidate?.({ candidate: { candidate, sdpMid: '0', sdpMLineIndex: 0, usernameFragment } });
  }
}

export class FakeCapture implements LiveCapture {
  readonly stream = new FakeStream([new FakeTrack()]);
  stops = 0;
  /** Whether frames are being fetched: from the start until pause(), again after resume(). */
  pumping = true;
  pauses = 0;
  pause(): void {
    this.pauses++;
    this.pumping = false;
  }
  resume(): void {
    if (this.stops === 0) this.pumping = true;
  }
  stop(): void {
    this.pumping = false;
    this.stops++;
    for (const track of this.stream.tracks) track.stop();
  }
  get track(): FakeTrack {
    return this.stream.tracks[0] as FakeTrack;
  }
}
