// Where the engine has a track generator, pictures reach the video track as frames written to
// it. A canvas's captured stream reads every picture back and converts it on each requested
// frame, which costs more than all the rest of the page's work on a frame together; a written
// frame goes to the encoder as it is. Engines without a generator keep the canvas capture.

import type { CanvasStream, CanvasTrack } from './video_track';

export interface WrittenFrame {
  close(): void;
}

export interface FrameSink {
  write(frame: WrittenFrame): Promise<void>;
}

export interface GeneratedTrack extends CanvasTrack {
  readonly writable: { getWriter(): FrameSink };
}

/** The engine facilities a written track needs; the page's globals by default. */
export interface TrackEngine {
  MediaStreamTrackGenerator?: new (init: { kind: 'video' }) => GeneratedTrack;
  VideoFrame?: new (source: unknown, init: { timestamp: number }) => WrittenFrame;
  MediaStream?: new (tracks: CanvasTrack[]) => CanvasStream;
  /** Monotonic milliseconds, for the frames' timestamps. */
  now(): number;
}

export function pageTrackEngine(): TrackEngine {
  const page = globalThis as unknown as Partial<TrackEngine> & { performance: Performance };
  return {
    MediaStreamTrackGenerator: page.MediaStreamTrackGenerator,
    VideoFrame: page.VideoFrame,
    MediaStream: page.MediaStream,
    now: () => page.performance.now(),
  };
}

/** An engine without any of these facilities: the canvas capture carries the pictures. */
export const canvasOnlyEngine: TrackEngine = { now: () => 0 };

export class FrameWriter {
  readonly track: GeneratedTrack;
  readonly stream: CanvasStream;
  private readonly sink: FrameSink;
  private lastTimestamp = -1;

  private constructor(
    private readonly engine: Required<TrackEngine>,
  ) {
    this.track = new engine.MediaStreamTrackGenerator({ kind: 'video' });
    this.sink = this.track.writable.getWriter();
    this.stream = new engine.MediaStream([this.track]);
  }

  /** A writer over a new generated track, or null when the engine cannot make one. */
  static create(engine: TrackEngine): FrameWriter | null {
    const { MediaStreamTrackGenerator, VideoFrame, MediaStream } = engine;
    if (!MediaStreamTrackGenerator || !VideoFrame || !MediaStream) return null;
    return new FrameWriter({ MediaStreamTrackGenerator, VideoFrame, MediaStream, now: () => engine.now() });
  }

  /** Sends `source` (a decoded image or a canvas) as the track's next frame; the caller keeps `source`. */
  write(source: unknown): void {
    // Microseconds, strictly increasing whatever the clock's resolution.
    const timestamp = Math.max(Math.round(this.engine.now() * 1000), this.lastTimestamp + 1);
    this.lastTimestamp = timestamp;
    const frame = new this.engine.VideoFrame(source, { timestamp });
    // The sink closes a frame it took; one it refused (the track has ended) is closed here.
    this.sink.write(frame).catch(() => frame.close());
  }
}
