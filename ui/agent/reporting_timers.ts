// The agent's timers, as effects of its state: each "whenever X changes, restart Y"
// rule is one effect. Turning a period into a running timer happens only in the
// Repeat function, so another way of scheduling a job plugs in there.

import { effect, untracked } from '@preact/signals-core';
import type { AgentState } from './agent_state';
import type { Clock } from './clock';
import { UPDATE_CHECK_INTERVAL_MS } from './update_flow';

export const ELAPSED_TICK_MS = 1000;
export const ACTIVITY_SYNC_INTERVAL_MS = 10_000;
export const SCREENSHOT_INTERVAL_MS = 300_000;
export const ANALYTICS_INTERVAL_MS = 30_000;

/** Runs `job` every `periodMs`, first one period from now; returns its cancel. */
export type Repeat = (periodMs: number, job: () => void) => () => void;

export function everyPeriod(clock: Clock): Repeat {
  return (periodMs, job) => {
    const handle = clock.setInterval(job, periodMs);
    return () => clock.clearInterval(handle);
  };
}

export interface ReportingTimerPorts {
  state: AgentState;
  clock: Clock;
  /** Schedules every timer; defaults to plain intervals of `clock`. */
  repeat?: Repeat;
  syncActivity: () => Promise<void>;
  captureAndUploadScreenshot: () => Promise<void>;
  refreshAnalytics: () => Promise<void>;
  checkForUpdate: () => Promise<void>;
}

/** Starts the timers; the returned function cancels them all. */
export function startReportingTimers(ports: ReportingTimerPorts): () => void {
  const { state, clock } = ports;
  const repeat = ports.repeat ?? everyPeriod(clock);

  const disposers = [
    // Clocked-in timers: created together, first firing one period later, and all
    // recreated whenever the session, its start or its id changes.
    effect(() => {
      const clockedIn = state.isClockedIn.value;
      const start = state.clockInTime.value;
      state.sessionId.value;
      if (!clockedIn || start === null) return;
      const stops = [
        repeat(ELAPSED_TICK_MS, () => {
          state.elapsedSeconds.value = Math.max(0, Math.floor((clock.now() - start) / 1000));
        }),
        repeat(ACTIVITY_SYNC_INTERVAL_MS, () => void ports.syncActivity()),
        repeat(SCREENSHOT_INTERVAL_MS, () => void ports.captureAndUploadScreenshot()),
      ];
      return () => stops.forEach((stop) => stop());
    }),

    // Analytics: at once and every 30 s while signed in; recreated when the user or token changes.
    effect(() => {
      const signedIn = state.isAuthenticated.value;
      const token = state.authToken.value;
      state.userId.value;
      if (!signedIn || !token) return;
      untracked(() => void ports.refreshAnalytics());
      return repeat(ANALYTICS_INTERVAL_MS, () => void ports.refreshAnalytics());
    }),

    // Update checks: at once and every 6 h while signed in and clocked out.
    effect(() => {
      if (!state.isAuthenticated.value || state.isClockedIn.value) return;
      untracked(() => void ports.checkForUpdate());
      return repeat(UPDATE_CHECK_INTERVAL_MS, () => void ports.checkForUpdate());
    }),
  ];
  return () => disposers.splice(0).forEach((dispose) => dispose());
}
