// Sign-in with the form, restore of the stored sign-in at start, and sign-out.
// A start while the backend cannot be reached (no answer, 408, 429, 5xx) opens the main
// screen from the profile kept at the last sign-in and checks the token again with the
// delivery backoff until the backend answers; a refusal then signs out as at start.

import { batch } from '@preact/signals-core';
import type { AgentState } from './agent_state';
import { type ApiClient, HttpStatusError, type MeResult } from './api_client';
import { authorizedHeaders } from './api_headers';
import { backoffDelay } from './backoff';
import type { Clock, TimerHandle } from './clock';
import type { LocalState } from './local_state';
import type { Logger } from './logger';
import type { NativeBridge } from './native_bridge';
import {
  LOG_AUTH_RECHECK_FAILED,
  LOG_CLEAR_TOKEN_FAILED,
  LOG_LOGIN_FAILED,
  LOG_OFFLINE_START,
  LOG_RESTORE_FAILED,
  STATUS_LOGIN_FAILED,
  STATUS_LOGIN_UNREACHABLE,
} from './texts';
import { isSameLocalDay } from './time_values';
import type { ElapsedOnEnd, WorkSession } from './work_session';

export interface SignInPorts {
  state: AgentState;
  api: ApiClient;
  bridge: Pick<NativeBridge, 'getAuthToken' | 'setAuthToken' | 'clearAuthToken'>;
  logger: Logger;
  clock: Clock;
  random: () => number;
  local: LocalState;
  work: Pick<WorkSession, 'resumeSession'>;
  endSession: (elapsed: ElapsedOnEnd) => void;
  /** Ends a live view with the "logout" reason. */
  stopLiveView: () => void;
}

export interface SignIn {
  restoreSession(): Promise<void>;
  signIn(): Promise<void>;
  signOut(): Promise<void>;
}

/** A failed `/api/web/auth/me` that says nothing about the token: the backend was not reached or could not answer. */
export function isTransientFailure(error: unknown): boolean {
  if (!(error instanceof HttpStatusError)) return true;
  return error.status === 408 || error.status === 429 || error.status >= 500;
}

export function createSignIn(ports: SignInPorts): SignIn {
  const { state, api, bridge, logger, clock, local } = ports;
  let recheck: TimerHandle | null = null;

  function cancelRecheck(): void {
    if (recheck !== null) clock.clearTimeout(recheck);
    recheck = null;
  }

  function enterSignedIn(
    token: string,
    userId: string | null,
    fullName: string,
    organizationName: string,
    verified: boolean,
  ): void {
    batch(() => {
      state.authToken.value = token;
      state.userId.value = userId;
      state.fullName.value = fullName;
      state.organizationName.value = organizationName;
      state.authVerified.value = verified;
      state.isAuthenticated.value = true;
      state.loginError.value = null;
    });
  }

  function stayOut(): void {
    batch(() => {
      state.authToken.value = null;
      state.isAuthenticated.value = false;
      state.authVerified.value = false;
    });
  }

  function keepProfile(userId: string | null, fullName: string, email: string, organizationName: string): void {
    if (userId) void local.saveProfile({ userId, fullName, email, organizationName });
  }

  /** Takes up the session kept on this computer, when it is the account's and of today. */
  async function resumeKeptSession(): Promise<void> {
    const kept = await local.loadOpenSession();
    if (kept === null) return;
    if (kept.account !== state.userId.peek() || !isSameLocalDay(kept.start, clock.now())) {
      // Another account's, or an earlier day's: not taken up (the backend keeps it, as at sign-out).
      await local.saveOpenSession(null);
      return;
    }
    if (state.isClockedIn.peek()) return;
    ports.work.resumeSession(kept.remoteId ?? kept.localId, kept.start, kept);
  }

  function scheduleRecheck(token: string, attempt: number): void {
    const wait = backoffDelay(attempt, ports.random);
    recheck = clock.setTimeout(() => {
      recheck = null;
      void checkAgain(token, attempt + 1);
    }, wait);
  }

  async function checkAgain(token: string, attempt: number): Promise<void> {
    if (state.authToken.peek() !== token || !state.isAuthenticated.peek()) return;
    let me: MeResult;
    try {
      me = await api.me(authorizedHeaders(token));
    } catch (error) {
      if (state.authToken.peek() !== token) return;
      logger.warn(LOG_AUTH_RECHECK_FAILED, error);
      scheduleRecheck(token, attempt);
      return;
    }
    if (state.authToken.peek() !== token) return;
    if (!me.accepted) {
      await signOut();
      return;
    }
    batch(() => {
      state.userId.value = me.userId;
      state.fullName.value = me.fullName;
      state.organizationName.value = me.organizationName;
      state.authVerified.value = true;
    });
    keepProfile(me.userId, me.fullName, me.email, me.organizationName);
  }

  async function restoreSession(): Promise<void> {
    state.isRestoring.value = true;
    try {
      const token = await bridge.getAuthToken();
      if (!token) return;
      let me: MeResult;
      try {
        me = await api.me(authorizedHeaders(token));
      } catch (error) {
        const profile = isTransientFailure(error) ? await local.loadProfile() : null;
        if (profile === null) throw error;
        logger.warn(LOG_OFFLINE_START, error);
        enterSignedIn(token, profile.userId, profile.fullName, profile.organizationName, false);
        await resumeKeptSession();
        scheduleRecheck(token, 0);
        return;
      }
      if (!me.accepted) {
        await bridge.clearAuthToken();
        stayOut();
        return;
      }
      enterSignedIn(token, me.userId, me.fullName, me.organizationName, true);
      keepProfile(me.userId, me.fullName, me.email, me.organizationName);
      await resumeKeptSession();
    } catch (error) {
      // The stored token stays, so the next start tries again.
      logger.error(LOG_RESTORE_FAILED, error);
      stayOut();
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
      enterSignedIn(result.token, result.userId, result.fullName, result.organizationName, true);
      keepProfile(result.userId, result.fullName, state.email.peek(), result.organizationName);
      state.password.value = '';
    } catch (error) {
      logger.error(LOG_LOGIN_FAILED, error);
      state.loginError.value = STATUS_LOGIN_UNREACHABLE;
    } finally {
      state.isLoggingIn.value = false;
    }
  }

  async function signOut(): Promise<void> {
    cancelRecheck();
    try {
      await bridge.clearAuthToken();
    } catch (error) {
      logger.error(LOG_CLEAR_TOKEN_FAILED, error);
    }
    // The live view is told inside the batch, before the effects that follow the
    // state run, so its "logout" end still goes out on the open connection.
    batch(() => {
      state.isAuthenticated.value = false;
      state.authVerified.value = false;
      state.authToken.value = null;
      state.userId.value = null;
      state.fullName.value = '';
      ports.endSession('reset');
      ports.stopLiveView();
    });
  }

  return { restoreSession, signIn, signOut };
}
