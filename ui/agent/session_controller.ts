// The session controller: sign-in, restore, sign-out, clock-in and clock-out,
// session recovery and the day's analytics. It owns the agent state and runs
// the timers as effects of that state, so each "whenever X changes, restart Y"
// rule is one effect below.

import { batch, computed, effect, type ReadonlySignal, untracked } from '@preact/signals-core';
import { createActivitySync } from './activity_sync';
import { type AgentState, createAgentState } from './agent_state';
import { ApiClient, type ClockInBody, type FetchLike } from './api_client';
import { authorizedHeaders, PLAIN_JSON_HEADERS } from './api_headers';
import type { Clock, TimerHandle } from './clock';
import { domainFallbackList } from './domain_rules';
import { everyPeriod } from './due_intervals';
import { consoleLogger, type Logger } from './logger';
import { type AgentLocation, browserPositionSource, lookupLocation, type PositionSource } from './location_lookup';
import type { NativeBridge } from './native_bridge';
import { randomUuid } from './random_uuid';
import { createScreenshotUploader, type ScreenshotOptions } from './screenshot_upload';
import { buildSessionRows } from './session_rows';
import type { AgentSettings } from './settings';
import {
  LIVE_STOP_REASON_LOGOUT,
  LOG_ANALYTICS_FAILED,
  LOG_CLEAR_TOKEN_FAILED,
  LOG_CLOCK_IN_ACTION_FAILED,
  LOG_CLOCK_IN_FAILED,
  LOG_CLOCK_OUT_FAILED,
  LOG_LOGIN_FAILED,
  LOG_RESTORE_FAILED,
  LOG_SESSION_RECOVERY_FAILED,
  STATUS_CLOCK_IN_ACTION_FAILED,
  STATUS_CLOCK_IN_PENDING,
  STATUS_CLOCK_IN_UNREACHABLE,
  STATUS_CLOCK_OUT_PENDING,
  STATUS_LOGIN_FAILED,
  STATUS_LOGIN_UNREACHABLE,
} from './texts';
import { isoUtc, isSameLocalDay, parseTime, todayEndIso, todayStartIso } from './time_values';
import { UPDATE_CHECK_INTERVAL_MS, createUpdateFlow } from './update_flow';

export const ELAPSED_TICK_MS = 1000;
export const ACTIVITY_SYNC_INTERVAL_MS = 10_000;
export const SCREENSHOT_INTERVAL_MS = 300_000;
export const ANALYTICS_INTERVAL_MS = 30_000;

/** What the live view offers back to the controller. */
export interface LiveViewHandle {
  stopLiveScreen(reason?: string): void;
}

/** What the live view reads from the controller; it re-evaluates whenever a signal changes. */
export interface LiveViewInputs {
  apiBase: string;
  authToken: ReadonlySignal<string | null>;
  enabled: ReadonlySignal<boolean>;
  captureEnabled: ReadonlySignal<boolean>;
}

export interface SessionControllerPorts {
  bridge: NativeBridge;
  fetch: FetchLike;
  clock: Clock;
  settings: AgentSettings;
  logger?: Logger;
  positionSource?: PositionSource;
  randomUUID?: () => string;
}

export interface SessionController {
  state: AgentState;
  settings: AgentSettings;
  liveInputs: LiveViewInputs;
  attachLiveView(live: LiveViewHandle | null): void;
  restoreSession(): Promise<void>;
  signIn(): Promise<void>;
  signOut(): Promise<void>;
  recoverSession(): Promise<void>;
  /** The clock button: clock-in while clocked out, clock-out while clocked in; ignored while busy. */
  toggleClock(): Promise<void>;
  refreshAnalytics(): Promise<void>;
  syncActivity(): Promise<void>;
  captureAndUploadScreenshot(options?: ScreenshotOptions): Promise<void>;
  checkForUpdate(): Promise<void>;
  /** Cancels the timers and effects (window teardown, tests). */
  dispose(): void;
}

function hasPosition(location: AgentLocation): location is Required<AgentLocation> {
  return location.lat !== undefined && location.lng !== undefined && location.source !== undefined;
}

export function createSessionController(ports: SessionControllerPorts): SessionController {
  const { bridge, clock, settings } = ports;
  const logger = ports.logger ?? consoleLogger;
  const positionSource = ports.positionSource ?? browserPositionSource();
  const newUuid = ports.randomUUID ?? randomUuid;
  const api = new ApiClient(settings.apiBase, ports.fetch);
  const domainFallbacks = domainFallbackList(settings.dashboardBase);
  const state = createAgentState();
  let liveView: LiveViewHandle | null = null;

  async function refreshAnalytics(): Promise<void> {
    const userId = state.userId.peek();
    const headers = state.authHeaders.peek();
    if (!userId || headers === null) return;
    try {
      const now = clock.now();
      const data = await api.analytics(headers, userId, todayStartIso(now), todayEndIso(now));
      if (data === null) return;
      const rows = buildSessionRows(data.sessions, clock.now());
      batch(() => {
        state.workSeconds.value = data.workSeconds;
        state.activeSeconds.value = data.activeSeconds;
        state.productivityPercent.value = data.productivityPercent;
        state.totalMouseMoves.value = data.totalMouseMoves;
        state.totalKeyPresses.value = data.totalKeyPresses;
        state.sessionRows.value = rows;
      });
    } catch (error) {
      logger.error(LOG_ANALYTICS_FAILED, error);
    }
  }

  const syncActivity = createActivitySync({ state, api, bridge, clock, logger, domainFallbacks, refreshAnalytics });
  const captureAndUploadScreenshot = createScreenshotUploader({ state, api, bridge, clock, logger, domainFallbacks });
  const checkForUpdate = createUpdateFlow({ bridge, syncMessage: state.syncMessage, logger });

  function enterSignedIn(token: string, userId: string | null, fullName: string, organizationName: string): void {
    batch(() => {
      state.authToken.value = token;
      state.userId.value = userId;
      state.fullName.value = fullName;
      state.organizationName.value = organizationName;
      state.isAuthenticated.value = true;
      state.loginError.value = null;
    });
  }

  async function restoreSession(): Promise<void> {
    state.isRestoring.value = true;
    try {
      const token = await bridge.getAuthToken();
      if (!token) return;
      const me = await api.me(authorizedHeaders(token));
      if (!me.accepted) {
        await bridge.clearAuthToken();
        batch(() => {
          state.authToken.value = null;
          state.isAuthenticated.value = false;
        });
        return;
      }
      enterSignedIn(token, me.userId, me.fullName, me.organizationName);
    } catch (error) {
      // The stored token stays, so the next start tries again.
      logger.error(LOG_RESTORE_FAILED, error);
      batch(() => {
        state.authToken.value = null;
        state.isAuthenticated.value = false;
      });
    } finally {
      state.isRestoring.value = false;
    }
  }

  async function signIn(): Promise<void> {
    if (state.isLoggingIn.peek()) return;
    batch(() => {
      state.isLoggingIn.value = true;
      state.loginError.value = null;
    });
    try {
      const result = await api.login(state.email.peek(), state.password.peek());
      if (!result.accepted) {
        state.loginError.value = result.message ?? STATUS_LOGIN_FAILED;
        return;
      }
      await bridge.setAuthToken(result.token);
      enterSignedIn(result.token, result.userId, result.fullName, result.organizationName);
      state.password.value = '';
    } catch (error) {
      logger.error(LOG_LOGIN_FAILED, error);
      state.loginError.value = STATUS_LOGIN_UNREACHABLE;
    } finally {
      state.isLoggingIn.value = false;
    }
  }

  async function signOut(): Promise<void> {
    try {
      await bridge.clearAuthToken();
    } catch (error) {
      logger.error(LOG_CLEAR_TOKEN_FAILED, error);
    }
    // The live view is told inside the batch, before the effects that follow the
    // state run, so its "logout" end still goes out on the open connection.
    batch(() => {
      state.isAuthenticated.value = false;
      state.authToken.value = null;
      state.userId.value = null;
      state.fullName.value = '';
      state.isClockedIn.value = false;
      state.clockInTime.value = null;
      state.elapsedSeconds.value = 0;
      state.sessionId.value = null;
      liveView?.stopLiveScreen(LIVE_STOP_REASON_LOGOUT);
    });
  }

  async function recoverSession(): Promise<void> {
    const headers = state.authHeaders.peek();
    if (headers === null) return;
    try {
      const result = await api.activeSession(headers, todayStartIso(clock.now()));
      if (result.kind === 'unauthorized') {
        await signOut();
        return;
      }
      if (result.kind !== 'session') return;
      const now = clock.now();
      const start = parseTime(result.clockInAt);
      if (start === null || !isSameLocalDay(start, now)) {
        // A session left open on an earlier day is not taken over; the backend keeps it.
        batch(() => {
          state.sessionId.value = null;
          state.isClockedIn.value = false;
          state.clockInTime.value = null;
          state.elapsedSeconds.value = 0;
        });
        return;
      }
      batch(() => {
        state.sessionId.value = result.id;
        state.isClockedIn.value = true;
        state.clockInTime.value = start;
        state.elapsedSeconds.value = Math.max(0, Math.floor((now - start) / 1000));
      });
      void captureAndUploadScreenshot({ sessionId: result.id, force: true });
    } catch (error) {
      logger.error(LOG_SESSION_RECOVERY_FAILED, error);
    }
  }

  async function clockIn(): Promise<void> {
    state.isClockActionBusy.value = true;
    try {
      const pressTime = clock.now();
      // Local first: the session runs (and its timers start) before any network exchange.
      batch(() => {
        state.sessionId.value = newUuid();
        state.clockInTime.value = pressTime;
        state.elapsedSeconds.value = 0;
        state.isClockedIn.value = true;
        state.syncMessage.value = null;
      });

      const location = await lookupLocation({
        positionSource,
        fetch: ports.fetch,
        clock,
        ipLookupBase: settings.ipLookupBase,
        logger,
      });
      state.location.value = location;

      const body: ClockInBody = { timestamp: isoUtc(pressTime), activeAfter: todayStartIso(clock.now()) };
      if (hasPosition(location)) {
        body.latitude = location.lat;
        body.longitude = location.lng;
        body.locationSource = location.source;
      }
      let result;
      try {
        result = await api.clockIn(state.authHeaders.peek() ?? PLAIN_JSON_HEADERS, body);
      } catch (error) {
        logger.error(LOG_CLOCK_IN_FAILED, error);
        state.syncMessage.value = STATUS_CLOCK_IN_UNREACHABLE;
        return;
      }
      if (!result.ok || result.id === null) {
        state.syncMessage.value = STATUS_CLOCK_IN_PENDING;
        return;
      }
      // Replacing the local id restarts the clocked-in timers.
      state.sessionId.value = result.id;
      void captureAndUploadScreenshot({ sessionId: result.id, force: true });
    } catch (error) {
      logger.error(LOG_CLOCK_IN_ACTION_FAILED, error);
      state.syncMessage.value = STATUS_CLOCK_IN_ACTION_FAILED;
    } finally {
      state.isClockActionBusy.value = false;
    }
  }

  async function clockOut(): Promise<void> {
    state.isClockActionBusy.value = true;
    try {
      // The session still runs here, so this sync sends the counts gathered since the last one.
      await syncActivity();
      const sessionId = state.sessionId.peek();
      try {
        const ok = await api.clockOut(state.authHeaders.peek() ?? PLAIN_JSON_HEADERS, {
          sessionId: sessionId ?? undefined,
          timestamp: isoUtc(clock.now()),
        });
        if (!ok) state.syncMessage.value = STATUS_CLOCK_OUT_PENDING;
      } catch (error) {
        logger.error(LOG_CLOCK_OUT_FAILED, error);
        state.syncMessage.value = STATUS_CLOCK_OUT_PENDING;
      }
      // elapsedSeconds keeps the ended session's duration until the next clock-in.
      batch(() => {
        state.sessionId.value = null;
        state.isClockedIn.value = false;
        state.clockInTime.value = null;
      });
      await refreshAnalytics();
    } finally {
      state.isClockActionBusy.value = false;
    }
  }

  async function toggleClock(): Promise<void> {
    if (state.isClockActionBusy.peek()) return;
    if (state.isClockedIn.peek()) await clockOut();
    else await clockIn();
  }

  function every(ms: number, fn: () => void): () => void {
    const handle: TimerHandle = clock.setInterval(fn, ms);
    return () => clock.clearInterval(handle);
  }

  const disposers: Array<() => void> = [];

  // Clocked-in timers: created together, first firing one period later, and all
  // recreated whenever the session, its start or its id changes.
  disposers.push(
    effect(() => {
      const clockedIn = state.isClockedIn.value;
      const start = state.clockInTime.value;
      state.sessionId.value;
      if (!clockedIn || start === null) return;
      const stops = [
        every(ELAPSED_TICK_MS, () => {
          state.elapsedSeconds.value = Math.max(0, Math.floor((clock.now() - start) / 1000));
        }),
        everyPeriod(clock, logger, ACTIVITY_SYNC_INTERVAL_MS, (dueAt) => syncActivity(dueAt)),
        everyPeriod(clock, logger, SCREENSHOT_INTERVAL_MS, () => captureAndUploadScreenshot()),
      ];
      return () => stops.forEach((stop) => stop());
    }),
  );

  // Analytics: at once and every 30 s while signed in; recreated when the user or token changes.
  disposers.push(
    effect(() => {
      const signedIn = state.isAuthenticated.value;
      const token = state.authToken.value;
      state.userId.value;
      if (!signedIn || !token) return;
      untracked(() => void refreshAnalytics());
      return every(ANALYTICS_INTERVAL_MS, () => void refreshAnalytics());
    }),
  );

  // Take over today's open session at every sign-in and every token change.
  disposers.push(
    effect(() => {
      const signedIn = state.isAuthenticated.value;
      const token = state.authToken.value;
      if (!signedIn || !token) return;
      untracked(() => void recoverSession());
    }),
  );

  // Update checks: at once and every 6 h while signed in and clocked out.
  disposers.push(
    effect(() => {
      if (!state.isAuthenticated.value || state.isClockedIn.value) return;
      untracked(() => void checkForUpdate());
      return every(UPDATE_CHECK_INTERVAL_MS, () => void checkForUpdate());
    }),
  );

  const liveInputs: LiveViewInputs = {
    apiBase: settings.apiBase,
    authToken: computed(() => state.authToken.value),
    enabled: computed(() => state.isAuthenticated.value),
    captureEnabled: computed(() => state.isClockedIn.value),
  };

  return {
    state,
    settings,
    liveInputs,
    attachLiveView(live) {
      liveView = live;
    },
    restoreSession,
    signIn,
    signOut,
    recoverSession,
    toggleClock,
    refreshAnalytics,
    syncActivity,
    captureAndUploadScreenshot,
    checkForUpdate,
    dispose() {
      disposers.splice(0).forEach((dispose) => dispose());
    },
  };
}
