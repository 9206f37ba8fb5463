// The timer panel: date, running timer, start time, clock button and status lines.

import { useComputed } from '@preact/signals';
import { formatDuration } from './duration_format';
import { LiveStatusLine } from './live_indicator';
import type { WindowModel } from './window_model';
import { formatStartLabel } from './window_format';
import { CLOCK_IN_LABEL, CLOCK_OUT_LABEL, STARTED_AT_PREFIX } from './window_texts';

export function TimerPanel({ model }: { model: WindowModel }) {
  const { controller } = model;
  const { state } = controller;
  const clockedIn = state.isClockedIn.value;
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
        type="button"
        class={`clock-btn ${clockedIn ? 'clock-out' : 'clock-in'}`}
        disabled={state.isClockActionBusy.value}
        onClick={() => void controller.toggleClock()}
      >
        {clockedIn ? CLOCK_OUT_LABEL : CLOCK_IN_LABEL}
      </button>
      {state.syncMessage.value && <p class="sync-message">{state.syncMessage.value}</p>}
      <LiveStatusLine model={model} />
    </section>
  );
}
