import type { AnimationFrames } from '../../../live/frame_pump';
import type { FakeClock } from '../../support/fake_clock';

export const VSYNC_MS = 1000 / 60;

/** Animation frames at 60 Hz on a fake clock; the callback gets the frame's time since start. */
export class FakeAnimationFrames implements AnimationFrames {
  requested = 0;
  /** While true, requests are taken but no frame comes (a minimised, covered or hidden window). */
  withheld = false;
  private readonly held = new Map<number, (time: number) => void>();
  private readonly handles = new Map<number, unknown>();
  private next = 1;
  constructor(
    private readonly clock: FakeClock,
    private readonly start = clock.now(),
  ) {}

  request(callback: (time: number) => void): number {
    this.requested++;
    if (this.withheld) {
      const id = this.next++;
      this.held.set(id, callback);
      return id;
    }
    const elapsed = this.clock.now() - this.start;
    const frame = Math.floor(elapsed / VSYNC_MS + 1e-9) + 1;
    const due = frame * VSYNC_MS;
    const id = this.next++;
    const timer = this.clock.setTimeout(() => {
      this.handles.delete(id);
      callback(due);
    }, due - elapsed);
    this.handles.set(id, timer);
    return id;
  }

  /** Frames come again; requests held meanwhile get the next frame. */
  resume(): void {
    this.withheld = false;
    const held = [...this.held.values()];
    this.held.clear();
    for (const callback of held) this.request(callback);
  }

  cancel(handle: number): void {
    this.held.delete(handle);
    const timer = this.handles.get(handle);
    if (timer !== undefined) this.clock.clearTimeout(timer as number);
    this.handles.delete(handle);
  }

  get waiting(): number {
    return this.handles.size + this.held.size;
  }
}
