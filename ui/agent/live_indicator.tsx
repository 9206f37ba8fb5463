// The live view's place under the clock button: the streaming pill while a view
// runs, otherwise the live view's status line.

import type { WindowModel } from './window_model';
import { LIVE_INDICATOR_TEXT, LIVE_STOP_LABEL } from './window_texts';

export function LiveStatusLine({ model }: { model: WindowModel }) {
  const { live } = model;
  if (!live) return null;
  if (live.isStreaming.value) {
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
  const message = live.liveMessage.value;
  return message ? <p class="sync-message">{message}</p> : null;
}
