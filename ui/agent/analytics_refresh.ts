// Today's figures and session rows from the analytics endpoint.

import { batch } from '@preact/signals-core';
import type { AgentState } from './agent_state';
import type { ApiClient } from './api_client';
import type { Clock } from './clock';
import type { Logger } from './logger';
import { buildSessionRows } from './session_rows';
import { LOG_ANALYTICS_FAILED } from './texts';
import { todayEndIso, todayStartIso } from './time_values';

export interface AnalyticsPorts {
  state: AgentState;
  api: ApiClient;
  clock: Clock;
  logger: Logger;
}

export function createAnalyticsRefresh({ state, api, clock, logger }: AnalyticsPorts): () => Promise<void> {
  return async function refreshAnalytics(): Promise<void> {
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
  };
}
