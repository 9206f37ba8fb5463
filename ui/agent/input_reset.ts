// Input made while clocked out belongs to no session: at clock-in both counters are
// read and their counts dropped, so the first sync reports only the session's own input.

import type { AgentState } from './agent_state';
import type { Logger } from './logger';
import type { NativeBridge } from './native_bridge';
import { LOG_INPUT_COUNTERS_FAILED } from './texts';

export interface InputResetPorts {
  state: AgentState;
  bridge: Pick<NativeBridge, 'getAndResetInputCounts'>;
  logger: Logger;
}

/** Empties the in-window counters at once and the host's counters with the call it starts now. */
export function discardCountedInput({ state, bridge, logger }: InputResetPorts): Promise<void> {
  state.fallbackMouseMoves.value = 0;
  state.fallbackKeyPresses.value = 0;
  return bridge.getAndResetInputCounts().then(
    () => undefined,
    (error: unknown) => logger.error(LOG_INPUT_COUNTERS_FAILED, error),
  );
}
