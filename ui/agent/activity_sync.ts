// One activity sync: the input counts and the window in front, kept in the outbox as one
// activity record and one ten-second usage record with the period's own time; the
// delivery queue sends them.

import { batch } from '@preact/signals-core';
import type { AgentState } from './agent_state';
import type { Clock } from './clock';
import { extractDomain, extractUrl } from './domain_rules';
import type { Logger } from './logger';
import { DEFAULT_WINDOW_INFO, type ActiveWindowInfo, type NativeBridge } from './native_bridge';
import type { Outbox } from './outbox';
import { capText } from './record_bodies';
import {
  COUNTER_SOURCE_FALLBACK,
  COUNTER_SOURCE_GLOBAL,
  LAST_SYNC_TODAY_PREFIX,
  LOG_ACTIVE_WINDOW_FAILED,
  LOG_INPUT_COUNTERS_FAILED,
  LOG_RECORD_FAILED,
  UNKNOWN_APP_NAME,
} from './texts';
import { isoUtc } from './time_values';

export const SYNC_SLICE_SECONDS = 10;

export interface ActivitySyncPorts {
  state: AgentState;
  bridge: NativeBridge;
  clock: Clock;
  logger: Logger;
  outbox: Outbox;
  domainFallbacks: readonly string[];
  /** Starts sending what waits. */
  deliver: () => void;
}

function count(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
}

/** "Today at" and the local hours and minutes in the locale's 12- or 24-hour convention. */
export function lastSyncLabel(nowMs: number): string {
  const time = new Date(nowMs).toLocaleTimeString(undefined, { hour: '2-digit', minute: '2-digit' });
  return `${LAST_SYNC_TODAY_PREFIX} ${time}`;
}

/** The window record to report: the host's current one, else the last one read, else the default. */
export async function readWindowInfo(
  state: AgentState,
  bridge: NativeBridge,
  logger: Logger,
  failureText: string,
): Promise<ActiveWindowInfo> {
  const start = state.lastWindowInfo.peek() ?? DEFAULT_WINDOW_INFO;
  try {
    const info = await bridge.getActiveWindowInfo();
    state.lastWindowInfo.value = info;
    return info;
  } catch (error) {
    logger.error(failureText, error);
    return start;
  }
}

/** The sync; the timer passes the end of the period it reports, which is then its capture time. */
export function createActivitySync(ports: ActivitySyncPorts): (periodEnd?: number) => Promise<void> {
  const { state, bridge, clock, logger } = ports;

  async function takeCounts(): Promise<{ mouseMoves: number; keyPresses: number }> {
    let mouseMoves: number;
    let keyPresses: number;
    try {
      const counts = await bridge.getAndResetInputCounts();
      mouseMoves = count(counts.mouse_moves);
      keyPresses = count(counts.key_presses);
      state.counterSource.value = COUNTER_SOURCE_GLOBAL;
    } catch (error) {
      logger.error(LOG_INPUT_COUNTERS_FAILED, error);
      mouseMoves = state.fallbackMouseMoves.peek();
      keyPresses = state.fallbackKeyPresses.peek();
      state.counterSource.value = COUNTER_SOURCE_FALLBACK;
    }
    batch(() => {
      state.lastSentMouseMoves.value = mouseMoves;
      state.lastSentKeyPresses.value = keyPresses;
      state.fallbackMouseMoves.value = 0;
      state.fallbackKeyPresses.value = 0;
    });
    return { mouseMoves, keyPresses };
  }

  return async function syncActivity(periodEnd?: number): Promise<void> {
    const account = state.userId.peek();
    const sessionId = state.sessionId.peek();
    if (!state.isClockedIn.peek() || !state.authToken.peek() || !account || sessionId === null) return;

    const { mouseMoves, keyPresses } = await takeCounts();
    const info = await readWindowInfo(state, bridge, logger, LOG_ACTIVE_WINDOW_FAILED);
    const capturedMs = periodEnd ?? clock.now();
    const capturedAt = isoUtc(capturedMs);
    const url = extractUrl(info.window_title, info.browser_url);
    const domain = extractDomain(info, ports.domainFallbacks);
    const idle = mouseMoves === 0 && keyPresses === 0;
    try {
      await ports.outbox.record(account, 'activity', sessionId, { sessionId, mouseMoves, keyPresses, capturedAt }, capturedMs);
      await ports.outbox.record(
        account,
        'usage',
        sessionId,
        {
          sessionId,
          appName: info.app_name || UNKNOWN_APP_NAME,
          windowTitle: info.window_title ? capText(info.window_title) : undefined,
          domain: domain ?? undefined,
          url: url !== null ? capText(url) : undefined,
          durationSeconds: SYNC_SLICE_SECONDS,
          idleSeconds: idle ? SYNC_SLICE_SECONDS : 0,
          isIdle: idle,
          capturedAt,
        },
        capturedMs,
      );
    } catch (error) {
      logger.error(LOG_RECORD_FAILED, error);
    }
    ports.deliver();
  };
}
