// Sign-in with the form, restore of the stored sign-in at start, and sign-out.

import { batch } from '@preact/signals-core';
import type { AgentState } from './agent_state';
import type { ApiClient } from './api_client';
import { authorizedHeaders } from './api_headers';
import type { Logger } from './logger';
import type { NativeBridge } from './native_bridge';
import {
  LOG_CLEAR_TOKEN_FAILED,
  LOG_LOGIN_FAILED,
  LOG_RESTORE_FAILED,
  STATUS_LOGIN_FAILED,
  STATUS_LOGIN_UNREACHABLE,
} from './texts';
import type { ElapsedOnEnd } from './work_session';

export interface SignInPorts {
  state: AgentState;
  api: ApiClient;
  bridge: Pick<NativeBridge, 'getAuthToken' | 'setAuthToken' | 'clearAuthToken'>;
  logger: Logger;
  endSession: (elapsed: ElapsedOnEnd) => void;
  /** Ends a live view with the "logout" reason. */
  stopLiveView: () => void;
}

export interface SignIn {
  restoreSession(): Promise<void>;
  signIn(): Promise<void>;
  signOut(): Promise<void>;
}

export function createSignIn(ports: SignInPorts): SignIn {
  const { state, api, bridge, logger } = ports;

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

  function stayOut(): void {
    batch(() => {
      state.authToken.value = null;
      state.isAuthenticated.value = false;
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
        stayOut();
        return;
      }
      enterSignedIn(token, me.userId, me.fullName, me.organizationName);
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
      ports.endSession('reset');
      ports.stopLiveView();
    });
  }

  return { restoreSession, signIn, signOut };
}
