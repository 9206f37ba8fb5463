import { describe, expect, it } from 'vitest';
import {
  displayCompany,
  displayName,
  formatCount,
  formatDateLabel,
  formatStartLabel,
  profileInitials,
} from '../agent/window_format';

// The suite runs in Asia/Tokyo.
const at = (text: string) => new Date(text).getTime();

describe('date label', () => {
  it.each([
    ['en-US', '2026-12-14T09:00:00', 'Mon, Dec 14, 2026'],
    ['en-US', '2027-01-01T00:00:00', 'Fri, Jan 1, 2027'],
    ['en-GB', '2026-12-14T23:59:59', 'Mon, 14 Dec 2026'],
  ])('%s on %s reads %s', (locale, when, expected) => {
    expect(formatDateLabel(at(when), locale)).toBe(expected);
  });
});

describe('start label', () => {
  it.each([
    ['en-US', at('2026-12-15T09:05:00'), /^09:05\sAM$/],
    ['en-US', at('2026-12-15T21:40:00'), /^09:40\sPM$/],
    ['en-GB', at('2026-12-15T21:40:00'), /^21:40$/],
    ['en-GB', at('2026-12-15T00:00:00'), /^00:00$/],
    ['en-US', null, /^--:--$/],
    ['en-US', Number.NaN, /^--:--$/],
  ])('%s, %s', (locale, clockInTime, expected) => {
    expect(formatStartLabel(clockInTime, locale)).toMatch(expected);
  });
});

describe('counts', () => {
  it.each([
    ['en-US', 0, '0'],
    ['en-US', 12345, '12,345'],
    ['en-US', 1234567, '1,234,567'],
    ['de-DE', 12345, '12.345'],
    ['en-US', Number.NaN, '0'],
  ])('%s %d reads %s', (locale, value, expected) => {
    expect(formatCount(value, locale)).toBe(expected);
  });
});

describe('profile names', () => {
  it.each([
    ['Ann', 'AN', 'Ann'],
    ['ann lee', 'AN', 'ann lee'],
    ['J', 'J', 'J'],
    ['', 'PM', 'User'],
    ['   ', 'PM', 'User'],
    ['  Zoë Ng', 'ZO', '  Zoë Ng'],
    ['\u{1D49C}lex', '\u{1D49C}L', '\u{1D49C}lex'],
  ])('%j gives initials %s and name %s', (fullName, initials, name) => {
    expect(profileInitials(fullName)).toBe(initials);
    expect(displayName(fullName)).toBe(name);
  });

  it.each([
    ['Acme', 'Acme'],
    ['', 'Company'],
    [' ', 'Company'],
  ])('organisation %j shows %s', (organizationName, expected) => {
    expect(displayCompany(organizationName)).toBe(expected);
  });
});
