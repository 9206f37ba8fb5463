// The session controller: the composition root of the agent's logic. It creates the
// state and wires sign-in, the work session, recovery, reporting and the timers
// together; each of those lives in its own module and keeps its state in the
// objects made here.

import { computed, type ReadonlySignal } from '@preact/signals-core';
import { createActivitySync } from './activity_sync';
import { type AgentState, createAgentState } from './agent_state';
import { createAnalyticsRefresh } from './analytics_refresh';
import { ApiClient, type FetchLike } from './api_client';
import type { Clock } from './clock';
import { domainFallbackList } from './domain_rules';
import { discardCountedInput } from './input_reset';
import { browserPositionSource, type PositionSource } from './location_lookup';
import { consoleLogger, type Logger } from './logger';
import type { NativeBridge } from './native_bridge';
import { randomUuid } from './random_uuid';
import { type Schedule, startReportingTimers } from './reporting_timers';
import { createScreenshotUploader, type ScreenshotOptions } from './screenshot_upload';
import { createSessionRecovery, recoverOnSignIn } from './session_recovery';
import type { AgentSettings } from './settings';
import { createSignIn } from './sign_in';
import { LIVE_STOP_REASON_LOGOUT } from './texts';
import { createUpdateFlow } from './update_flow';
import { createWorkSession } from './work_session';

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
  /** How the timers are scheduled; plain intervals of `clock` when not given. */
  schedule?: Schedule;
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

export function createSessionController(ports: SessionControllerPorts): SessionController {
  const { bridge, clock, settings } = ports;
  const logger = ports.logger ?? consoleLogger;
  const api = new ApiClient(settings.apiBase, ports.fetch);
  const domainFallbacks = domainFallbackList(settings.dashboardBase);
  const state = createAgentState();
  const live: { view: LiveViewHandle | null } = { view: null };

  const refreshAnalytics = createAnalyticsRefresh({ state, api, clock, logger });
  const syncActivity = createActivitySync({ state, api, bridge, clock, logger, domainFallbacks, refreshAnalytics });
  const captureAndUploadScreenshot = createScreenshotUploader({ state, api, bridge, clock, logger, domainFallbacks });
  const checkForUpdate = createUpdateFlow({ bridge, syncMessage: state.syncMessage, logger });
  const work = createWorkSession({
    state,
    api,
    clock,
    logger,
    fetch: ports.fetch,
    positionSource: ports.positionSource ?? browserPositionSource(),
    ipLookupBase: settings.ipLookupBase,
    newUuid: ports.randomUUID ?? randomUuid,
    syncActivity,
    refreshAnalytics,
    captureAndUploadScreenshot,
    discardCountedInput: () => discardCountedInput({ state, bridge, logger }),
  });
  const signIn = createSignIn({
    state,
    api,
    bridge,
    logger,
    endSession: work.endSession,
    stopLiveView: () => live.view?.stopLiveScreen(LIVE_STOP_REASON_LOGOUT),
  });
  const recoverSession = createSessionRecovery({
    state,
    api,
    clock,
    logger,
    work,
    signOut: signIn.signOut,
    captureAndUploadScreenshot,
  });

  const disposers = [
    startReportingTimers({
      state,
      clock,
      schedule: ports.schedule,
      syncActivity,
      captureAndUploadScreenshot: () => captureAndUploadScreenshot(),
      refreshAnalytics,
      checkForUpdate,
    }),
    recoverOnSignIn(state, recoverSession),
  ];

  return {
    state,
    settings,
    liveInputs: {
      apiBase: settings.apiBase,
      authToken: computed(() => state.authToken.value),
      enabled: computed(() => state.isAuthenticated.value),
      captureEnabled: computed(() => state.isClockedIn.value),
    },
    attachLiveView(view) {
      live.view = view;
    },
    ...signIn,
    recoverSession,
    toggleClock: work.toggleClock,
    refreshAnalytics,
    syncActivity,
    captureAndUploadScreenshot,
    checkForUpdate,
    dispose() {
      disposers.splice(0).forEach((dispose) => dispose());
    },
  };
}
