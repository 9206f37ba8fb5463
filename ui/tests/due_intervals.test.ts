import { describe, expect, it } from 'vitest';
import { CATCH_UP_LIMIT_MS, everyPeriod, LOG_PERIODS_SKIPPED } from '../agent/due_intervals';
import { FakeClock } from './support/fake_clock';
import { RecordingLogger } from './support/recording_logger';

// A whole minute of the epoch, so that minute-aligned wake-ups fall on the periods' ends.
const T0 = 1_699_999_980_000;

/**
 * A 10 s period on a fake clock; each run takes `runMs` of virtual time and records when it
 * began. The timers run on the fake clock; `wallOffset` moves only the time the code reads.
 */
function periodRig(options: { periodMs?: number; runMs?: number; alignment?: number } = {}) {
  const clock = new FakeClock(T0);
  clock.wakeUpAlignmentMs = options.alignment ?? 0;
  let wallOffset = 0;
  const wall = {
    now: () => clock.now() + wallOffset,
    setTimeout: clock.setTimeout.bind(clock),
    clearTimeout: clock.clearTimeout.bind(clock),
    setInterval: clock.setInterval.bind(clock),
    clearInterval: clock.clearInterval.bind(clock),
  };
  const logger = new RecordingLogger();
  const runs: Array<{ dueAt: number; at: number }> = [];
  let running = 0;
  let maxRunning = 0;
  const stop = everyPeriod(wall, logger, options.periodMs ?? 10_000, async (dueAt) => {
    runs.push({ dueAt: dueAt - T0, at: clock.now() - T0 });
    running++;
    maxRunning = Math.max(maxRunning, running);
    if (options.runMs) await new Promise<void>((resolve) => clock.setTimeout(resolve, options.runMs as number));
    running--;
  });
  const setWallOffset = (ms: number) => {
    wallOffset = ms;
  };
  return { clock, logger, runs, stop, setWallOffset, maxRunning: () => maxRunning };
}

const tenSecondMarks = (from: number, to: number) => Array.from({ length: (to - from) / 10_000 + 1 }, (_, i) => from + i * 10_000);

describe('everyPeriod', () => {
  // The engine's wake-ups for a page in a minimised or covered window: aligned to the second,
  // then (after five minutes) to the minute.
  it.each([0, 1000, 60_000])('wake-ups aligned to %i ms: one run per 10 s period, none merged, none early', async (alignment) => {
    const rig = periodRig({ alignment });
    await rig.clock.advance(600_000);
    expect(rig.runs.map((r) => r.dueAt)).toEqual(tenSecondMarks(10_000, 600_000));
    for (const run of rig.runs) {
      expect(run.at).toBeGreaterThanOrEqual(run.dueAt);
      expect(run.at - run.dueAt).toBeLessThan(Math.max(alignment, 1));
    }
    expect(rig.logger.lines).toEqual([]);
    rig.stop();
  });

  it('the runs a late wake-up owes go one after another, oldest first', async () => {
    // Each run takes 3 s of its own timers (as a network exchange would); the wake-up is 45 s late.
    const rig = periodRig({ runMs: 3000 });
    rig.clock.jump(55_000);
    await rig.clock.advance(4_999);
    expect(rig.runs).toEqual([
      { dueAt: 10_000, at: 55_000 },
      { dueAt: 20_000, at: 58_000 },
    ]);
    expect(rig.maxRunning()).toBe(1);
    await rig.clock.advance(10_000);
    expect(rig.runs.map((r) => r.dueAt).sort((a, b) => a - b)).toEqual(tenSecondMarks(10_000, 60_000));
    rig.stop();
  });

  it.each([
    // A suspended machine: only the periods of the last two minutes are made up, the rest logged.
    { name: 'the machine slept an hour', jumpMs: 3_600_000, runs: CATCH_UP_LIMIT_MS / 10_000, skipped: 360 - CATCH_UP_LIMIT_MS / 10_000 },
    { name: 'a wake-up came 90 s late', jumpMs: 90_000, runs: 9, skipped: 0 },
  ])('$name', async ({ jumpMs, runs, skipped }) => {
    const rig = periodRig();
    await rig.clock.advance(5000);
    rig.clock.jump(jumpMs);
    await rig.clock.advance(0);
    expect(rig.runs).toHaveLength(runs);
    // The latest period is always among them, and the schedule keeps its phase.
    const dues = rig.runs.map((r) => r.dueAt);
    expect(dues.at(-1)).toBe(Math.floor((5000 + jumpMs) / 10_000) * 10_000);
    expect(new Set(dues.map((d) => d % 10_000))).toEqual(new Set([0]));
    expect(rig.logger.lines).toEqual(skipped ? [{ level: 'warn', text: LOG_PERIODS_SKIPPED, detail: skipped }] : []);
    await rig.clock.advance(10_000);
    expect(rig.runs).toHaveLength(runs + 1);
    rig.stop();
  });

  it('a clock set back an hour starts the periods again from then', async () => {
    const rig = periodRig();
    await rig.clock.advance(15_000);
    rig.setWallOffset(-3_600_000);
    await rig.clock.advance(20_000);
    // The wake-up aimed at 20 s finds the next period an hour away: the periods restart then.
    expect(rig.runs).toEqual([
      { dueAt: 10_000, at: 10_000 },
      { dueAt: 30_000 - 3_600_000, at: 30_000 },
    ]);
    rig.stop();
  });

  it('stops for good', async () => {
    const rig = periodRig();
    await rig.clock.advance(25_000);
    rig.stop();
    rig.stop();
    await rig.clock.advance(60_000);
    expect(rig.runs).toHaveLength(2);
    expect(rig.clock.timeouts()).toEqual([]);
  });
});
