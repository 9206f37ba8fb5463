// What the live-view controller needs from the outside world: a Socket.IO-style
// signalling socket and WebRTC peer connections. The page uses socket.io-client
// and the engine's RTCPeerConnection; tests pass fakes.

import { io } from 'socket.io-client';
import type { PeerConfiguration } from './peer_config';
import type { CanvasStream, CanvasTrack } from './video_track';
import type { TunableSender } from './sender_tuning';

export interface SignalSocketOptions {
  auth: { token: string };
  transports: string[];
  upgrade: boolean;
  reconnectionAttempts: number;
  reconnectionDelay: number;
  reconnectionDelayMax: number;
}

export interface SignalSocket {
  on(event: string, handler: (payload?: unknown) => void): unknown;
  emit(event: string, payload: unknown): unknown;
  /** Ends the connection; emits "disconnect" at once when it was connected. */
  disconnect(): unknown;
}

export type SocketFactory = (url: string, options: SignalSocketOptions) => SignalSocket;

export const socketIoFactory: SocketFactory = (url, options) => io(url, options) as unknown as SignalSocket;

export interface LocalCandidate {
  candidate: string;
  sdpMid: string | null;
  sdpMLineIndex: number | null;
  usernameFragment: string | null;
}

export interface PeerSender extends TunableSender {
  readonly track: { kind: string } | null;
}

export interface SessionDescription {
  type: string;
  sdp?: string;
}

export interface LivePeerConnection {
  readonly connectionState: string;
  readonly iceConnectionState: string;
  readonly remoteDescription: unknown;
  readonly localDescription: SessionDescription | null;
  onicecandidate: ((event: { candidate: LocalCandidate | null }) => void) | null;
  onconnectionstatechange: (() => void) | null;
  oniceconnectionstatechange: (() => void) | null;
  addTrack(track: CanvasTrack, stream: CanvasStream): PeerSender;
  getSenders(): PeerSender[];
  createOffer(options: { offerToReceiveAudio: boolean; offerToReceiveVideo: boolean }): Promise<SessionDescription>;
  setLocalDescription(description: SessionDescription): Promise<void>;
  setRemoteDescription(description: unknown): Promise<void>;
  addIceCandidate(candidate: unknown): Promise<void>;
  restartIce?(): void;
  close(): void;
}

export type PeerConnectionFactory = (configuration: PeerConfiguration) => LivePeerConnection;

export const enginePeerConnectionFactory: PeerConnectionFactory = (configuration) =>
  new RTCPeerConnection(configuration) as unknown as LivePeerConnection;
