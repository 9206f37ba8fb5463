// Clock-in and clock-out. Every way a session ends locally (the clock button, sign-out,
// a stale session found by recovery) goes through endSession, and every clock action
// the employee makes is counted, so an answer that was on its way meanwhile can tell.

import { batch } from '@preact/signals-core';
import type { AgentState } from './agent_state';
import { type ApiClient, type ClockInBody, type FetchLike } from './api_client';
import { PLAIN_JSON_HEADERS } from './api_headers';
import type { Clock } from './clock';
import type { Logger } from './logger';
import { type AgentLocation, lookupLocation, type PositionSource } from './location_lookup';
import type { ScreenshotOptions } from './screenshot_upload';
import {
  LOG_CLOCK_IN_ACTION_FAILED,
  LOG_CLOCK_IN_FAILED,
  LOG_CLOCK_OUT_FAILED,
  STATUS_CLOCK_IN_ACTION_FAILED,
  STATUS_CLOCK_IN_PENDING,
  STATUS_CLOCK_IN_UNREACHABLE,
  STATUS_CLOCK_OUT_PENDING,
} from './texts';
import { isoUtc, todayStartIso } from './time_values';

export interface WorkSessionPorts {
  state: AgentState;
  api: ApiClient;
  clock: Clock;
  logger: Logger;
  fetch: FetchLike;
  positionSource: PositionSource;
  ipLookupBase: string;
  newUuid: () => string;
  syncActivity: () => Promise<void>;
  refreshAnalytics: () => Promise<void>;
  captureAndUploadScreenshot: (options?: ScreenshotOptions) => Promise<void>;
  /** Drops the input counted before the press (started, not waited for). */
  discardCountedInput: () => Promise<void>;
}

/** What happens to the shown duration when a session ends. */
export type ElapsedOnEnd = 'keep' | 'reset';

export interface WorkSession {
  /** The clock button: clock-in while clocked out, clock-out while clocked in; ignored while busy. */
  toggleClock(): Promise<void>;
  /** Runs the session with this id and start (a session taken over from the backend). */
  resumeSession(sessionId: string, start: number): void;
  /** Ends the running session locally; sends nothing. */
  endSession(elapsed: ElapsedOnEnd): void;
  /** How many clock actions the employee has made so far. */
  clockActions(): number;
}

function hasPosition(location: AgentLocation): location is Required<AgentLocation> {
  return location.lat !== undefined && location.lng !== undefined && location.source !== undefined;
}

export function createWorkSession(ports: WorkSessionPorts): WorkSession {
  const { state, api, clock, logger } = ports;
  let actions = 0;

  function endSession(elapsed: ElapsedOnEnd): void {
    batch(() => {
      state.sessionId.value = null;
      state.isClockedIn.value = false;
      state.clockInTime.value = null;
      if (elapsed === 'reset') state.elapsedSeconds.value = 0;
    });
  }

  function resumeSession(sessionId: string, start: number): void {
    batch(() => {
      state.sessionId.value = sessionId;
      state.isClockedIn.value = true;
      state.clockInTime.value = start;
      state.elapsedSeconds.value = Math.max(0, Math.floor((clock.now() - start) / 1000));
    });
  }

  async function clockIn(): Promise<void> {
    state.isClockActionBusy.value = true;
    try {
      const pressTime = clock.now();
      // Local first: the session runs (and its timers start) before any network exchange.
      batch(() => {
        state.sessionId.value = ports.newUuid();
        state.clockInTime.value = pressTime;
        state.elapsedSeconds.value = 0;
        state.isClockedIn.value = true;
        state.syncMessage.value = null;
        void ports.discardCountedInput();
      });

      const location = await lookupLocation({
        positionSource: ports.positionSource,
        fetch: ports.fetch,
        clock,
        ipLookupBase: ports.ipLookupBase,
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
      void ports.captureAndUploadScreenshot({ sessionId: result.id, force: true });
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
      await ports.syncActivity();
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
      // The timer display keeps the ended session's duration until the next clock-in.
      endSession('keep');
      await ports.refreshAnalytics();
    } finally {
      state.isClockActionBusy.value = false;
    }
  }

  return {
    async toggleClock() {
      if (state.isClockActionBusy.peek()) return;
      actions += 1;
      if (state.isClockedIn.peek()) await clockOut();
      else await clockIn();
    },
    resumeSession,
    endSession,
    clockActions: () => actions,
  };
}
