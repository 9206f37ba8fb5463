// Holds the one live capture of the window: started on the first request, shared by requests
// that come while it starts, paused between views (its track stays live, so the next view
// starts without a warm-up) and stopped at clock-out, sign-out or when its track ends.

import type { Logger } from '../agent/logger';
import { ERROR_NO_VIDEO_TRACK, LOG_CAPTURE_UNAVAILABLE, STATUS_CAPTURE_STOPPED, STATUS_CAPTURE_UNAVAILABLE, STATUS_STARTING_CAPTURE } from './live_texts';
import type { LiveCapture } from './native_live_capture';

export interface CaptureHolderPorts {
  startCapture: () => Promise<LiveCapture>;
  logger: Logger;
  /** The status text to show (null: none). */
  setStatus(text: string | null): void;
  /** The held capture's track ended by itself; the capture is already stopped. */
  onEnded(capture: LiveCapture): void;
}

export interface CaptureHolder {
  /** The running capture (resumed), a new one, or null when none can start (status set). */
  ensure(): Promise<LiveCapture | null>;
  /** No view needs frames now: stop fetching them, keep the track. */
  pause(): void;
  stop(): void;
}

export function firstVideoTrackLive(handle: LiveCapture | null): boolean {
  return handle?.stream.getVideoTracks()[0]?.readyState === 'live';
}

export function createCaptureHolder(ports: CaptureHolderPorts): CaptureHolder {
  let capture: LiveCapture | null = null;
  /** A start in progress; concurrent requests share it, so no capture is left unheld. */
  let starting: Promise<LiveCapture | null> | null = null;
  /** Counts stops, so a start that ends after a stop is discarded. */
  let generation = 0;

  function stop(): void {
    generation++;
    const running = capture;
    capture = null;
    running?.stop();
  }

  async function startFresh(): Promise<LiveCapture | null> {
    ports.setStatus(STATUS_STARTING_CAPTURE);
    stop();
    const own = generation;
    let handle: LiveCapture | null = null;
    try {
      handle = await ports.startCapture();
      if (own !== generation) {
        // Clock-out or sign-out came while it started.
        handle.stop();
        return null;
      }
      const track = handle.stream.getVideoTracks()[0];
      if (!track) throw new Error(ERROR_NO_VIDEO_TRACK);
      track.contentHint = 'detail';
      const started = handle;
      track.onended = () => {
        if (capture !== started) return;
        stop();
        ports.setStatus(STATUS_CAPTURE_STOPPED);
        ports.onEnded(started);
      };
      capture = handle;
      ports.setStatus(null);
      return handle;
    } catch (error) {
      ports.logger.error(LOG_CAPTURE_UNAVAILABLE, error);
      handle?.stop();
      stop();
      ports.setStatus(STATUS_CAPTURE_UNAVAILABLE);
      return null;
    }
  }

  return {
    ensure() {
      if (capture && firstVideoTrackLive(capture)) {
        capture.resume();
        return Promise.resolve(capture);
      }
      if (!starting) {
        starting = startFresh().finally(() => {
          starting = null;
        });
      }
      return starting;
    },
    pause() {
      capture?.pause();
    },
    stop,
  };
}
