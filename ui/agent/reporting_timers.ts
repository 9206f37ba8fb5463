// The agent's timers, as effects of its state: each "whenever X changes, restart Y"
// rule is one effect. Turning a period into a running timer happens only in the
// Schedule function, so another way of scheduling a timer plugs in there.

import { effect, untracked } from '@preact/signals-core';
import type { AgentState } from './agent_state';
import type { Clock } from './clock';
import { UPDATE_CHECK_INTERVAL_MS } from './update_flow';

export const ELAPSED_TICK_MS = 1000;
export const ACTIVITY_SYNC_INTERVAL_MS = 10_000;
export const SCREENSHOT_INTERVAL_MS = 300_000;
export const ANALYTICS_INTERVAL_MS = 30_000;

export type TimerName = 'elapsed' | 'activity' | 'screenshot' | 'analytics' | 'update';

/** Runs `job` every `periodMs`, first one period from now; returns its cancel. */
export type Schedule = (timer: TimerName, periodMs: number, job: () => void) => () => void;

/** Plain intervals of `clock`, for every timer. */
export function intervalSchedule(clock: Clock): Schedule {
  return (_timer, periodMs, job) => {
    const handle = clock.setInterval(job, periodMs);
    return () => clock.clearInterval(handle);
  };
}

export interface ReportingTimerPorts {
  state: AgentState;
  clock: Clock;
  /** Schedules every timer; plain intervals of `clock` when not given. */
  schedule?: Schedule;
  syncActivity: () => Promise<void>;
  captureAndUploadScreenshot: () => Promise<void>;
  refreshAnalytics: () => Promise<void>;
  checkForUpdate: () => Promise<void>;
}

/** Starts the timers; the returned function cancels them all. */
export function startReportingTimers(ports: ReportingTimerPorts): () => void {
  const { state, clock } = ports;
  const schedule = ports.schedule ?? intervalSchedule(clock);

  const disposers = [
    // Clocked-in timers: created together, first firing one period later, and all
    // recreated whenever the session, its start or its id changes.
    effect(() => {
      const clockedIn = state.isClockedIn.value;
      const start = state.clockInTime.value;
      state.sessionId.value;
      if (!clockedIn || start === null) return;
      const stops = [
        schedule('elapsed', ELAPSED_TICK_MS, () => {
          state.elapsedSeconds.value = Math.max(0, Math.floor((clock.now() - start) / 1000));
        }),
        schedule('activity', ACTIVITY_SYNC_INTERVAL_MS, () => void ports.syncActivity()),
        schedule('screenshot', SCREENSHOT_INTERVAL_MS, () => void ports.captureAndUploadScreenshot()),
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
      return schedule('analytics', ANALYTICS_INTERVAL_MS, () => void ports.refreshAnalytics());
    }),

    // Update checks: at once and every 6 h while signed in and clocked out.
    effect(() => {
      if (!state.isAuthenticated.value || state.isClockedIn.value) return;
      untracked(() => void ports.checkForUpdate());
      return schedule('update', UPDATE_CHECK_INTERVAL_MS, () => void ports.checkForUpdate());
    }),
  ];
  return () => disposers.splice(0).forEach((dispose) => dispose());
}
