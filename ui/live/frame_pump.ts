// Pulls live frames from the host at most LIVE_FRAME_RATE times a second, with one
// capture in flight at a time. Animation frames pace it while the engine delivers
// them; a hidden page, or frames that stop for longer than a pump interval (a
// minimised, covered or unfocused window), hands the pacing to a timer, so the
// viewer keeps getting pictures.

import type { Clock } from '../agent/clock';
import { systemClock } from '../agent/clock';
import type { Logger } from '../agent/logger';
import { imageSize, type LiveImage } from './frame_decoder';
import { LIVE_ERROR_LIMIT, LIVE_FRAME_INTERVAL_MS } from './live_constants';
import { CANVAS_UNAVAILABLE, LOG_FRAME_CAPTURE_ERROR } from './live_texts';

export interface AnimationFrames {
  request(callback: (time: number) => void): number;
  cancel(handle: number): void;
}

export const pageAnimationFrames: AnimationFrames = {
  request: (callback) => globalThis.requestAnimationFrame(callback),
  cancel: (handle) => globalThis.cancelAnimationFrame(handle),
};

export type PumpTimers = Pick<Clock, 'setTimeout' | 'clearTimeout'>;

export interface FramePumpPorts {
  captureFrame(): Promise<Uint8Array>;
  frames: AnimationFrames;
  logger: Logger;
  /** The fallback timer; the page's own by default. */
  timers?: PumpTimers;
  /** Monotonic milliseconds for the spacing of capture starts; the page's performance clock by default. */
  now?: () => number;
  /** True while the page is hidden (no animation frames are to be expected). */
  isHidden?: () => boolean;
}

export interface PumpCanvas {
  commit(image: LiveImage, width: number, height: number): void;
  paintMessage(text: string): void;
}

export interface PumpDecoder {
  decode(bytes: Uint8Array): Promise<LiveImage>;
}

const pageNow = () => globalThis.performance.now();
const pageHidden = () => globalThis.document?.visibilityState === 'hidden';

/** Starts the pump; the returned function stops it for good. */
export function startFramePump(canvas: PumpCanvas, decoder: PumpDecoder, ports: FramePumpPorts): () => void {
  const timers = ports.timers ?? systemClock;
  const now = ports.now ?? pageNow;
  const isHidden = ports.isHidden ?? pageHidden;
  let stopped = false;
  let busy = false;
  let pendingFrame: number | null = null;
  let pendingTimer: ReturnType<PumpTimers['setTimeout']> | null = null;
  // The caller's warm-up capture has just run: the first start keeps its distance too.
  let last = now(); // start of the last capture
  let waitingSince = last; // when the pump began waiting for an animation frame
  let framesStalled = false; // the last wait for a frame outlasted a pump interval
  let failures = 0;

  // When the fallback timer may start the next capture: one interval after the last start
  // once frames are known not to come, else only after frames have failed to come for an
  // interval, so that while they arrive they alone pace the pump.
  const timerDue = () =>
    framesStalled || isHidden() ? last + LIVE_FRAME_INTERVAL_MS : Math.max(last, waitingSince) + LIVE_FRAME_INTERVAL_MS;

  function armTimer(): void {
    if (pendingTimer !== null) timers.clearTimeout(pendingTimer);
    pendingTimer = timers.setTimeout(onTimer, Math.max(0, timerDue() - now()));
  }

  function waitForNext(): void {
    waitingSince = now();
    if (pendingFrame === null) pendingFrame = ports.frames.request(onFrame);
    armTimer();
  }

  async function captureOne(): Promise<void> {
    try {
      const bytes = await ports.captureFrame();
      if (bytes.length === 0) return;
      const image = await decoder.decode(bytes);
      if (stopped) {
        image.close?.();
        return;
      }
      const { width, height } = imageSize(image);
      canvas.commit(image, width, height);
      failures = 0;
    } catch (error) {
      if (stopped) return;
      failures += 1;
      try {
        if (failures >= LIVE_ERROR_LIMIT) canvas.paintMessage(CANVAS_UNAVAILABLE);
      } catch {
        // The canvas itself is failing; the count and the log below still tell.
      }
      if (failures === 1 || failures === LIVE_ERROR_LIMIT) ports.logger.warn(LOG_FRAME_CAPTURE_ERROR, error);
    }
  }

  function startCapture(): void {
    last = now();
    busy = true;
    if (pendingTimer !== null) timers.clearTimeout(pendingTimer);
    pendingTimer = null;
    void captureOne().then(() => {
      busy = false;
      // A capture that ends after stop asks for nothing further.
      if (!stopped) waitForNext();
    });
  }

  function onFrame(): void {
    pendingFrame = null;
    if (stopped || busy) return;
    framesStalled = false;
    waitingSince = now();
    if (waitingSince - last < LIVE_FRAME_INTERVAL_MS) {
      pendingFrame = ports.frames.request(onFrame);
      return;
    }
    startCapture();
  }

  function onTimer(): void {
    pendingTimer = null;
    if (stopped || busy) return;
    if (now() < timerDue()) {
      // Frames came in the meantime: look again one interval after the latest.
      armTimer();
      return;
    }
    framesStalled = true;
    startCapture();
  }

  waitForNext();
  return () => {
    stopped = true;
    if (pendingFrame !== null) ports.frames.cancel(pendingFrame);
    if (pendingTimer !== null) timers.clearTimeout(pendingTimer);
    pendingFrame = null;
    pendingTimer = null;
  };
}
