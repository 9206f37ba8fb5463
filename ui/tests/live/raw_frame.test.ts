import { describe, expect, it } from 'vitest';
import type { TrackEngine } from '../../live/frame_writer';
import { startNativeLiveCapture } from '../../live/native_live_capture';
import { RAW_COLOUR_SPACE, readRawFrame } from '../../live/raw_frame';
import { FakeClock } from '../support/fake_clock';
import { RecordingLogger } from '../support/recording_logger';
import { canvasMaker, FakeStream, FakeTrack } from './support/fake_canvas';

/** A raw frame as the host writes it: header, then Y, U and V filled with `y`, `u`, `v`. */
function rawFrame(width: number, height: number, serial: number, [y, u, v] = [16, 128, 128]): Uint8Array {
  const chroma = Math.ceil(width / 2) * Math.ceil(height / 2);
  const bytes = new Uint8Array(16 + width * height + 2 * chroma);
  bytes.set([73, 52, 50, 48]);
  const view = new DataView(bytes.buffer);
  view.setUint32(4, width, true);
  view.setUint32(8, height, true);
  view.setUint32(12, serial, true);
  bytes.fill(y, 16, 16 + width * height);
  bytes.fill(u, 16 + width * height, 16 + width * height + chroma);
  bytes.fill(v, 16 + width * height + chroma);
  return bytes;
}

describe('readRawFrame', () => {
  it('reads the header and hands out the planes without copying', () => {
    const bytes = rawFrame(6, 4, 0xfffffffe);
    const picture = readRawFrame(bytes);
    expect([picture.width, picture.height, picture.serial, picture.planes.length]).toEqual([6, 4, 0xfffffffe, 24 + 12]);
    expect(picture.planes.buffer).toBe(bytes.buffer);
  });

  it.each([
    ['a PNG file', Uint8Array.from([137, 80, 78, 71, 13, 10, 26, 10, 0, 0, 0, 0, 0, 0, 0, 0])],
    ['a short header', rawFrame(2, 2, 1).subarray(0, 15)],
    ['a missing byte', rawFrame(6, 4, 1).subarray(0, 51)],
    ['a byte too many', Uint8Array.from([...rawFrame(6, 4, 1), 0])],
    ['a zero width', rawFrame(0, 4, 1)],
    // Sizes whose planes would not fit the bytes: never read past them.
    ['a huge size', (() => {
      const b = rawFrame(2, 2, 1);
      new DataView(b.buffer).setUint32(4, 0xffffffff, true);
      return b;
    })()],
  ])('refuses %s', (_name, bytes) => {
    expect(() => readRawFrame(bytes)).toThrow();
  });
});

/** A generated-track engine whose VideoFrames record how they were made. */
function rawEngine(clock: FakeClock) {
  const made: { data?: Uint8Array; init: Record<string, unknown>; source?: unknown; closed: boolean }[] = [];
  class Frame {
    readonly record;
    constructor(source: unknown, init: Record<string, unknown>) {
      this.record = source instanceof Uint8Array ? { data: source.slice(), init, closed: false } : { source, init, closed: false };
      made.push(this.record);
    }
    get codedWidth() {
      return this.record.init.codedWidth as number | undefined;
    }
    get codedHeight() {
      return this.record.init.codedHeight as number | undefined;
    }
    close() {
      this.record.closed = true;
    }
  }
  const written: unknown[] = [];
  class Generated extends FakeTrack {
    readonly writable = { getWriter: () => ({ write: (f: unknown) => (written.push(f), Promise.resolve()) }) };
  }
  const engine: TrackEngine = {
    MediaStreamTrackGenerator: Generated as unknown as TrackEngine['MediaStreamTrackGenerator'],
    VideoFrame: Frame as unknown as TrackEngine['VideoFrame'],
    MediaStream: FakeStream as unknown as TrackEngine['MediaStream'],
    now: () => clock.now(),
  };
  return { engine, made, written };
}

describe('startNativeLiveCapture with a generated track', () => {
  it('wraps raw frames in I420 video frames, names the last serial, and refreshes an unchanged screen once a second', async () => {
    const clock = new FakeClock(0);
    const { engine, made, written } = rawEngine(clock);
    const { factory } = canvasMaker();
    const asked: (number | null)[] = [];
    let screen = 5;
    const captureRawFrame = async (since: number | null) => {
      asked.push(since);
      return since === screen ? ('unchanged' as const) : rawFrame(1280, 720, screen, [235, 128, 128]);
    };
    const capture = await startNativeLiveCapture({
      captureRawFrame,
      captureFrame: () => Promise.reject(new Error('no PNG frames here')),
      newCanvas: factory,
      trackEngine: engine,
      timers: clock,
      now: () => clock.now(),
      logger: new RecordingLogger(),
    });
    const rawMade = made.filter((m) => m.data);
    expect(rawMade).toHaveLength(1);
    expect(rawMade[0]?.init).toEqual({ format: 'I420', codedWidth: 1280, codedHeight: 720, timestamp: 0, colorSpace: { ...RAW_COLOUR_SPACE } });
    expect(rawMade[0]?.data?.length).toBe(1280 * 720 * 1.5);
    expect(rawMade[0]?.data?.[0]).toBe(235);
    const afterWarmUp = written.length; // the preparing message and the first frame
    expect(afterWarmUp).toBe(2);

    await clock.advance(2000);
    // 16 further calls, each naming serial 5 and answered "unchanged": no new frame is made, and
    // the last one is written again at each whole second.
    expect(asked.slice(0, 2)).toEqual([null, 5]);
    expect(asked.length).toBe(17);
    expect(made.filter((m) => m.data)).toHaveLength(1);
    expect(written.length - afterWarmUp).toBe(2);

    screen = 6;
    await clock.advance(125);
    expect(made.filter((m) => m.data)).toHaveLength(2);
    expect(written.length - afterWarmUp).toBe(3);
    // The decoded frame is closed once its track frame holds it.
    expect(made.filter((m) => m.data).every((m) => m.closed)).toBe(true);

    // Between views the kept frame goes, and the next view starts from a whole frame.
    const keptOpen = () => {
      const sent = new Set(written.map((f) => (f as { record: unknown }).record));
      return made.filter((m) => !m.data && !sent.has(m) && !m.closed).length;
    };
    expect(keptOpen()).toBe(1);
    capture.pause();
    expect(keptOpen()).toBe(0);
    capture.resume();
    await clock.advance(125);
    expect(asked.at(-1)).toBeNull();
    capture.stop();
  });
});
