// The pictures behind the live video track. Where the engine can generate a track, a frame of
// the streamed size (the host scales it) is written to the track as it is, and any other is
// composed on `back` and written from there. Elsewhere the track is captured from `front`: a
// frame of the streamed size is drawn onto it in one draw, any other composed on `back` first
// and copied in one draw, so the stream never carries a half-drawn picture, and the captured
// track makes a frame only when asked. Messages are painted on `front` either way.

import type { LiveImage } from './frame_decoder';
import { FrameWriter, pageTrackEngine, type TrackEngine } from './frame_writer';
import {
  LIVE_BACKGROUND,
  LIVE_CANVAS_HEIGHT,
  LIVE_CANVAS_WIDTH,
  LIVE_MESSAGE_COLOUR,
  LIVE_MESSAGE_FONT,
  LIVE_MESSAGE_X,
  LIVE_MESSAGE_Y,
  LIVE_REFRESH_INTERVAL_MS,
} from './live_constants';
import { ERROR_NO_2D_CONTEXT } from './live_texts';
import { scaledSize } from './scaled_size';
import type { CanvasStream, CanvasTrack } from './video_track';

export type { CanvasStream, CanvasTrack } from './video_track';

export interface Context2D {
  fillStyle: unknown;
  font: string;
  fillRect(x: number, y: number, w: number, h: number): void;
  fillText(text: string, x: number, y: number): void;
  drawImage(image: unknown, x: number, y: number, w?: number, h?: number): void;
}

export interface LiveCanvasElement {
  width: number;
  height: number;
  getContext(type: '2d', options: { alpha: boolean; desynchronized: boolean }): Context2D | null;
  captureStream(frameRate: number): CanvasStream;
}

export type CanvasFactory = () => LiveCanvasElement;

export const pageCanvasFactory: CanvasFactory = () =>
  document.createElement('canvas') as unknown as LiveCanvasElement;

export class LiveCanvas {
  front: LiveCanvasElement;
  back: LiveCanvasElement;
  frontCtx: Context2D;
  backCtx: Context2D;
  readonly stream: CanvasStream;
  readonly videoTrack: CanvasTrack | undefined;
  /** Writes frames to a generated track; null when the track is captured from `front`. */
  private readonly writer: FrameWriter | null;
  knownW = LIVE_CANVAS_WIDTH;
  knownH = LIVE_CANVAS_HEIGHT;

  constructor(
    private readonly newCanvas: CanvasFactory = pageCanvasFactory,
    engine: TrackEngine = pageTrackEngine(),
  ) {
    this.front = this.mkCanvas(LIVE_CANVAS_WIDTH, LIVE_CANVAS_HEIGHT);
    this.back = this.mkCanvas(LIVE_CANVAS_WIDTH, LIVE_CANVAS_HEIGHT);
    this.frontCtx = this.ctx(this.front);
    this.backCtx = this.ctx(this.back);
    this.writer = FrameWriter.create(engine);
    // Frame rate 0: a captured track produces a frame only on requestFrame().
    this.stream = this.writer?.stream ?? this.front.captureStream(0);
    this.videoTrack = this.writer?.track ?? this.stream.getVideoTracks()[0];
  }

  /** Makes `source` (a picture of the front's size) the track's next frame. */
  private show(source: unknown): void {
    if (this.writer) {
      this.writer.write(source);
      return;
    }
    if (source !== this.front) this.frontCtx.drawImage(source, 0, 0);
    this.videoTrack?.requestFrame?.();
  }

  mkCanvas(width: number, height: number): LiveCanvasElement {
    const canvas = this.newCanvas();
    canvas.width = width;
    canvas.height = height;
    return canvas;
  }

  ctx(canvas: LiveCanvasElement): Context2D {
    // Not a low-latency ("desynchronized") canvas: such a canvas keeps the engine's compositor
    // making frames 60 times a second for as long as it exists, views or no views.
    const context = canvas.getContext('2d', { alpha: false, desynchronized: false });
    if (!context) throw new Error(ERROR_NO_2D_CONTEXT);
    return context;
  }

  /** Draws `image` scaled into the stream's picture, which takes the frame's scaled size; closes the image. */
  commit(image: LiveImage, width: number, height: number): void {
    try {
      const { width: w, height: h } = scaledSize(width, height);
      if (w === width && h === height) {
        this.resizeFront(w, h);
        this.show(image);
        return;
      }
      if (this.back.width !== w || this.back.height !== h) {
        this.back.width = w;
        this.back.height = h;
        this.backCtx = this.ctx(this.back);
      }
      this.backCtx.fillStyle = LIVE_BACKGROUND;
      this.backCtx.fillRect(0, 0, w, h);
      this.backCtx.drawImage(image, 0, 0, w, h);
      this.resizeFront(w, h);
      this.show(this.back);
    } finally {
      // Decoded frames hold engine memory until closed.
      image.close?.();
    }
  }

  private resizeFront(w: number, h: number): void {
    if (this.knownW === w && this.knownH === h) return;
    this.knownW = w;
    this.knownH = h;
    this.front.width = w;
    this.front.height = h;
    this.frontCtx = this.ctx(this.front);
  }

  /** True when frames go to a generated track (which can take raw video frames). */
  get writesFrames(): boolean {
    return this.writer !== null;
  }

  /** Nothing new came: the track gets the last frame again when a refresh is due. */
  refresh(): void {
    this.writer?.refreshIfDue(LIVE_REFRESH_INTERVAL_MS);
  }

  /** Frees the composing canvas's pixels and the kept frame between views; the next frame makes them again. */
  release(): void {
    this.writer?.forget();
    if (this.back.width === 0 && this.back.height === 0) return;
    this.back.width = 0;
    this.back.height = 0;
  }

  paintMessage(text: string): void {
    const ctx = this.frontCtx;
    ctx.fillStyle = LIVE_BACKGROUND;
    ctx.fillRect(0, 0, this.front.width, this.front.height);
    ctx.fillStyle = LIVE_MESSAGE_COLOUR;
    ctx.font = LIVE_MESSAGE_FONT;
    ctx.fillText(text, LIVE_MESSAGE_X, LIVE_MESSAGE_Y);
    this.show(this.front);
  }

  getStream(): CanvasStream {
    return this.stream;
  }

  destroy(): void {
    for (const track of this.stream.getTracks()) track.stop();
    // Both canvases' pixels go now, not when the collector finds them.
    this.release();
    this.front.width = 0;
    this.front.height = 0;
  }
}
