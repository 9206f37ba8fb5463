// Periodic work measured against the clock rather than counted in timer firings.
// A page whose window is minimised or covered may have its timers woken late (once
// a second, or once a minute after a while); counting firings would then merge
// several periods into one. Here each wake-up runs the work once per period that
// has ended since the last run, and then aims the next wake-up at the next period's
// end, so late wake-ups neither drop nor merge periods and the phase never drifts.

import type { Clock, TimerHandle } from './clock';
import type { Logger } from './logger';
import { intervalSchedule, type Schedule, type TimerName } from './reporting_timers';

/**
 * The latest a wake-up may come and still make up for every period it missed. The engine
 * wakes a throttled page at least once a minute; anything later is a suspended machine or
 * a clock set forward, whose periods are skipped (and logged) rather than sent in a burst.
 */
export const CATCH_UP_LIMIT_MS = 120_000;
export const LOG_PERIODS_SKIPPED = 'Timer woke late; periods skipped:';

/**
 * Runs `onDue(dueAt)` at the end of every period of `periodMs`, the first ending one period
 * from now; `dueAt` is that end. The runs a late wake-up owes go one after another, oldest
 * first. Returns the stop function.
 */
export function everyPeriod(
  clock: Clock,
  logger: Logger,
  periodMs: number,
  onDue: (dueAt: number) => Promise<void> | void,
): () => void {
  let nextDue = clock.now() + periodMs;
  let handle: TimerHandle | null = null;
  let stopped = false;

  const schedule = () => {
    handle = clock.setTimeout(wake, Math.max(0, nextDue - clock.now()));
  };

  function wake(): void {
    handle = null;
    if (stopped) return;
    const now = clock.now();
    if (nextDue - now > periodMs) {
      // The clock was set back: the periods start again from now.
      nextDue = now + periodMs;
    } else if (now >= nextDue) {
      const ended = Math.floor((now - nextDue) / periodMs) + 1;
      const first = nextDue;
      nextDue = first + ended * periodMs;
      const oldestKept = Math.max(first, now - CATCH_UP_LIMIT_MS);
      const skipped = Math.min(ended - 1, Math.ceil((oldestKept - first) / periodMs));
      if (skipped > 0) logger.warn(LOG_PERIODS_SKIPPED, skipped);
      let runs: Promise<void> = Promise.resolve();
      for (let i = skipped; i < ended; i++) {
        const dueAt = first + i * periodMs;
        // Each run reports its own failures; one that throws does not hold up the rest.
        runs = runs.then(() => onDue(dueAt)).catch(() => undefined);
      }
    }
    schedule();
  }

  schedule();
  return () => {
    stopped = true;
    if (handle !== null) clock.clearTimeout(handle);
    handle = null;
  };
}

/** The timers whose every period is reported: timed against the clock. */
const REPORTED_PERIODS: ReadonlySet<TimerName> = new Set<TimerName>(['activity', 'screenshot']);

/** The agent's schedule: the reporting timers by `everyPeriod`, the others as plain intervals. */
export function dueIntervalSchedule(clock: Clock, logger: Logger): Schedule {
  const plain = intervalSchedule(clock);
  return (timer, periodMs, job) =>
    REPORTED_PERIODS.has(timer) ? everyPeriod(clock, logger, periodMs, job) : plain(timer, periodMs, job);
}
