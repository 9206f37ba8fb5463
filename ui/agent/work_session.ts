// Clock-in and clock-out. Both are kept in the outbox at the press, with the press time in
// their bodies, and the delivery queue sends them; the session runs locally at once. Every
// way a session ends locally (the clock button, sign-out, a stale session found by
// recovery) goes through endSession, and every clock action the employee makes is
// counted, so an answer that was on its way meanwhile can tell. The clocked-in session is
// kept on this computer so that a crash or a reboot does not end it.

import { batch } from '@preact/signals-core';
import type { AgentState } from './agent_state';
import type { ClockInBody, FetchLike } from './api_client';
import type { Clock } from './clock';
import type { LocalState, OpenSession } from './local_state';
import type { Logger } from './logger';
import { type AgentLocation, lookupLocation, type PositionSource } from './location_lookup';
import type { Outbox } from './outbox';
import type { ScreenshotOptions } from './screenshot_upload';
import { LOG_CLOCK_IN_ACTION_FAILED, LOG_CLOCK_IN_FAILED, LOG_CLOCK_OUT_FAILED, STATUS_CLOCK_IN_ACTION_FAILED } from './texts';
import { isoUtc, todayStartIso } from './time_values';

export interface WorkSessionPorts {
  state: AgentState;
  clock: Clock;
  logger: Logger;
  fetch: FetchLike;
  outbox: Outbox;
  local: LocalState;
  positionSource: PositionSource;
  ipLookupBase: string;
  newUuid: () => string;
  syncActivity: (periodEnd?: number) => Promise<void>;
  refreshAnalytics: () => Promise<void>;
  captureAndUploadScreenshot: (options?: ScreenshotOptions) => Promise<void>;
  /** Drops the input counted before the press (started, not waited for). */
  discardCountedInput: () => Promise<void>;
  /** Starts sending what waits. */
  deliver: () => void;
}

/** What happens to the shown duration when a session ends. */
export type ElapsedOnEnd = 'keep' | 'reset';

export interface WorkSession {
  /** The clock button: clock-in while clocked out, clock-out while clocked in; ignored while busy. */
  toggleClock(): Promise<void>;
  /**
   * Runs the session with this id and start: one taken over from the backend, or (`saved`)
   * the one kept on this computer.
   */
  resumeSession(sessionId: string, start: number, saved?: OpenSession): void;
  /** Ends the running session locally; sends nothing. */
  endSession(elapsed: ElapsedOnEnd): void;
  /** The backend has the clock-in of the page's session `session` as `remoteId`. */
  clockInDelivered(account: string, session: string, remoteId: string): Promise<void>;
  /** How many clock actions the employee has made so far. */
  clockActions(): number;
}

function hasPosition(location: AgentLocation): location is Required<AgentLocation> {
  return location.lat !== undefined && location.lng !== undefined && location.source !== undefined;
}

export function createWorkSession(ports: WorkSessionPorts): WorkSession {
  const { state, clock, logger, local } = ports;
  let actions = 0;
  let open: OpenSession | null = null;

  function keep(session: OpenSession | null): void {
    open = session;
    void local.saveOpenSession(session);
  }

  function endSession(elapsed: ElapsedOnEnd): void {
    batch(() => {
      state.sessionId.value = null;
      state.isClockedIn.value = false;
      state.clockInTime.value = null;
      if (elapsed === 'reset') state.elapsedSeconds.value = 0;
    });
    keep(null);
  }

  function resumeSession(sessionId: string, start: number, saved?: OpenSession): void {
    batch(() => {
      state.sessionId.value = sessionId;
      state.isClockedIn.value = true;
      state.clockInTime.value = start;
      state.elapsedSeconds.value = Math.max(0, Math.floor((clock.now() - start) / 1000));
    });
    const account = state.userId.peek();
    if (saved) keep(saved);
    else if (account) keep({ account, localId: sessionId, remoteId: sessionId, start });
  }

  async function clockInDelivered(account: string, session: string, remoteId: string): Promise<void> {
    if (open && open.account === account && open.localId === session) keep({ ...open, remoteId });
    if (state.userId.peek() !== account || state.sessionId.peek() !== session) return;
    // Replacing the local id restarts the clocked-in timers; the new id brings one screenshot at once.
    state.sessionId.value = remoteId;
    void ports.captureAndUploadScreenshot({ sessionId: remoteId, force: true });
  }

  async function clockIn(): Promise<void> {
    state.isClockActionBusy.value = true;
    try {
      const pressTime = clock.now();
      const account = state.userId.peek();
      const localId = ports.newUuid();
      // Local first: the session runs (and its timers start) before anything is sent.
      batch(() => {
        state.sessionId.value = localId;
        state.clockInTime.value = pressTime;
        state.elapsedSeconds.value = 0;
        state.isClockedIn.value = true;
        state.syncMessage.value = null;
        void ports.discardCountedInput();
      });
      if (!account) throw new Error('No account to keep the clock-in for');
      keep({ account, localId, remoteId: null, start: pressTime });

      // The clock-in takes its place in the outbox now; its body follows once the position is known.
      const body = (async (): Promise<ClockInBody> => {
        const location = await lookupLocation({
          positionSource: ports.positionSource,
          fetch: ports.fetch,
          clock,
          ipLookupBase: ports.ipLookupBase,
          logger,
        });
        state.location.value = location;
        const clockInBody: ClockInBody = { timestamp: isoUtc(pressTime), activeAfter: todayStartIso(pressTime) };
        if (hasPosition(location)) {
          clockInBody.latitude = location.lat;
          clockInBody.longitude = location.lng;
          clockInBody.locationSource = location.source;
        }
        return clockInBody;
      })();
      try {
        await ports.outbox.record(account, 'clock_in', localId, body, pressTime);
      } catch (error) {
        logger.error(LOG_CLOCK_IN_FAILED, error);
        state.syncMessage.value = STATUS_CLOCK_IN_ACTION_FAILED;
        return;
      }
      ports.deliver();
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
      const pressTime = clock.now();
      // The session still runs here, so this sync keeps the counts gathered since the last one.
      await ports.syncActivity(pressTime);
      const sessionId = state.sessionId.peek();
      const account = state.userId.peek();
      if (sessionId !== null && account) {
        try {
          // The backend closes the session at the press, whenever this arrives.
          await ports.outbox.record(account, 'clock_out', sessionId, { sessionId, timestamp: isoUtc(pressTime) }, pressTime);
        } catch (error) {
          logger.error(LOG_CLOCK_OUT_FAILED, error);
        }
      }
      // The timer display keeps the ended session's duration until the next clock-in.
      endSession('keep');
      ports.deliver();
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
    clockInDelivered,
    clockActions: () => actions,
  };
}
