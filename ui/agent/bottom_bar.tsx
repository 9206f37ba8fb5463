// The bottom bar: sync button, last sync time, the hidden diagnostic lines and
// Open Dashboard.

import { lastSentLine, locationLine } from './diagnostic_lines';
import type { WindowModel } from './window_model';
import { LAST_SYNC_CAPTION, SYNC_BUTTON_LABEL } from './window_texts';

export function BottomBar({ model }: { model: WindowModel }) {
  const { controller } = model;
  const { state } = controller;
  const location = state.location.value;
  return (
    <footer class="bottom-bar">
      <div class="sync-area">
        <button type="button" class="sync-btn" aria-label={SYNC_BUTTON_LABEL} title={SYNC_BUTTON_LABEL} onClick={() => void controller.syncActivity()}>
          ↻
        </button>
        <div class="last-sync">
          <div class="last-sync-caption">{LAST_SYNC_CAPTION}</div>
          <div class="last-sync-value">{state.lastSyncLabel.value}</div>
          <div class="debug-telemetry">
            {lastSentLine(state.lastSentMouseMoves.value, state.lastSentKeyPresses.value, state.counterSource.value)}
          </div>
          {location && <div class="debug-telemetry">{locationLine(location)}</div>}
        </div>
      </div>
      <button type="button" class="dashboard-btn" onClick={() => void model.openDashboard()}>
        Open Dashboard
      </button>
    </footer>
  );
}
