// Time values as the backend expects them: ISO 8601 UTC with milliseconds,
// "today" being the local calendar date at each use.

export function isoUtc(ms: number): string {
  return new Date(ms).toISOString();
}

export function todayStartIso(nowMs: number): string {
  const now = new Date(nowMs);
  return isoUtc(new Date(now.getFullYear(), now.getMonth(), now.getDate(), 0, 0, 0, 0).getTime());
}

export function todayEndIso(nowMs: number): string {
  const now = new Date(nowMs);
  return isoUtc(new Date(now.getFullYear(), now.getMonth(), now.getDate(), 23, 59, 59, 999).getTime());
}

/** Milliseconds of an ISO 8601 text, or null when it does not parse. */
export function parseTime(value: unknown): number | null {
  if (typeof value !== 'string') return null;
  const ms = Date.parse(value);
  return Number.isNaN(ms) ? null : ms;
}

export function isSameLocalDay(aMs: number, bMs: number): boolean {
  const a = new Date(aMs);
  const b = new Date(bMs);
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}
