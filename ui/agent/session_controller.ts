// The session controller: the composition root of the agent's logic. It creates the
// state and wires sign-in, the work session, recovery, reporting and the timers
// together; each of those lives in its own module and keeps its state in the
// objects made here.

import { computed, effect, type ReadonlySignal } from '@preact/signals-core';
import { createActivitySync } from './activity_sync';
import { type AgentState, createAgentState } from './agent_state';
import { createAnalyticsRefresh } from './analytics_refresh';
import { ApiClient, type FetchLike } from './api_client';
import type { Clock } from './clock';
import { domainFallbackList } from './domain_rules';
import { createDeliveryQueue, type DeliveryQueue } from './delivery_queue';
import { dueIntervalSchedule } from './due_intervals';
import { discardCountedInput } from './input_reset';
import { createLocalState } from './local_state';
import { browserPositionSource, type PositionSource } from './location_lookup';
import { consoleLogger, type Logger } from './logger';
import type { NativeBridge } from './native_bridge';
import { createOutbox, type Outbox } from './outbox';
import { NativeOutboxStore } from './outbox_store';
import { randomUuid } from './random_uuid';
import { type Schedule, startReportingTimers } from './reporting_timers';
import { createScreenshotUploader, type ScreenshotOptions } from './screenshot_upload';
import { createSessionRecovery, recoverOnSignIn } from './session_recovery';
import type { AgentSettings } from './settings';
import { createSignIn } from './sign_in';
import { lastSyncLabel } from './activity_sync';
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
  /** Uniform in [0, 1), for the backoff's jitter. */
  random?: () => number;
  /** How the timers are scheduled; by default the reported periods against `clock`, the rest as intervals. */
  schedule?: Schedule;
}

export interface SessionController {
  state: AgentState;
  settings: AgentSettings;
  outbox: Outbox;
  delivery: DeliveryQueue;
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

  const newUuid = ports.randomUUID ?? randomUuid;
  const random = ports.random ?? Math.random;
  const outbox = createOutbox({
    native: new NativeOutboxStore(bridge.invoke),
    capture: () => bridge.captureScreenshot(),
    logger,
    newUuid,
    now: () => clock.now(),
  });
  const local = createLocalState(outbox, logger);
  const later: { delivery: DeliveryQueue | null } = { delivery: null };
  const deliver = () => later.delivery?.kick();

  const refreshAnalytics = createAnalyticsRefresh({ state, api, clock, logger });
  const syncActivity = createActivitySync({ state, bridge, clock, logger, outbox, domainFallbacks, deliver });
  const captureAndUploadScreenshot = createScreenshotUploader({ state, bridge, clock, logger, outbox, domainFallbacks, deliver });
  const checkForUpdate = createUpdateFlow({ bridge, syncMessage: state.syncMessage, logger });
  const work = createWorkSession({
    state,
    clock,
    logger,
    fetch: ports.fetch,
    outbox,
    local,
    positionSource: ports.positionSource ?? browserPositionSource(),
    ipLookupBase: settings.ipLookupBase,
    newUuid,
    syncActivity,
    refreshAnalytics,
    captureAndUploadScreenshot,
    discardCountedInput: () => discardCountedInput({ state, bridge, logger }),
    deliver,
  });
  const signIn = createSignIn({
    state,
    api,
    bridge,
    logger,
    clock,
    random,
    local,
    work,
    endSession: work.endSession,
    stopLiveView: () => live.view?.stopLiveScreen(LIVE_STOP_REASON_LOGOUT),
  });
  const recovery = createSessionRecovery({
    state,
    api,
    clock,
    logger,
    work,
    signOut: signIn.signOut,
    captureAndUploadScreenshot,
    outbox,
  });
  const recoverSession = recovery.recoverSession;
  const delivery = createDeliveryQueue({
    state,
    outbox,
    api,
    clock,
    logger,
    random,
    signOut: signIn.signOut,
    onClockInDelivered: work.clockInDelivered,
    onDelivered: () => {
      // "Last sync" is the time of the last delivery.
      state.lastSyncLabel.value = lastSyncLabel(clock.now());
      void refreshAnalytics();
    },
    onDrained: recovery.recoverIfDeferred,
  });
  later.delivery = delivery;

  // The status line tells how delivery stands: a change of that state is shown at once, an
  // emptied line shows it again, and a text of its own that no longer holds is cleared; other
  // texts (a failed clock action, an update) stay until replaced.
  let deliveryText: string | null = null;
  const disposeStatus = effect(() => {
    const text = delivery.status.value;
    const shown = state.syncMessage.value;
    if (text !== deliveryText) {
      const previous = deliveryText;
      deliveryText = text;
      if (text !== null) state.syncMessage.value = text;
      else if (shown !== null && shown === previous) state.syncMessage.value = null;
    } else if (shown === null && text !== null) {
      state.syncMessage.value = text;
    }
  });

  const disposers = [
    startReportingTimers({
      state,
      clock,
      schedule: ports.schedule ?? dueIntervalSchedule(clock, logger),
      syncActivity,
      captureAndUploadScreenshot: () => captureAndUploadScreenshot(),
      refreshAnalytics,
      checkForUpdate,
    }),
    recoverOnSignIn(state, recoverSession),
    () => delivery.dispose(),
    disposeStatus,
  ];

  return {
    state,
    settings,
    outbox,
    delivery,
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
