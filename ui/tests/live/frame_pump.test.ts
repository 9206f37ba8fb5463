import { describe, expect, it } from 'vitest';
import { startFramePump } from '../../live/frame_pump';
import { CANVAS_UNAVAILABLE, LOG_FRAME_CAPTURE_ERROR } from '../../live/live_texts';
import { FakeClock } from '../support/fake_clock';
import { RecordingLogger } from '../support/recording_logger';
import { FakeImage } from './support/fake_canvas';
import { FakeAnimationFrames } from './support/fake_frames';

type Outcome = 'frame' | 'empty' | 'capture-fails' | 'decode-fails' | 'commit-fails';

/** A pump over a scripted host: each capture takes `captureMs` of virtual time and ends as scripted. */
function pumpRig(options: { captureMs?: number; script?: Outcome[]; hidden?: () => boolean; framesWithheld?: boolean } = {}) {
  const clock = new FakeClock(0);
  const frames = new FakeAnimationFrames(clock);
  frames.withheld = options.framesWithheld ?? false;
  const logger = new RecordingLogger();
  const starts: number[] = [];
  const images: FakeImage[] = [];
  const canvasLog: string[] = [];
  let inFlight = 0;
  let maxInFlight = 0;
  let call = 0;
  const outcomeOf = (n: number): Outcome => options.script?.[n] ?? 'frame';

  const captureFrame = () => {
    const n = call++;
    starts.push(clock.now());
    inFlight++;
    maxInFlight = Math.max(maxInFlight, inFlight);
    return new Promise<Uint8Array>((resolve, reject) => {
      clock.setTimeout(() => {
        inFlight--;
        const outcome = outcomeOf(n);
        if (outcome === 'capture-fails') reject('Failed to capture frame: timeout');
        else resolve(outcome === 'empty' ? new Uint8Array(0) : Uint8Array.from([n % 256, 1, 2]));
      }, options.captureMs ?? 0);
    });
  };
  const decoder = {
    decode: async (bytes: Uint8Array) => {
      const n = bytes[0] ?? -1;
      if (outcomeOf(n) === 'decode-fails') throw new Error('bad PNG');
      const image = new FakeImage(`f${n}`, 1920, 1080);
      images.push(image);
      return image;
    },
  };
  const canvas = {
    commit: (image: FakeImage, w: number, h: number) => {
      if (outcomeOf(Number(image.name.slice(1))) === 'commit-fails') throw new Error('draw failed');
      canvasLog.push(`commit ${image.name} ${w}x${h}`);
      image.close();
    },
    paintMessage: (text: string) => canvasLog.push(`message ${text}`),
  };
  const stop = startFramePump(canvas, decoder, {
    captureFrame,
    frames,
    logger,
    timers: clock,
    now: () => clock.now(),
    isHidden: options.hidden ?? (() => false),
  });
  return { clock, frames, logger, starts, images, canvasLog, stop, maxInFlight: () => maxInFlight };
}

describe('frame pump pacing', () => {
  // Animation frames come every 16.7 ms, so a capture starts on the first frame at least 125 ms
  // after the previous start, or on the first frame after a slow capture ends.
  it.each([
    { captureMs: 0, interval: 1000 / 7.5 },
    { captureMs: 80, interval: 1000 / 7.5 },
    { captureMs: 200, interval: 13 * (1000 / 60) },
  ])('capture of $captureMs ms: one start every $interval ms, one capture in flight', async ({ captureMs, interval }) => {
    const rig = pumpRig({ captureMs });
    await rig.clock.advance(10_000);
    const gaps = rig.starts.slice(1).map((t, i) => t - (rig.starts[i] as number));
    expect(Math.min(...gaps)).toBeGreaterThanOrEqual(125);
    for (const gap of gaps) expect(gap).toBeCloseTo(interval, 6);
    expect(rig.maxInFlight()).toBe(1);
    // Never more than LIVE_FRAME_RATE a second.
    expect(rig.starts.length).toBeLessThanOrEqual(80);
    rig.stop();
  });
});

const gapsOf = (starts: number[]) => starts.slice(1).map((t, i) => t - (starts[i] as number));

describe('frame pump without animation frames', () => {
  // A minimised, covered or hidden window gets no animation frames: the timer keeps the pace.
  it.each([
    { captureMs: 0, interval: 125 },
    { captureMs: 80, interval: 125 },
    { captureMs: 200, interval: 200 },
  ])('capture of $captureMs ms with frames withheld: one start every $interval ms', async ({ captureMs, interval }) => {
    const rig = pumpRig({ captureMs, framesWithheld: true });
    await rig.clock.advance(10_000);
    const gaps = gapsOf(rig.starts);
    expect(rig.starts[0]).toBe(125);
    for (const gap of gaps) expect(gap).toBeCloseTo(interval, 6);
    expect(rig.maxInFlight()).toBe(1);
    expect(rig.starts.length).toBeLessThanOrEqual(80);
    rig.stop();
  });

  it.each([
    // Frames simply stop: the pump waits one interval for them after the capture ended.
    { hidden: false, longestGap: 80 + 125 },
    // The page says it is hidden: no wait for frames that will not come.
    { hidden: true, longestGap: 125 },
  ])('frames stop for 5 s and come back (hidden page: $hidden)', async ({ hidden, longestGap }) => {
    let hiddenNow = false;
    const rig = pumpRig({ captureMs: 80, hidden: () => hiddenNow });
    // Just after the start at 2000 ms (15 × 133.3), while its capture runs.
    await rig.clock.advance(2010);
    const before = rig.starts.length;
    rig.frames.withheld = true;
    hiddenNow = hidden;
    await rig.clock.advance(5000);
    const during = rig.starts.length - before;
    hiddenNow = false;
    rig.frames.resume();
    await rig.clock.advance(3000);
    const gaps = gapsOf(rig.starts);
    expect(Math.min(...gaps)).toBeGreaterThanOrEqual(125 - 1e-6);
    // The first start after frames stopped: its wait for frames that do not come.
    expect((rig.starts[before] as number) - (rig.starts[before - 1] as number)).toBeCloseTo(longestGap, 6);
    expect(Math.max(...gaps)).toBeLessThanOrEqual(Math.max(longestGap, 1000 / 7.5) + 1e-6);
    // About 8 a second while frames are away, never more.
    expect(during).toBeGreaterThanOrEqual(38);
    expect(during).toBeLessThanOrEqual(40);
    // Back on animation frames: a start on the first frame 125 ms after the previous one.
    const after = gapsOf(rig.starts.filter((t) => t > 7500));
    for (const gap of after) expect(gap).toBeCloseTo(1000 / 7.5, 6);
    expect(rig.maxInFlight()).toBe(1);
    rig.stop();
  });

  it('stopped while frames are withheld: the fallback timer starts nothing more', async () => {
    const rig = pumpRig({ framesWithheld: true });
    await rig.clock.advance(600);
    const count = rig.starts.length;
    rig.stop();
    await rig.clock.advance(2000);
    expect(rig.starts.length).toBe(count);
    expect(rig.frames.waiting).toBe(0);
  });
});

describe('frame pump failures', () => {
  const fails = (n: number, kind: Outcome = 'capture-fails'): Outcome[] => Array(n).fill(kind);

  it('nine failures then a frame: no message, one warning, and the count starts again', async () => {
    const rig = pumpRig({ script: ['frame', ...fails(9), 'frame', ...fails(9), 'frame'] });
    await rig.clock.advance(21 * 134);
    expect(rig.canvasLog.filter((l) => l.startsWith('message'))).toEqual([]);
    expect(rig.logger.lines.map((l) => [l.text, l.detail])).toEqual([
      [LOG_FRAME_CAPTURE_ERROR, 'Failed to capture frame: timeout'],
      [LOG_FRAME_CAPTURE_ERROR, 'Failed to capture frame: timeout'],
    ]);
    rig.stop();
  });

  it('from the tenth failure in a row the message is painted at every failure; logged at the 1st and 10th', async () => {
    const script: Outcome[] = [
      'frame',
      ...fails(3),
      ...fails(3, 'decode-fails'),
      'empty', // neither counts nor resets
      ...fails(3, 'commit-fails'),
      'capture-fails', // the tenth
      'capture-fails',
      'empty',
      'capture-fails',
      'frame',
    ];
    const rig = pumpRig({ script });
    await rig.clock.advance(script.length * 134);
    expect(rig.canvasLog).toEqual([
      'commit f0 1920x1080',
      `message ${CANVAS_UNAVAILABLE}`,
      `message ${CANVAS_UNAVAILABLE}`,
      `message ${CANVAS_UNAVAILABLE}`,
      `commit f${script.length - 1} 1920x1080`,
    ]);
    expect(rig.logger.lines.map((l) => String(l.detail))).toEqual(['Failed to capture frame: timeout', 'Failed to capture frame: timeout']);
    expect(rig.logger.texts('warn')).toEqual([LOG_FRAME_CAPTURE_ERROR, LOG_FRAME_CAPTURE_ERROR]);
    rig.stop();
  });

  it('keeps going through a long outage and recovers', async () => {
    const rig = pumpRig({ script: [...fails(40), 'frame'] });
    await rig.clock.advance(42 * 134);
    expect(rig.canvasLog.filter((l) => l.startsWith('message'))).toHaveLength(31);
    expect(rig.canvasLog.find((l) => l.startsWith('commit'))).toBe('commit f40 1920x1080');
    rig.stop();
  });
});

describe('stopping the pump', () => {
  it('stops between frames: the pending animation frame is cancelled', async () => {
    const rig = pumpRig();
    await rig.clock.advance(500);
    const count = rig.starts.length;
    rig.stop();
    rig.stop();
    expect(rig.frames.waiting).toBe(0);
    await rig.clock.advance(1000);
    expect(rig.starts.length).toBe(count);
  });

  it('stops during a capture: the frame is closed undrawn and no further frame is requested', async () => {
    const rig = pumpRig({ captureMs: 100 });
    await rig.clock.advance(150); // first capture started at 133 ms, still running
    expect(rig.starts).toHaveLength(1);
    const requested = rig.frames.requested;
    rig.stop();
    await rig.clock.advance(1000);
    expect(rig.frames.requested).toBe(requested);
    expect(rig.canvasLog).toEqual([]);
    expect(rig.images.map((i) => i.closes)).toEqual([1]);
  });
});
