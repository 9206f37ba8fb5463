// Pulls live frames from the host at most LIVE_FRAME_RATE times a second, with one
// capture in flight at a time: a capture starts one pump interval after the previous
// start, or as soon as a slower one ends. A timer paces it, not the page's animation
// frames: those come at the display's rate, so a start on the first of them one interval
// on comes every 133 ms at 60 Hz (7.5 a second), and they stop altogether while the window
// is minimised, covered or unfocused.

import type { Clock } from '../agent/clock';
import { systemClock } from '../agent/clock';
import type { Logger } from '../agent/logger';
import { imageSize, type LiveImage } from './frame_decoder';
import { LIVE_ERROR_LIMIT, LIVE_FRAME_INTERVAL_MS } from './live_constants';
import { CANVAS_UNAVAILABLE, LOG_FRAME_CAPTURE_ERROR } from './live_texts';

export type PumpTimers = Pick<Clock, 'setTimeout' | 'clearTimeout'>;

export interface FramePumpPorts {
  captureFrame(): Promise<Uint8Array>;
  logger: Logger;
  /** The pacing timer; the page's own by default. */
  timers?: PumpTimers;
  /** Monotonic milliseconds for the spacing of capture starts; the page's performance clock by default. */
  now?: () => number;
}

export interface PumpCanvas {
  commit(image: LiveImage, width: number, height: number): void;
  paintMessage(text: string): void;
  /** Called when a capture brought nothing new (an empty answer). */
  refresh?(): void;
}

export interface PumpDecoder {
  /** The picture in `bytes`; null when they bring nothing new to show. */
  decode(bytes: Uint8Array): Promise<LiveImage | null>;
}

const pageNow = () => globalThis.performance.now();

/** Starts the pump; the returned function stops it for good. */
export function startFramePump(canvas: PumpCanvas, decoder: PumpDecoder, ports: FramePumpPorts): () => void {
  const timers = ports.timers ?? systemClock;
  const now = ports.now ?? pageNow;
  let stopped = false;
  let pendingTimer: ReturnType<PumpTimers['setTimeout']> | null = null;
  // The caller's warm-up capture has just run: the first start keeps its distance too.
  let last = now(); // start of the last capture
  let failures = 0;

  function waitForNext(): void {
    // Aimed at the interval's end from the last start, so the pace does not drift by the
    // time each capture takes.
    pendingTimer = timers.setTimeout(startCapture, Math.max(0, last + LIVE_FRAME_INTERVAL_MS - now()));
  }

  async function captureOne(): Promise<void> {
    try {
      const bytes = await ports.captureFrame();
      if (bytes.length === 0) {
        if (!stopped) canvas.refresh?.();
        return;
      }
      const image = await decoder.decode(bytes);
      if (stopped) {
        image?.close?.();
        return;
      }
      if (!image) {
        canvas.refresh?.();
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
    pendingTimer = null;
    if (stopped) return;
    last = now();
    void captureOne().then(() => {
      // A capture that ends after stop asks for nothing further.
      if (!stopped) waitForNext();
    });
  }

  waitForNext();
  return () => {
    stopped = true;
    if (pendingTimer !== null) timers.clearTimeout(pendingTimer);
    pendingTimer = null;
  };
}
