// The live capture: host frames pumped into the live canvas's video track (written to a generated
// track, or drawn into a canvas whose captured stream it is), which the peer connection sends.
// Between views the pump is paused while the track stays live, so the next view starts at once
// without a new warm-up.

import { consoleLogger, type Logger } from '../agent/logger';
import { hostInvoke, NativeBridge } from '../agent/native_bridge';
import { type DecoderEngine, imageSize, LiveFrameDecoder } from './frame_decoder';
import { type PumpTimers, startFramePump } from './frame_pump';
import { type CanvasFactory, type CanvasStream, LiveCanvas, pageCanvasFactory } from './live_canvas';
import type { TrackEngine } from './frame_writer';
import { CANVAS_PREPARING, LOG_WARM_UP_SKIPPED } from './live_texts';
import { LIVE_PICTURE_BOX } from './scaled_size';

export interface LiveCapture {
  stream: CanvasStream;
  /** Stops fetching frames and frees what a frame needs; the track stays live. Repeatable. */
  pause(): void;
  /** Fetches frames again after pause(); nothing after stop(). */
  resume(): void;
  /** Ends the pump, releases the decoder and stops the stream's tracks; final and repeatable. */
  stop(): void;
}

export interface NativeLiveCapturePorts {
  captureFrame?: () => Promise<Uint8Array>;
  newCanvas?: CanvasFactory;
  /** Whether and how frames are written to a generated track (the page's engine by default). */
  trackEngine?: TrackEngine;
  /** The pump's timer and its clock (the page's by default). */
  timers?: PumpTimers;
  now?: () => number;
  decoderEngine?: DecoderEngine;
  logger?: Logger;
}

/** Frames already scaled by the host to the streamed size, so the page decodes fewer pixels and draws 1:1. */
function hostFrames(): () => Promise<Uint8Array> {
  const bridge = new NativeBridge(hostInvoke());
  return () => bridge.captureLiveFrame(LIVE_PICTURE_BOX);
}

export async function startNativeLiveCapture(ports: NativeLiveCapturePorts = {}): Promise<LiveCapture> {
  const logger = ports.logger ?? consoleLogger;
  const captureFrame = ports.captureFrame ?? hostFrames();
  const canvas = new LiveCanvas(ports.newCanvas ?? pageCanvasFactory, ports.trackEngine);
  const decoder = new LiveFrameDecoder(ports.decoderEngine, logger);

  // The track has a picture at once, before the first frame arrives.
  canvas.paintMessage(CANVAS_PREPARING);
  try {
    const bytes = await captureFrame();
    if (bytes.length > 0) {
      const image = await decoder.decode(bytes);
      const { width, height } = imageSize(image);
      canvas.commit(image, width, height);
    }
  } catch (error) {
    logger.warn(LOG_WARM_UP_SKIPPED, error);
  }

  const startPump = () =>
    startFramePump(canvas, decoder, { captureFrame, logger, timers: ports.timers, now: ports.now });
  let stopPump: (() => void) | null = startPump();
  let stopped = false;
  const halt = () => {
    stopPump?.();
    stopPump = null;
    decoder.close();
  };
  return {
    stream: canvas.getStream(),
    pause() {
      halt();
      canvas.release();
    },
    resume() {
      if (stopped || stopPump) return;
      stopPump = startPump();
    },
    stop() {
      stopped = true;
      halt();
      canvas.destroy();
    },
  };
}
