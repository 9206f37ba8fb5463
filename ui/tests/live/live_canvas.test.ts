import { describe, expect, it } from 'vitest';
import { LiveCanvas } from '../../live/live_canvas';
import { CANVAS_UNAVAILABLE, ERROR_NO_2D_CONTEXT } from '../../live/live_texts';
import { canvasMaker, FakeImage } from './support/fake_canvas';

function setUp() {
  const { factory, made } = canvasMaker();
  const canvas = new LiveCanvas(factory);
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
    expect(() => new LiveCanvas(factory)).toThrow(ERROR_NO_2D_CONTEXT);
  });

  it('destroy stops every track of the stream and frees both canvases', () => {
    const { canvas, front, back } = setUp();
    canvas.destroy();
    expect(canvas.stream.getTracks().map((t) => t.readyState)).toEqual(['ended']);
    expect([front.width, front.height, back.width, back.height]).toEqual([0, 0, 0, 0]);
  });
});
