import { describe, expect, it } from 'vitest';
import { canvasOnlyEngine, type TrackEngine } from '../../live/frame_writer';
import { LiveCanvas } from '../../live/live_canvas';
import { CANVAS_UNAVAILABLE, ERROR_NO_2D_CONTEXT } from '../../live/live_texts';
import { canvasMaker, FakeImage, FakeStream, FakeTrack } from './support/fake_canvas';

function setUp() {
  const { factory, made } = canvasMaker();
  const canvas = new LiveCanvas(factory, canvasOnlyEngine);
  const [front, back] = made;
  if (!front || !back) throw new Error('two canvases expected');
  const track = canvas.stream.getVideoTracks()[0] as unknown as { frames: number };
  return { canvas, front, back, track };
}

describe('LiveCanvas', () => {
  it('starts at 1280 x 720 with a stream captured on request from the front canvas', () => {
    const { canvas, front, back } = setUp();
    expect([front.width, front.height, back.width, back.height]).toEqual([1280, 720, 1280, 720]);
    expect(canvas.getStream()).toBe(front.stream);
    expect(canvas.videoTrack).toBe(front.stream?.getVideoTracks()[0]);
  });

  it('composes on the back canvas, copies it to the front in one draw and asks for one frame', () => {
    const { canvas, front, back, track } = setUp();
    const image = new FakeImage('frame', 1920, 1080);
    canvas.commit(image, 1920, 1080);
    expect(back.ops).toEqual(['fillRect #0f172a 0,0,1280,720', 'drawImage frame 0,0 1280x720']);
    expect(front.ops).toEqual(['drawImage back 0,0']);
    expect(track.frames).toBe(1);
    expect(image.closes).toBe(1);
  });

  it('follows the frame size: both canvases and the known size change with it, without letterboxing', () => {
    const { canvas, front, back, track } = setUp();
    canvas.commit(new FakeImage('a', 1920, 1080), 1920, 1080);
    expect([front.contexts, back.contexts]).toEqual([1, 1]);
    canvas.commit(new FakeImage('b', 1280, 1024), 1280, 1024);
    expect([front.width, front.height, back.width, back.height]).toEqual([900, 720, 900, 720]);
    expect([canvas.knownW, canvas.knownH]).toEqual([900, 720]);
    // A resized canvas gets its context anew.
    expect([front.contexts, back.contexts]).toEqual([2, 2]);
    expect(back.ops.slice(-2)).toEqual(['fillRect #0f172a 0,0,900,720', 'drawImage b 0,0 900x720']);
    expect(track.frames).toBe(2);
  });

  it('paints a message over the whole front at its current size, leaving back and the known size alone', () => {
    const { canvas, front, back, track } = setUp();
    canvas.commit(new FakeImage('a', 1024, 600), 1024, 600);
    back.ops = [];
    front.ops = [];
    canvas.paintMessage(CANVAS_UNAVAILABLE);
    expect(front.ops).toEqual([
      'fillRect #0f172a 0,0,1024,600',
      `fillText #94a3b8 20px system-ui, sans-serif 32,56 ${CANVAS_UNAVAILABLE}`,
    ]);
    expect(back.ops).toEqual([]);
    expect([canvas.knownW, canvas.knownH]).toEqual([1024, 600]);
    expect(track.frames).toBe(2);
  });

  it('draws a frame of the streamed size straight onto the front, 1:1, and composes nothing', () => {
    const { canvas, front, back, track } = setUp();
    const image = new FakeImage('scaled', 1280, 720);
    canvas.commit(image, 1280, 720);
    expect(front.ops).toEqual(['drawImage scaled 0,0']);
    expect(back.ops).toEqual([]);
    expect([front.contexts, track.frames, image.closes]).toEqual([1, 1, 1]);
    canvas.commit(new FakeImage('small', 1152, 720), 1152, 720);
    expect([front.width, front.height, front.contexts]).toEqual([1152, 720, 2]);
    expect(front.ops.at(-1)).toBe('drawImage small 0,0');
  });

  it('release frees the composing canvas; the next frame that needs it sizes it again', () => {
    const { canvas, front, back } = setUp();
    canvas.release();
    expect([back.width, back.height, front.width, front.height]).toEqual([0, 0, 1280, 720]);
    canvas.commit(new FakeImage('big', 1920, 1080), 1920, 1080);
    expect([back.width, back.height]).toEqual([1280, 720]);
    expect(back.ops).toEqual(['fillRect #0f172a 0,0,1280,720', 'drawImage big 0,0 1280x720']);
  });

  it.each([
    ['composed', 1920, 1080, 'back'],
    ['direct', 640, 480, 'front'],
  ] as const)('closes the image even when drawing fails (%s)', (_name, width, height, broken) => {
    const set = setUp();
    set[broken].getContext = () => {
      throw new Error('context lost');
    };
    if (broken === 'back') set.back.width = 1;
    const image = new FakeImage('a', width, height);
    expect(() => set.canvas.commit(image, width, height)).toThrow('context lost');
    expect(image.closes).toBe(1);
  });

  it('fails without a 2D context', () => {
    const { factory } = canvasMaker({ withContext: false });
    expect(() => new LiveCanvas(factory, canvasOnlyEngine)).toThrow(ERROR_NO_2D_CONTEXT);
  });

  it('destroy stops every track of the stream and frees both canvases', () => {
    const { canvas, front, back } = setUp();
    canvas.destroy();
    expect(canvas.stream.getTracks().map((t) => t.readyState)).toEqual(['ended']);
    expect([front.width, front.height, back.width, back.height]).toEqual([0, 0, 0, 0]);
  });
});

/** A track generator whose writes land in `written`; `refuse` makes the next writes fail. */
function generatorEngine(clock: { now: number }) {
  const written: { source: unknown; timestamp: number; closes: number }[] = [];
  const state = { refuse: false };
  class Frame {
    closes = 0;
    constructor(
      readonly source: unknown,
      readonly init: { timestamp: number },
    ) {}
    close(): void {
      this.closes++;
    }
  }
  class Generated extends FakeTrack {
    readonly writable = {
      getWriter: () => ({
        write: (frame: Frame) => {
          if (state.refuse) return Promise.reject(new Error('track ended'));
          written.push({ source: frame.source, timestamp: frame.init.timestamp, closes: frame.closes });
          return Promise.resolve();
        },
      }),
    };
  }
  const frames: Frame[] = [];
  const engine: TrackEngine = {
    MediaStreamTrackGenerator: Generated as unknown as TrackEngine['MediaStreamTrackGenerator'],
    VideoFrame: class extends Frame {
      constructor(source: unknown, init: { timestamp: number }) {
        super(source, init);
        frames.push(this);
      }
    } as unknown as TrackEngine['VideoFrame'],
    MediaStream: FakeStream as unknown as TrackEngine['MediaStream'],
    now: () => clock.now,
  };
  return { engine, written, frames, state };
}

describe('LiveCanvas writing to a generated track', () => {
  function setUpWritten() {
    const clock = { now: 1000 };
    const { factory, made } = canvasMaker();
    const gen = generatorEngine(clock);
    const canvas = new LiveCanvas(factory, gen.engine);
    const [front, back] = made;
    if (!front || !back) throw new Error('two canvases expected');
    return { canvas, front, back, clock, ...gen };
  }

  it('sends the generated track, not a canvas capture, and stops it with the canvas', () => {
    const { canvas, front } = setUpWritten();
    expect(front.stream).toBeNull();
    expect(canvas.stream.getVideoTracks()).toEqual([canvas.videoTrack]);
    canvas.destroy();
    expect(canvas.videoTrack?.readyState).toBe('ended');
  });

  it('writes a frame of the streamed size as it is, with strictly rising microsecond timestamps', () => {
    const { canvas, front, back, clock, written } = setUpWritten();
    const first = new FakeImage('scaled', 1280, 720);
    canvas.commit(first, 1280, 720);
    canvas.commit(new FakeImage('same instant', 1280, 720), 1280, 720);
    clock.now = 1000.5;
    canvas.commit(new FakeImage('later', 1280, 720), 1280, 720);
    expect(written.map((w) => [(w.source as FakeImage).name, w.timestamp])).toEqual([
      ['scaled', 1_000_000],
      ['same instant', 1_000_001],
      ['later', 1_000_500],
    ]);
    // Nothing is drawn, and the decoded image is closed once its frame holds it.
    expect([front.ops, back.ops, first.closes]).toEqual([[], [], 1]);
  });

  it('composes any other size on the back canvas and writes that; a message is painted and written from the front', async () => {
    const { canvas, front, back, written } = setUpWritten();
    canvas.commit(new FakeImage('big', 1920, 1080), 1920, 1080);
    expect(back.ops).toEqual(['fillRect #0f172a 0,0,1280,720', 'drawImage big 0,0 1280x720']);
    canvas.paintMessage(CANVAS_UNAVAILABLE);
    expect(front.ops[0]).toBe('fillRect #0f172a 0,0,1280,720');
    expect(written.map((w) => w.source)).toEqual([back, front]);
  });

  it('closes a frame the track refused', async () => {
    const { canvas, frames, state } = setUpWritten();
    state.refuse = true;
    canvas.commit(new FakeImage('late', 1280, 720), 1280, 720);
    await Promise.resolve();
    await Promise.resolve();
    // The written frame is closed; the one kept for the refresh stays until released.
    expect(frames.map((f) => f.closes)).toEqual([1, 0]);
    canvas.release();
    expect(frames.map((f) => f.closes)).toEqual([1, 1]);
  });

  it('writes the last frame again once a second while nothing new comes, and not after a release', () => {
    const { canvas, clock, written, frames } = setUpWritten();
    canvas.refresh();
    expect(written).toEqual([]);
    canvas.commit(new FakeImage('screen', 1280, 720), 1280, 720);
    clock.now = 1999;
    canvas.refresh();
    expect(written).toHaveLength(1);
    clock.now = 2000;
    canvas.refresh();
    canvas.refresh();
    clock.now = 3000;
    canvas.refresh();
    // Each refresh wraps the kept frame (a reference to the same picture), with a new timestamp.
    expect(written.map((w) => w.timestamp)).toEqual([1_000_000, 2_000_000, 3_000_000]);
    const pictureOf = (frame: unknown): unknown => (frame instanceof FakeImage ? frame.name : pictureOf((frame as { source: unknown }).source));
    expect(written.map((w) => pictureOf(w.source))).toEqual(['screen', 'screen', 'screen']);
    // Only the last kept frame is open.
    expect(frames.filter((f, i) => i % 2 === 1 && f.closes === 0)).toHaveLength(1);
    canvas.release();
    clock.now = 9000;
    canvas.refresh();
    expect(written).toHaveLength(3);
  });

  it('falls back to the canvas capture when the engine lacks any of the three facilities', () => {
    for (const missing of ['MediaStreamTrackGenerator', 'VideoFrame', 'MediaStream'] as const) {
      const { factory, made } = canvasMaker();
      const { engine } = generatorEngine({ now: 0 });
      const canvas = new LiveCanvas(factory, { ...engine, [missing]: undefined });
      expect(canvas.stream, missing).toBe(made[0]?.stream);
    }
  });
});
