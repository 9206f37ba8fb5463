// Build-time settings, resolved once when the window is created.

export const DEFAULT_LOCAL_ORIGIN = 'http://127.0.0.1:47800';

export interface AgentSettings {
  apiBase: string;
  dashboardBase: string;
  ipLookupBase: string;
  /** STUN server address for the live view; empty means no ICE servers. */
  stunUrl: string;
}

export interface RawSettings {
  MARIVANE_API_BASE_URL?: string;
  MARIVANE_DASHBOARD_BASE_URL?: string;
  MARIVANE_IP_LOOKUP_URL?: string;
  MARIVANE_STUN_URL?: string;
}

export class SettingError extends Error {
  override name = 'SettingError';
}

export function settingRequiredMessage(label: string, key: string): string {
  return `${label} (${key}) is required`;
}

/** Trims the value, rejects an empty one naming the setting, and drops one trailing "/". */
export function resolveBaseUrl(value: string, label: string, key: string): string {
  const trimmed = value.trim();
  if (trimmed === '') throw new SettingError(settingRequiredMessage(label, key));
  return trimmed.endsWith('/') ? trimmed.slice(0, -1) : trimmed;
}

/** Unset variables take the loopback defaults; a variable set to blank is an error. */
export function resolveSettings(raw: RawSettings): AgentSettings {
  const pick = (value: string | undefined) => (value === undefined ? DEFAULT_LOCAL_ORIGIN : value);
  return {
    apiBase: resolveBaseUrl(pick(raw.MARIVANE_API_BASE_URL), 'API base URL', 'MARIVANE_API_BASE_URL'),
    dashboardBase: resolveBaseUrl(
      pick(raw.MARIVANE_DASHBOARD_BASE_URL),
      'Dashboard base URL',
      'MARIVANE_DASHBOARD_BASE_URL',
    ),
    ipLookupBase: resolveBaseUrl(
      pick(raw.MARIVANE_IP_LOOKUP_URL),
      'IP geolocation URL',
      'MARIVANE_IP_LOOKUP_URL',
    ),
    stunUrl: (raw.MARIVANE_STUN_URL ?? '').trim(),
  };
}
