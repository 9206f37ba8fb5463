import type { CanvasStream, CanvasTrack, Context2D, LiveCanvasElement } from '../../../live/live_canvas';

export class FakeTrack implements CanvasTrack {
  kind = 'video';
  readyState = 'live';
  contentHint = '';
  onended: ((this: unknown, ev: unknown) => unknown) | null = null;
  frames = 0;
  stops = 0;
  requestFrame(): void {
    this.frames++;
  }
  stop(): void {
    this.stops++;
    this.readyState = 'ended';
  }
  /** The source went away: the engine ends the track and fires "ended". */
  end(): void {
    this.readyState = 'ended';
    this.onended?.call(this, {});
  }
}

export class FakeStream implements CanvasStream {
  constructor(readonly tracks: FakeTrack[] = [new FakeTrack()]) {}
  getTracks(): FakeTrack[] {
    return this.tracks;
  }
  getVideoTracks(): FakeTrack[] {
    return this.tracks.filter((t) => t.kind === 'video');
  }
}

export type Op = string;

/** A 2D context that writes each call as one line into its canvas's log. */
class FakeContext implements Context2D {
  fillStyle: unknown = '#000';
  font = '10px sans-serif';
  constructor(private readonly canvas: FakeCanvas) {}
  fillRect(x: number, y: number, w: number, h: number): void {
    this.canvas.ops.push(`fillRect ${String(this.fillStyle)} ${x},${y},${w},${h}`);
  }
  fillText(text: string, x: number, y: number): void {
    this.canvas.ops.push(`fillText ${String(this.fillStyle)} ${this.font} ${x},${y} ${text}`);
  }
  drawImage(image: unknown, x: number, y: number, w?: number, h?: number): void {
    const name = image instanceof FakeCanvas ? image.name : (image as { name?: string }).name ?? 'image';
    this.canvas.ops.push(`drawImage ${name} ${x},${y}${w === undefined ? '' : ` ${w}x${h}`}`);
  }
}

export class FakeCanvas implements LiveCanvasElement {
  width = 300;
  height = 150;
  ops: Op[] = [];
  contexts = 0;
  stream: FakeStream | null = null;
  constructor(readonly name: string, private readonly hasContext = true) {}
  getContext(_type: '2d', options: { alpha: boolean; desynchronized: boolean }): Context2D | null {
    if (!this.hasContext) return null;
    if (options.alpha !== false || options.desynchronized !== false) throw new Error('unexpected context options');
    this.contexts++;
    return new FakeContext(this);
  }
  captureStream(frameRate: number): FakeStream {
    if (frameRate !== 0) throw new Error('the stream must be captured on request only');
    this.stream = new FakeStream();
    return this.stream;
  }
}

/** Hands out canvases named front, back (the order LiveCanvas makes them), then canvas3... */
export function canvasMaker(options: { withContext?: boolean } = {}) {
  const made: FakeCanvas[] = [];
  const names = ['front', 'back'];
  const factory = () => {
    const canvas = new FakeCanvas(names[made.length] ?? `canvas${made.length + 1}`, options.withContext ?? true);
    made.push(canvas);
    return canvas;
  };
  return { factory, made };
}

/** A decoded image with the given size; counts its closes. */
export class FakeImage {
  closes = 0;
  constructor(
    readonly name: string,
    readonly width: number,
    readonly height: number,
  ) {}
  close(): void {
    this.closes++;
  }
}
