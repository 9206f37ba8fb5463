// The live capture: host frames pumped into a canvas whose captured stream is
// what the peer connection sends.

import { consoleLogger, type Logger } from '../agent/logger';
import { hostInvoke, NativeBridge } from '../agent/native_bridge';
import { type DecoderEngine, imageSize, LiveFrameDecoder } from './frame_decoder';
import { type AnimationFrames, pageAnimationFrames, type PumpTimers, startFramePump } from './frame_pump';
import { type CanvasFactory, type CanvasStream, LiveCanvas, pageCanvasFactory } from './live_canvas';
import { CANVAS_PREPARING, LOG_WARM_UP_SKIPPED } from './live_texts';

export interface LiveCapture {
  stream: CanvasStream;
  /** Ends the pump, releases the decoder and stops the stream's tracks; final and repeatable. */
  stop(): void;
}

export interface NativeLiveCapturePorts {
  captureFrame?: () => Promise<Uint8Array>;
  newCanvas?: CanvasFactory;
  frames?: AnimationFrames;
  /** The pump's fallback timer and its clock (the page's by default). */
  timers?: PumpTimers;
  now?: () => number;
  decoderEngine?: DecoderEngine;
  logger?: Logger;
}

export async function startNativeLiveCapture(ports: NativeLiveCapturePorts = {}): Promise<LiveCapture> {
  const logger = ports.logger ?? consoleLogger;
  const captureFrame = ports.captureFrame ?? (() => new NativeBridge(hostInvoke()).captureLiveFrame());
  const canvas = new LiveCanvas(ports.newCanvas ?? pageCanvasFactory);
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

  const stopPump = startFramePump(canvas, decoder, {
    captureFrame,
    frames: ports.frames ?? pageAnimationFrames,
    logger,
    timers: ports.timers,
    now: ports.now,
  });
  return {
    stream: canvas.getStream(),
    stop() {
      stopPump();
      decoder.close();
      canvas.destroy();
    },
  };
}
