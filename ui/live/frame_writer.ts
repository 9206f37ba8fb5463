// Where the engine has a track generator, pictures reach the video track as frames written to
// it. A canvas's captured stream reads every picture back and converts it on each requested
// frame, which costs more than all the rest of the page's work on a frame together; a written
// frame goes to the encoder as it is. Engines without a generator keep the canvas capture.
// The last frame is kept (a reference, not a copy) and written again when nothing new came for
// a second, so a viewer that joins late or lost a packet still gets a picture of an unchanged
// screen.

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
  /** The last frame written, kept for the refresh; null before the first and after forget(). */
  private last: WrittenFrame | null = null;
  private lastWriteAt = 0;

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

  /** Sends `source` (a decoded image, a video frame or a canvas) as the track's next frame; the caller keeps `source`. */
  write(source: unknown): void {
    // Microseconds, strictly increasing whatever the clock's resolution.
    const now = this.engine.now();
    const timestamp = Math.max(Math.round(now * 1000), this.lastTimestamp + 1);
    this.lastTimestamp = timestamp;
    this.lastWriteAt = now;
    const frame = new this.engine.VideoFrame(source, { timestamp });
    const kept = new this.engine.VideoFrame(frame, { timestamp });
    this.last?.close();
    this.last = kept;
    // The sink closes a frame it took; one it refused (the track has ended) is closed here.
    this.sink.write(frame).catch(() => frame.close());
  }

  /** Writes the last frame again when nothing was written for `interval` ms; true when it did. */
  refreshIfDue(interval: number): boolean {
    if (!this.last || this.engine.now() - this.lastWriteAt < interval) return false;
    this.write(this.last);
    return true;
  }

  /** Lets the kept frame go (between views); the next written frame is kept again. */
  forget(): void {
    this.last?.close();
    this.last = null;
  }
}
