import { describe, expect, it } from 'vitest';
import { startFramePump } from '../../live/frame_pump';
import { CANVAS_UNAVAILABLE, LOG_FRAME_CAPTURE_ERROR } from '../../live/live_texts';
import { FakeClock } from '../support/fake_clock';
import { RecordingLogger } from '../support/recording_logger';
import { FakeImage } from './support/fake_canvas';

type Outcome = 'frame' | 'empty' | 'capture-fails' | 'decode-fails' | 'commit-fails';

/** A pump over a scripted host: each capture takes `captureMs` of virtual time and ends as scripted. */
function pumpRig(options: { captureMs?: number; script?: Outcome[] } = {}) {
  const clock = new FakeClock(0);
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
  const stop = startFramePump(canvas, decoder, { captureFrame, logger, timers: clock, now: () => clock.now() });
  return { clock, logger, starts, images, canvasLog, stop, maxInFlight: () => maxInFlight };
}

const gapsOf = (starts: number[]) => starts.slice(1).map((t, i) => t - (starts[i] as number));

describe('frame pump pacing', () => {
  // A start one interval after the previous one, or as soon as a slower capture ends: 8 a
  // second whatever the display's refresh, and the same with the window minimised or covered.
  it.each([
    { captureMs: 0, interval: 125 },
    { captureMs: 80, interval: 125 },
    { captureMs: 200, interval: 200 },
  ])('capture of $captureMs ms: one start every $interval ms, one capture in flight', async ({ captureMs, interval }) => {
    const rig = pumpRig({ captureMs });
    await rig.clock.advance(10_000);
    expect(rig.starts[0]).toBe(125);
    for (const gap of gapsOf(rig.starts)) expect(gap).toBeCloseTo(interval, 6);
    expect(rig.maxInFlight()).toBe(1);
    // Never more than LIVE_FRAME_RATE a second.
    expect(rig.starts.length).toBeLessThanOrEqual(80);
    rig.stop();
  });
});

describe('frame pump failures', () => {
  const fails = (n: number, kind: Outcome = 'capture-fails'): Outcome[] => Array(n).fill(kind);

  it('nine failures then a frame: no message, one warning, and the count starts again', async () => {
    const rig = pumpRig({ script: ['frame', ...fails(9), 'frame', ...fails(9), 'frame'] });
    await rig.clock.advance(21 * 125 + 10);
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
    await rig.clock.advance(script.length * 125 + 10);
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
    await rig.clock.advance(42 * 125 + 10);
    expect(rig.canvasLog.filter((l) => l.startsWith('message'))).toHaveLength(31);
    expect(rig.canvasLog.find((l) => l.startsWith('commit'))).toBe('commit f40 1920x1080');
    rig.stop();
  });
});

describe('stopping the pump', () => {
  it('stops between captures: nothing starts any more', async () => {
    const rig = pumpRig();
    await rig.clock.advance(500);
    const count = rig.starts.length;
    rig.stop();
    rig.stop();
    await rig.clock.advance(1000);
    expect(rig.starts.length).toBe(count);
    expect(rig.clock.timeouts()).toEqual([]);
  });

  it('stops during a capture: the frame is closed undrawn and nothing further starts', async () => {
    const rig = pumpRig({ captureMs: 100 });
    await rig.clock.advance(150); // first capture started at 125 ms, still running
    expect(rig.starts).toHaveLength(1);
    rig.stop();
    await rig.clock.advance(1000);
    expect(rig.starts).toHaveLength(1);
    expect(rig.canvasLog).toEqual([]);
    expect(rig.images.map((i) => i.closes)).toEqual([1]);
  });
});
