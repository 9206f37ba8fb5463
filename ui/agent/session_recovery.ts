// Takes over today's open session from the backend at every sign-in and token change, once
// the backend has everything the agent kept for the account: while records wait, the
// session kept on this computer stands, and recovery runs when the last of them is delivered.

import { effect, untracked } from '@preact/signals-core';
import type { AgentState } from './agent_state';
import type { ApiClient } from './api_client';
import type { Clock } from './clock';
import type { Logger } from './logger';
import type { Outbox } from './outbox';
import type { ScreenshotOptions } from './screenshot_upload';
import { LOG_RECOVERY_ANSWER_IGNORED, LOG_SESSION_RECOVERY_FAILED } from './texts';
import { isSameLocalDay, parseTime, todayStartIso } from './time_values';
import type { WorkSession } from './work_session';

export interface RecoveryPorts {
  state: AgentState;
  api: ApiClient;
  clock: Clock;
  logger: Logger;
  work: Pick<WorkSession, 'resumeSession' | 'endSession' | 'clockActions'>;
  signOut: () => Promise<void>;
  captureAndUploadScreenshot: (options?: ScreenshotOptions) => Promise<void>;
  outbox: Outbox;
}

export interface SessionRecovery {
  recoverSession(): Promise<void>;
  /** Runs a recovery that waited for the outbox to empty. */
  recoverIfDeferred(): void;
}

export function createSessionRecovery(ports: RecoveryPorts): SessionRecovery {
  const { state, api, clock, logger, work } = ports;
  let deferred = false;

  async function recoverSession(): Promise<void> {
    const headers = state.authHeaders.peek();
    const account = state.userId.peek();
    if (headers === null || !state.authVerified.peek()) return;
    const actionsBefore = work.clockActions();
    try {
      if (account && (await ports.outbox.use((s) => s.summary(account))).waiting > 0) {
        deferred = true;
        return;
      }
      deferred = false;
      const result = await api.activeSession(headers, todayStartIso(clock.now()));
      if (result.kind === 'unauthorized') {
        await ports.signOut();
        return;
      }
      if (result.kind !== 'session') return;
      // The backend answered about a state the employee has changed since: their action stands.
      if (work.clockActions() !== actionsBefore) {
        logger.info(LOG_RECOVERY_ANSWER_IGNORED, result.id);
        return;
      }
      const start = parseTime(result.clockInAt);
      if (start === null || !isSameLocalDay(start, clock.now())) {
        // A session left open on an earlier day is not taken over; the backend keeps it.
        work.endSession('reset');
        return;
      }
      work.resumeSession(result.id, start);
      void ports.captureAndUploadScreenshot({ sessionId: result.id, force: true });
    } catch (error) {
      logger.error(LOG_SESSION_RECOVERY_FAILED, error);
    }
  }

  return {
    recoverSession,
    recoverIfDeferred() {
      if (!deferred) return;
      deferred = false;
      void recoverSession();
    },
  };
}

/** Runs recovery whenever the agent becomes signed in or its token changes. */
export function recoverOnSignIn(state: AgentState, recoverSession: () => Promise<void>): () => void {
  return effect(() => {
    const signedIn = state.isAuthenticated.value;
    const token = state.authToken.value;
    const verified = state.authVerified.value;
    if (!signedIn || !token || !verified) return;
    untracked(() => void recoverSession());
  });
}
