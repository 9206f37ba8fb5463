// In-window input counting, used when the host's global counter cannot be read.

import type { AgentState } from './agent_state';

/** Counts mouse moves and key presses that reach the agent's own window while clocked in. */
export function attachFallbackCounters(target: EventTarget, state: AgentState): () => void {
  const onMouseMove = () => {
    if (state.isClockedIn.peek()) state.fallbackMouseMoves.value = state.fallbackMouseMoves.peek() + 1;
  };
  const onKeyDown = () => {
    if (state.isClockedIn.peek()) state.fallbackKeyPresses.value = state.fallbackKeyPresses.peek() + 1;
  };
  target.addEventListener('mousemove', onMouseMove);
  target.addEventListener('keydown', onKeyDown);
  return () => {
    target.removeEventListener('mousemove', onMouseMove);
    target.removeEventListener('keydown', onKeyDown);
  };
}
