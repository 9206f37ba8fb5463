import { describe, expect, it } from 'vitest';
import type { TrackEngine } from '../../live/frame_writer';
import { startNativeLiveCapture } from '../../live/native_live_capture';
import { RAW_COLOUR_SPACE, RawFrameDecoder, type RawVideoFrameConstructor, readRawFrame, readRawUpdate } from '../../live/raw_frame';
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

/** An update as the host writes it: each band's Y rows filled with its value, U with value + 1, V with value + 2. */
function rawUpdate(width: number, height: number, serial: number, base: number, bands: [number, number, number][]): Uint8Array {
  const rowBytes = bands.reduce((sum, [, rows]) => sum + rows * width * 1.5, 0);
  const bytes = new Uint8Array(24 + 8 * bands.length + rowBytes);
  bytes.set([73, 52, 50, 68]);
  const view = new DataView(bytes.buffer);
  [width, height, serial, base, bands.length].forEach((value, i) => view.setUint32(4 + 4 * i, value, true));
  let at = 24 + 8 * bands.length;
  bands.forEach(([first, rows, value], i) => {
    view.setUint32(24 + 8 * i, first, true);
    view.setUint32(28 + 8 * i, rows, true);
    for (const [plane, length] of [[0, rows * width], [1, (rows * width) / 4], [2, (rows * width) / 4]] as const) {
      bytes.fill(value + plane, at, at + length);
      at += length;
    }
  });
  return bytes;
}

describe('readRawUpdate', () => {
  it('reads the bands and the rows behind them', () => {
    const update = readRawUpdate(rawUpdate(8, 6, 9, 8, [[0, 2, 50], [4, 2, 60]]));
    expect([update.width, update.height, update.serial, update.base, update.bands]).toEqual([8, 6, 9, 8, [{ first: 0, rows: 2 }, { first: 4, rows: 2 }]]);
    expect(update.rows.length).toBe(2 * 2 * 8 * 1.5);
  });

  it.each([
    ['a band past the last row', rawUpdate(8, 6, 2, 1, [[4, 4, 1]])],
    ['a band on an odd row', rawUpdate(8, 6, 2, 1, [[1, 2, 1]])],
    ['an empty band', rawUpdate(8, 6, 2, 1, [[2, 0, 1]])],
    ['bands out of order', rawUpdate(8, 6, 2, 1, [[4, 2, 1], [0, 2, 1]])],
    ['overlapping bands', rawUpdate(8, 6, 2, 1, [[0, 4, 1], [2, 2, 1]])],
    ['an odd width', rawUpdate(7, 6, 2, 1, [])],
    ['a missing byte', rawUpdate(8, 6, 2, 1, [[0, 2, 1]]).subarray(0, 24 + 8 + 23)],
    ['more bands than the bytes hold', (() => {
      const b = rawUpdate(8, 6, 2, 1, []);
      new DataView(b.buffer).setUint32(20, 3, true);
      return b;
    })()],
  ])('refuses %s', (_name, bytes) => {
    expect(() => readRawUpdate(bytes)).toThrow();
  });
});

describe('RawFrameDecoder', () => {
  it('keeps the picture, applies updates of it, and refuses an update of a picture it does not have', async () => {
    const frames: Uint8Array[] = [];
    const Frame = class {
      constructor(data: Uint8Array) {
        frames.push(data.slice());
      }
    } as unknown as RawVideoFrameConstructor;
    const decoder = new RawFrameDecoder(Frame);
    expect(await decoder.decode(rawFrame(8, 6, 1, [16, 128, 128]))).not.toBeNull();
    expect(decoder.since).toBe(1);

    expect(await decoder.decode(rawUpdate(8, 6, 2, 1, [[2, 2, 200]]))).not.toBeNull();
    expect(decoder.since).toBe(2);
    const picture = frames.at(-1) as Uint8Array;
    const rows = (plane: Uint8Array, width: number) => Array.from({ length: plane.length / width }, (_, r) => plane[r * width]);
    expect(rows(picture.subarray(0, 48), 8)).toEqual([16, 16, 200, 200, 16, 16]);
    expect(rows(picture.subarray(48, 60), 4)).toEqual([128, 201, 128]);
    expect(rows(picture.subarray(60, 72), 4)).toEqual([128, 202, 128]);

    // An update of nothing: no new frame, but the serial moves on.
    expect(await decoder.decode(rawUpdate(8, 6, 3, 2, []))).toBeNull();
    expect(decoder.since).toBe(3);
    expect(frames).toHaveLength(2);

    // An update of a picture the page never had: refused, and the next call asks for a whole one.
    await expect(decoder.decode(rawUpdate(8, 6, 5, 4, [[0, 2, 9]]))).rejects.toThrow(/does not have/);
    expect(decoder.since).toBeNull();
    expect(frames).toHaveLength(2);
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
    let releases = 0;
    const capture = await startNativeLiveCapture({
      captureRawFrame,
      releaseRawFrames: async () => {
        releases += 1;
      },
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
    expect(releases).toBe(0);
    capture.pause();
    expect(keptOpen()).toBe(0);
    // The host lets go of its kept picture too, once however often the page pauses.
    capture.pause();
    expect(releases).toBe(1);
    capture.resume();
    await clock.advance(125);
    expect(asked.at(-1)).toBeNull();
    capture.stop();
    capture.stop();
    expect(releases).toBe(2);
  });
});
