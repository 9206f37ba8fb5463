import type { Clock, TimerHandle } from '../../agent/clock';

interface Timer {
  at: number;
  fn: () => void;
  every?: number;
}

/** Lets queued promise work (fake bridge, fake fetch, body parsing) run to completion. */
export async function flushAsync(rounds = 20): Promise<void> {
  for (let i = 0; i < rounds; i++) await new Promise<void>((resolve) => setImmediate(resolve));
}

/** A clock whose time moves only when a test advances it; timers fire in due order. */
export class FakeClock implements Clock {
  private nowMs: number;
  private nextId = 1;
  private readonly timers = new Map<number, Timer>();
  /**
   * When set, timers fire only on multiples of this many ms, as an engine wakes a page in a
   * minimised or covered window (1000 at first, 60000 after five minutes).
   */
  wakeUpAlignmentMs = 0;

  constructor(start: number | Date) {
    this.nowMs = typeof start === 'number' ? start : start.getTime();
  }

  now(): number {
    return this.nowMs;
  }

  private aligned(at: number): number {
    const step = this.wakeUpAlignmentMs;
    return step > 0 ? Math.ceil(at / step) * step : at;
  }

  setTimeout(fn: () => void, ms: number): TimerHandle {
    const id = this.nextId++;
    this.timers.set(id, { at: this.aligned(this.nowMs + Math.max(0, ms)), fn });
    return id;
  }

  setInterval(fn: () => void, ms: number): TimerHandle {
    const id = this.nextId++;
    this.timers.set(id, { at: this.aligned(this.nowMs + ms), fn, every: ms });
    return id;
  }

  clearTimeout(handle: TimerHandle): void {
    this.timers.delete(handle as number);
  }

  clearInterval(handle: TimerHandle): void {
    this.timers.delete(handle as number);
  }

  /** Periods of the intervals currently scheduled, sorted. */
  intervals(): number[] {
    return [...this.timers.values()].filter((t) => t.every !== undefined).map((t) => t.every as number).sort((a, b) => a - b);
  }

  /** Time left until each pending one-shot timer, sorted. */
  timeouts(): number[] {
    return [...this.timers.values()].filter((t) => t.every === undefined).map((t) => t.at - this.nowMs).sort((a, b) => a - b);
  }

  /** Moves time forward without firing anything, as a suspended machine would see it. */
  jump(ms: number): void {
    this.nowMs += ms;
  }

  /** Moves time forward by `ms`, firing every timer that falls due, each followed by its async work. */
  async advance(ms: number): Promise<void> {
    const end = this.nowMs + ms;
    for (;;) {
      let dueId: number | undefined;
      let due: Timer | undefined;
      for (const [id, timer] of this.timers) {
        if (timer.at <= end && (due === undefined || timer.at < due.at)) {
          dueId = id;
          due = timer;
        }
      }
      if (due === undefined || dueId === undefined) break;
      this.nowMs = Math.max(this.nowMs, due.at);
      if (due.every !== undefined) {
        due.at += due.every;
        // A late interval fires once and goes on from now, as engine timers do after a sleep.
        if (due.at <= this.nowMs) due.at = this.nowMs + due.every;
        due.at = this.aligned(due.at);
      } else {
        this.timers.delete(dueId);
      }
      due.fn();
      await flushAsync();
    }
    this.nowMs = end;
    await flushAsync();
  }
}
