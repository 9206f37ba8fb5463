import { describe, expect, it } from 'vitest';
import { formatDuration } from '../agent/duration_format';
import { buildSessionRows, formatClockTime, formatDayLabel } from '../agent/session_rows';

// The suite runs in Asia/Tokyo.
const NOW = new Date('2026-12-15T11:30:00').getTime();
const local = (text: string) => new Date(text).toISOString();

describe('formatDuration', () => {
  it.each([
    [0, '00:00:00 h'],
    [3725, '01:02:05 h'],
    [86399, '23:59:59 h'],
    [360000, '100:00:00 h'],
    [59.9, '00:00:59 h'],
    [-5, '00:00:00 h'],
  ])('%d s reads %s', (seconds, expected) => {
    expect(formatDuration(seconds)).toBe(expected);
  });
});

describe('formatClockTime and formatDayLabel', () => {
  it.each([
    [local('2026-12-15T00:05:00'), '00:05'],
    [local('2026-12-15T23:59:00'), '23:59'],
    [null, '--:--'],
    ['not a time', '--:--'],
  ])('clock time of %j reads %s', (value, expected) => {
    expect(formatClockTime(value)).toBe(expected);
  });

  it('says Today for today, Recent for an invalid time, and a short date otherwise', () => {
    expect(formatDayLabel(local('2026-12-15T00:00:00'), NOW)).toBe('Today');
    expect(formatDayLabel('nope', NOW)).toBe('Recent');
    const other = formatDayLabel(local('2026-12-14T23:59:00'), NOW);
    expect(other).not.toBe('Today');
    expect(other).toContain('14');
  });
});

describe('buildSessionRows', () => {
  it('labels only the first row and measures open sessions up to now', () => {
    const rows = buildSessionRows(
      [
        { clockInAt: local('2026-12-15T08:00:00'), clockOutAt: local('2026-12-15T09:15:30') },
        { clockInAt: local('2026-12-15T10:00:00'), clockOutAt: null },
        { clockInAt: 'broken' },
      ],
      NOW,
    );
    expect(rows).toEqual([
      { dayLabel: 'Today', totalLabel: '01:15:30 h', clockIn: '08:00', clockOut: '09:15' },
      { dayLabel: '', totalLabel: '01:30:00 h', clockIn: '10:00', clockOut: '--:--' },
      { dayLabel: '', totalLabel: '00:00:00 h', clockIn: '--:--', clockOut: '--:--' },
    ]);
  });

  it('never gives a negative total', () => {
    const [row] = buildSessionRows([{ clockInAt: local('2026-12-15T12:00:00'), clockOutAt: local('2026-12-15T11:00:00') }], NOW);
    expect(row?.totalLabel).toBe('00:00:00 h');
  });
});
