// The agent's in-memory state, one signal per field; it lives as long as the window.

import { computed, type ReadonlySignal, signal, type Signal } from '@preact/signals-core';
import { authorizedHeaders, type HeaderSet } from './api_headers';
import type { AgentLocation } from './location_lookup';
import type { ActiveWindowInfo } from './native_bridge';
import type { SessionRow } from './session_rows';
import { COUNTER_SOURCE_GLOBAL, LAST_SYNC_NEVER } from './texts';

export interface AgentState {
  // Sign-in
  isRestoring: Signal<boolean>;
  isAuthenticated: Signal<boolean>;
  /** The backend has confirmed the sign-in in this window's life (false after an offline start). */
  authVerified: Signal<boolean>;
  authToken: Signal<string | null>;
  userId: Signal<string | null>;
  fullName: Signal<string>;
  organizationName: Signal<string>;
  email: Signal<string>;
  password: Signal<string>;
  isLoggingIn: Signal<boolean>;
  loginError: Signal<string | null>;

  // Work session
  isClockedIn: Signal<boolean>;
  /** Start of the running session, in milliseconds since the epoch. */
  clockInTime: Signal<number | null>;
  elapsedSeconds: Signal<number>;
  sessionId: Signal<string | null>;
  isClockActionBusy: Signal<boolean>;
  syncMessage: Signal<string | null>;

  // Today's figures
  workSeconds: Signal<number>;
  activeSeconds: Signal<number>;
  productivityPercent: Signal<number>;
  totalMouseMoves: Signal<number>;
  totalKeyPresses: Signal<number>;
  sessionRows: Signal<SessionRow[]>;

  // Activity reporting
  lastSyncLabel: Signal<string>;
  lastSentMouseMoves: Signal<number>;
  lastSentKeyPresses: Signal<number>;
  counterSource: Signal<string>;
  fallbackMouseMoves: Signal<number>;
  fallbackKeyPresses: Signal<number>;
  lastWindowInfo: Signal<ActiveWindowInfo | null>;
  location: Signal<AgentLocation | null>;

  /** The authorised header set; present exactly while a token is held. */
  authHeaders: ReadonlySignal<HeaderSet | null>;
}

export function createAgentState(): AgentState {
  const authToken = signal<string | null>(null);
  return {
    isRestoring: signal(false),
    isAuthenticated: signal(false),
    authVerified: signal(false),
    authToken,
    userId: signal<string | null>(null),
    fullName: signal(''),
    organizationName: signal(''),
    email: signal(''),
    password: signal(''),
    isLoggingIn: signal(false),
    loginError: signal<string | null>(null),

    isClockedIn: signal(false),
    clockInTime: signal<number | null>(null),
    elapsedSeconds: signal(0),
    sessionId: signal<string | null>(null),
    isClockActionBusy: signal(false),
    syncMessage: signal<string | null>(null),

    workSeconds: signal(0),
    activeSeconds: signal(0),
    productivityPercent: signal(0),
    totalMouseMoves: signal(0),
    totalKeyPresses: signal(0),
    sessionRows: signal<SessionRow[]>([]),

    lastSyncLabel: signal(LAST_SYNC_NEVER),
    lastSentMouseMoves: signal(0),
    lastSentKeyPresses: signal(0),
    counterSource: signal(COUNTER_SOURCE_GLOBAL),
    fallbackMouseMoves: signal(0),
    fallbackKeyPresses: signal(0),
    lastWindowInfo: signal<ActiveWindowInfo | null>(null),
    location: signal<AgentLocation | null>(null),

    authHeaders: computed(() => {
      const token = authToken.value;
      return token ? authorizedHeaders(token) : null;
    }),
  };
}
