// Pulls live frames from the host at most LIVE_FRAME_RATE times a second, paced
// by the engine's animation frames, with one capture in flight at a time.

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

export interface FramePumpPorts {
  captureFrame(): Promise<Uint8Array>;
  frames: AnimationFrames;
  logger: Logger;
}

export interface PumpCanvas {
  commit(image: LiveImage, width: number, height: number): void;
  paintMessage(text: string): void;
}

export interface PumpDecoder {
  decode(bytes: Uint8Array): Promise<LiveImage>;
}

/** Starts the pump; the returned function stops it for good. */
export function startFramePump(canvas: PumpCanvas, decoder: PumpDecoder, ports: FramePumpPorts): () => void {
  let stopped = false;
  let pending: number | null = null;
  let last = 0;
  let failures = 0;

  const schedule = () => {
    pending = ports.frames.request(onFrame);
  };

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

  function onFrame(time: number): void {
    pending = null;
    if (stopped) return;
    if (time - last < LIVE_FRAME_INTERVAL_MS) {
      schedule();
      return;
    }
    last = time;
    void captureOne().then(() => {
      // A capture that ends after stop asks for no further frame.
      if (!stopped) schedule();
    });
  }

  schedule();
  return () => {
    stopped = true;
    if (pending !== null) ports.frames.cancel(pending);
    pending = null;
  };
}
