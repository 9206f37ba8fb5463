// The live view's place under the clock button: the streaming pill while a view
// runs, otherwise the live view's status line.

import type { WindowModel } from './window_model';
import { LIVE_INDICATOR_TEXT, LIVE_STOP_LABEL } from './window_texts';

/** The streaming pill, or nothing while no view runs. */
export function LiveIndicator({ model }: { model: WindowModel }) {
  const { live } = model;
  if (!live?.isStreaming.value) return null;
  return (
    <div class="live-stream-indicator" role="status">
      <span class="live-dot" aria-hidden="true" />
      <span class="live-text">{LIVE_INDICATOR_TEXT}</span>
      <button type="button" class="live-stop-btn" onClick={model.stopLive}>
        {LIVE_STOP_LABEL}
      </button>
    </div>
  );
}

/** The live view's status text, shown only while no view runs. */
export function liveStatusText(model: WindowModel): string | null {
  const { live } = model;
  if (!live || live.isStreaming.value) return null;
  return live.liveMessage.value || null;
}
