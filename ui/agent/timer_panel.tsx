// The timer panel: date, running timer, start time, clock button and status lines.
// The clock button takes focus when the main screen appears and again when a
// clock action ends, since it was disabled (and so lost focus) meanwhile.

import { useComputed } from '@preact/signals';
import { useRef } from 'preact/hooks';
import { formatDuration } from './duration_format';
import { useAfterChange, useFocusOnMount } from './focus_hooks';
import { isFocusLost } from './focus_moves';
import { LiveIndicator, liveStatusText } from './live_indicator';
import type { WindowModel } from './window_model';
import { formatStartLabel } from './window_format';
import { CLOCK_IN_LABEL, CLOCK_OUT_LABEL, STARTED_AT_PREFIX } from './window_texts';

export function TimerPanel({ model }: { model: WindowModel }) {
  const { controller } = model;
  const { state } = controller;
  const clockedIn = state.isClockedIn.value;
  const busy = state.isClockActionBusy.value;
  const syncMessage = state.syncMessage.value;
  const liveMessage = liveStatusText(model);
  const clockButton = useRef<HTMLButtonElement>(null);
  useFocusOnMount(clockButton);
  useAfterChange(busy, () => {
    const button = clockButton.current;
    if (!busy && button && (isFocusLost(button.ownerDocument) || button.ownerDocument.activeElement === button)) {
      // A button disabled while focused keeps a focus that keys no longer reach.
      button.blur();
      button.focus();
    }
  });
  // Bound to its text node: the once-a-second tick updates that text alone, not the panel.
  const elapsed = useComputed(() => formatDuration(state.elapsedSeconds.value));
  return (
    <section class="timer-panel">
      <div class="date-label">{model.dateLabel}</div>
      <div class="timer">{elapsed}</div>
      <div class="start-label">
        {STARTED_AT_PREFIX} {formatStartLabel(state.clockInTime.value, model.locale)}
      </div>
      <button
        ref={clockButton}
        type="button"
        class={`clock-btn ${clockedIn ? 'clock-out' : 'clock-in'}`}
        disabled={busy}
        onClick={() => void controller.toggleClock()}
      >
        {clockedIn ? CLOCK_OUT_LABEL : CLOCK_IN_LABEL}
      </button>
      {/* Kept in the page while empty: text added to a live region is announced. */}
      <div class="status-lines" role="status">
        {syncMessage && <p class="sync-message">{syncMessage}</p>}
        {liveMessage && <p class="sync-message">{liveMessage}</p>}
      </div>
      <LiveIndicator model={model} />
    </section>
  );
}
