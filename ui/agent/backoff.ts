// When to try the backend again after it could not be reached: exponential from 5 s,
// capped at 5 minutes, with jitter so that many agents coming back after the same outage
// do not knock in step.

export const BACKOFF_FIRST_MS = 5_000;
export const BACKOFF_CAP_MS = 300_000;
/** Each wait is the nominal one times a factor drawn from [1 - JITTER, 1 + JITTER], never above the cap. */
export const BACKOFF_JITTER = 0.2;

/** The wait before try number `attempt` + 1 (0 after the first failure); `random` gives [0, 1). */
export function backoffDelay(attempt: number, random: () => number): number {
  const nominal = Math.min(BACKOFF_CAP_MS, BACKOFF_FIRST_MS * 2 ** Math.min(Math.max(0, attempt), 16));
  const factor = 1 - BACKOFF_JITTER + 2 * BACKOFF_JITTER * random();
  return Math.round(Math.min(BACKOFF_CAP_MS, nominal * factor));
}
