// The live capture: host frames pumped into the live canvas's video track (written to a generated
// track, or drawn into a canvas whose captured stream it is), which the peer connection sends.
// Between views the pump is paused while the track stays live, so the next view starts at once
// without a new warm-up. Where frames are written to a generated track, the host sends raw I420
// pictures that become video frames as they are, and answers "unchanged" (an empty frame here)
// while the screen shows the frame the page already has; elsewhere it sends PNG files.

import { consoleLogger, type Logger } from '../agent/logger';
import { hostInvoke, NativeBridge } from '../agent/native_bridge';
import { type DecoderEngine, imageSize, LiveFrameDecoder } from './frame_decoder';
import { type PumpTimers, startFramePump } from './frame_pump';
import { type CanvasFactory, type CanvasStream, LiveCanvas, pageCanvasFactory } from './live_canvas';
import { pageTrackEngine, type TrackEngine } from './frame_writer';
import { RawFrameDecoder, type RawVideoFrameConstructor } from './raw_frame';
import { CANVAS_PREPARING, LOG_RELEASE_FAILED, LOG_WARM_UP_SKIPPED } from './live_texts';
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
  /** The raw frame call (`since`: the serial of the page's last frame), used with a generated track. */
  captureRawFrame?: (since: number | null) => Promise<Uint8Array | 'unchanged'>;
  /** Tells the host to let go of what it keeps for raw frames (the pump has stopped). */
  releaseRawFrames?: () => Promise<void>;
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

function hostRawFrames(): (since: number | null) => Promise<Uint8Array | 'unchanged'> {
  const bridge = new NativeBridge(hostInvoke());
  return (since) => bridge.captureLiveRawFrame(LIVE_PICTURE_BOX, since);
}

function hostRawRelease(): () => Promise<void> {
  const bridge = new NativeBridge(hostInvoke());
  return () => bridge.releaseLiveRawFrames();
}

const NOTHING_NEW = new Uint8Array(0);

/** The capture call and its decoder: raw frames for a generated track, PNG files otherwise. */
function frameSource(canvas: LiveCanvas, ports: NativeLiveCapturePorts, logger: Logger) {
  const engine = ports.trackEngine ?? pageTrackEngine();
  if (canvas.writesFrames && engine.VideoFrame) {
    const decoder = new RawFrameDecoder(engine.VideoFrame as unknown as RawVideoFrameConstructor);
    const captureRaw = ports.captureRawFrame ?? hostRawFrames();
    const captureFrame = async () => {
      const answer = await captureRaw(decoder.since);
      return answer === 'unchanged' ? NOTHING_NEW : answer;
    };
    const releaseRaw = ports.releaseRawFrames ?? (ports.captureRawFrame ? null : hostRawRelease());
    const release = () => {
      releaseRaw?.().catch((error: unknown) => logger.warn(LOG_RELEASE_FAILED, error));
    };
    return { captureFrame, decoder, release };
  }
  return { captureFrame: ports.captureFrame ?? hostFrames(), decoder: new LiveFrameDecoder(ports.decoderEngine, logger), release: () => {} };
}

export async function startNativeLiveCapture(ports: NativeLiveCapturePorts = {}): Promise<LiveCapture> {
  const logger = ports.logger ?? consoleLogger;
  const canvas = new LiveCanvas(ports.newCanvas ?? pageCanvasFactory, ports.trackEngine);
  const { captureFrame, decoder, release } = frameSource(canvas, ports, logger);

  // The track has a picture at once, before the first frame arrives.
  canvas.paintMessage(CANVAS_PREPARING);
  try {
    const bytes = await captureFrame();
    const image = bytes.length > 0 ? await decoder.decode(bytes) : null;
    if (image) {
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
    // The host's kept picture and buffers go with the page's, once per stop of a running pump.
    if (stopPump) release();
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
