// Today's figures, computed from what the backend stored:
// work time from the sessions (clipped to the range, open ones up to now),
// active time from the non-idle usage slices, input totals from the activity
// records, and productivity as the whole percentage of active over work time.

export function computeAnalytics(store, userId, startDate, endDate, now = new Date()) {
  const start = Date.parse(startDate);
  const end = Date.parse(endDate);
  const sessions = store.sessionsOverlapping(userId, startDate, endDate);
  let workMs = 0;
  for (const s of sessions) {
    const from = Math.max(Date.parse(s.clockInAt), start);
    const to = Math.min(s.clockOutAt ? Date.parse(s.clockOutAt) : now.getTime(), end);
    if (to > from) workMs += to - from;
  }
  const workSeconds = Math.floor(workMs / 1000);
  const { activeSeconds, totalMouseMoves, totalKeyPresses } = store.totalsBetween(userId, startDate, endDate);
  const productivityPercent = workSeconds > 0 ? Math.min(100, Math.round((activeSeconds * 100) / workSeconds)) : 0;
  return {
    userId,
    startDate,
    endDate,
    workSeconds,
    activeSeconds,
    productivityPercent,
    totalMouseMoves,
    totalKeyPresses,
    sessions: sessions.map((s) => ({ id: s.id, clockInAt: s.clockInAt, clockOutAt: s.clockOutAt })),
  };
}
