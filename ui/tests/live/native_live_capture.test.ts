import { describe, expect, it } from 'vitest';
import { CANVAS_PREPARING, ERROR_NO_2D_CONTEXT, LOG_WARM_UP_SKIPPED } from '../../live/live_texts';
import { startNativeLiveCapture } from '../../live/native_live_capture';
import { FakeClock } from '../support/fake_clock';
import { RecordingLogger } from '../support/recording_logger';
import { canvasMaker, FakeTrack } from './support/fake_canvas';
import { canvasOnlyEngine } from '../../live/frame_writer';

const PNG_START = [137, 80, 78, 71];

function rig(captureFrame: () => Promise<Uint8Array>) {
  const clock = new FakeClock(0);
  const logger = new RecordingLogger();
  const { factory, made } = canvasMaker();
  const decoded: number[] = [];
  const decoderEngine = {
    createImageBitmap: async (blob: Blob) => {
      decoded.push(blob.size);
      return { width: 1920, height: 1080, close() {} };
    },
  };
  const start = () => startNativeLiveCapture({ captureFrame, newCanvas: factory, trackEngine: canvasOnlyEngine, timers: clock, now: () => clock.now(), decoderEngine, logger });
  return { clock, logger, made, decoded, start };
}

describe('startNativeLiveCapture', () => {
  it('paints the preparing message, draws the warm-up frame, then pumps', async () => {
    let calls = 0;
    const r = rig(async () => {
      calls++;
      return Uint8Array.from([...PNG_START, calls]);
    });
    const capture = await r.start();
    const [front] = r.made;
    expect(front?.ops.slice(0, 3)).toEqual([
      'fillRect #0f172a 0,0,1280,720',
      `fillText #94a3b8 20px system-ui, sans-serif 32,56 ${CANVAS_PREPARING}`,
      'drawImage back 0,0',
    ]);
    expect(calls).toBe(1);
    expect(capture.stream).toBe(front?.stream);
    const track = capture.stream.getVideoTracks()[0] as FakeTrack;
    expect(track.frames).toBe(2);
    await r.clock.advance(1000);
    // The warm-up, then one capture every 125 ms.
    expect(calls).toBe(9);
    expect(track.frames).toBe(10);
    capture.stop();
  });

  it('a failed warm-up is logged and the pump starts anyway', async () => {
    let calls = 0;
    const r = rig(() => (++calls === 1 ? Promise.reject('Failed to capture frame: timeout') : Promise.resolve(Uint8Array.from(PNG_START))));
    const capture = await r.start();
    expect(r.logger.lines).toEqual([{ level: 'warn', text: LOG_WARM_UP_SKIPPED, detail: 'Failed to capture frame: timeout' }]);
    await r.clock.advance(300);
    expect(calls).toBeGreaterThan(1);
    expect(r.decoded.length).toBe(calls - 1);
    capture.stop();
  });

  it('stop ends the pump and the tracks; a second stop is harmless', async () => {
    let calls = 0;
    const r = rig(async () => {
      calls++;
      return new Uint8Array(0);
    });
    const capture = await r.start();
    capture.stop();
    capture.stop();
    await r.clock.advance(1000);
    expect(calls).toBe(1);
    expect(r.clock.timeouts()).toEqual([]);
    expect(capture.stream.getTracks().map((t) => t.readyState)).toEqual(['ended']);
  });

  it('pause stops fetching and frees the composing canvas while the track stays live; resume fetches again', async () => {
    let calls = 0;
    const r = rig(async () => {
      calls++;
      return Uint8Array.from([...PNG_START, calls]);
    });
    const capture = await r.start();
    await r.clock.advance(500);
    const before = calls;
    capture.pause();
    capture.pause();
    await r.clock.advance(5000);
    expect(calls).toBe(before);
    expect(r.clock.timeouts()).toEqual([]);
    const track = capture.stream.getVideoTracks()[0] as FakeTrack;
    expect([track.readyState, track.stops]).toEqual(['live', 0]);
    expect([r.made[1]?.width, r.made[1]?.height]).toEqual([0, 0]);

    capture.resume();
    capture.resume();
    await r.clock.advance(1000);
    // One pump only, however often resume is called: at most eight frames a second (seven
    // when the 125 ms gap ends between two animation frames), never two pumps' worth.
    const resumed = calls - before;
    expect(resumed).toBeGreaterThanOrEqual(7);
    expect(resumed).toBeLessThanOrEqual(8);
    capture.stop();
    capture.resume();
    await r.clock.advance(1000);
    expect(calls - before).toBe(resumed);
    expect(track.readyState).toBe('ended');
  });

  it('fails without a 2D context', async () => {
    const { factory } = canvasMaker({ withContext: false });
    await expect(startNativeLiveCapture({ captureFrame: async () => new Uint8Array(0), newCanvas: factory, trackEngine: canvasOnlyEngine })).rejects.toThrow(ERROR_NO_2D_CONTEXT);
  });
});
