// Formatting of the window's labels that depend on the user's locale, and the
// profile's name fallbacks. `locale` is left unset in the window (the user's
// locale) and fixed in tests.

import { CLOCK_TIME_NONE } from './texts';
import { COMPANY_FALLBACK, INITIALS_FALLBACK, NAME_FALLBACK } from './window_texts';

/** Today's date with short weekday, short month, day and year: "Mon, Dec 14, 2026" in US English. */
export function formatDateLabel(nowMs: number, locale?: string): string {
  return new Date(nowMs).toLocaleDateString(locale, { weekday: 'short', month: 'short', day: 'numeric', year: 'numeric' });
}

/** Hour and minute of the session start in the locale's 12- or 24-hour convention, or "--:--". */
export function formatStartLabel(clockInTime: number | null, locale?: string): string {
  if (clockInTime === null || !Number.isFinite(clockInTime)) return CLOCK_TIME_NONE;
  return new Date(clockInTime).toLocaleTimeString(locale, { hour: '2-digit', minute: '2-digit' });
}

/** A count with the locale's digit grouping: 12,345 in English. */
export function formatCount(value: number, locale?: string): string {
  return new Intl.NumberFormat(locale).format(Number.isFinite(value) ? value : 0);
}

/** First two characters of the name in upper case, or "PM" when there is no name. */
export function profileInitials(fullName: string): string {
  const name = fullName.trim();
  if (name === '') return INITIALS_FALLBACK;
  // Whole code points, so a name starting with an astral character is not cut in half.
  return Array.from(name).slice(0, 2).join('').toUpperCase();
}

export function displayName(fullName: string): string {
  return fullName.trim() === '' ? NAME_FALLBACK : fullName;
}

export function displayCompany(organizationName: string): string {
  return organizationName.trim() === '' ? COMPANY_FALLBACK : organizationName;
}
