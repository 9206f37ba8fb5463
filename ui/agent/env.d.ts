/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly MARIVANE_API_BASE_URL?: string;
  readonly MARIVANE_DASHBOARD_BASE_URL?: string;
  readonly MARIVANE_IP_LOOKUP_URL?: string;
  readonly MARIVANE_STUN_URL?: string;
}
