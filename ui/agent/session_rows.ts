// Today's sessions as the window lists them, built at each analytics refresh.

import { formatDuration } from './duration_format';
import { CLOCK_TIME_NONE, DAY_LABEL_RECENT, DAY_LABEL_TODAY } from './texts';
import { isSameLocalDay, parseTime } from './time_values';

export interface SessionRow {
  dayLabel: string;
  totalLabel: string;
  clockIn: string;
  clockOut: string;
}

const twoDigits = (n: number) => String(n).padStart(2, '0');

/** Local 24-hour HH:MM, or "--:--" when absent or invalid. */
export function formatClockTime(value: unknown): string {
  const ms = parseTime(value);
  if (ms === null) return CLOCK_TIME_NONE;
  const date = new Date(ms);
  return `${twoDigits(date.getHours())}:${twoDigits(date.getMinutes())}`;
}

export function formatDayLabel(value: unknown, nowMs: number): string {
  const ms = parseTime(value);
  if (ms === null) return DAY_LABEL_RECENT;
  if (isSameLocalDay(ms, nowMs)) return DAY_LABEL_TODAY;
  return new Date(ms).toLocaleDateString(undefined, { weekday: 'short', day: '2-digit', month: 'short' });
}

export function buildSessionRows(
  sessions: ReadonlyArray<{ clockInAt?: unknown; clockOutAt?: unknown }>,
  nowMs: number,
): SessionRow[] {
  return sessions.map((session, index) => {
    const start = parseTime(session.clockInAt);
    const end = parseTime(session.clockOutAt) ?? nowMs;
    const seconds = start === null ? 0 : Math.max(0, Math.floor((end - start) / 1000));
    return {
      dayLabel: index === 0 ? formatDayLabel(session.clockInAt, nowMs) : '',
      totalLabel: formatDuration(seconds),
      clockIn: formatClockTime(session.clockInAt),
      clockOut: formatClockTime(session.clockOutAt),
    };
  });
}
