// The shapes of the live video track and its stream, shared by the canvas capture and the
// generated track; both build on this module and neither on the other's.

export interface CanvasTrack {
  kind: string;
  readyState: string;
  contentHint?: string;
  onended: ((this: unknown, ev: unknown) => unknown) | null;
  requestFrame?(): void;
  stop(): void;
}

export interface CanvasStream {
  getTracks(): CanvasTrack[];
  getVideoTracks(): CanvasTrack[];
}
