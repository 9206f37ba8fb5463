// The MARIVANE_* variables Vite compiled into the bundle.

import type { RawSettings } from './settings';

export function bundledSettings(): RawSettings {
  const env = import.meta.env;
  return {
    MARIVANE_API_BASE_URL: env.MARIVANE_API_BASE_URL,
    MARIVANE_DASHBOARD_BASE_URL: env.MARIVANE_DASHBOARD_BASE_URL,
    MARIVANE_IP_LOOKUP_URL: env.MARIVANE_IP_LOOKUP_URL,
    MARIVANE_STUN_URL: env.MARIVANE_STUN_URL,
  };
}
