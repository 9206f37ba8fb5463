// The agent's own texts: console log lines, status lines and fixed values the
// backend and the window rely on. Each text lives here once; code and tests use
// these names.

// Console log texts (each is followed by the error or answer it concerns).
export const LOG_RESTORE_FAILED = 'Unable to restore auth token';
export const LOG_LOGIN_FAILED = 'Agent login failed';
export const LOG_SESSION_RECOVERY_FAILED = 'Session recovery failed';
export const LOG_RECOVERY_ANSWER_IGNORED = 'Session recovery answer ignored: the employee clocked in or out meanwhile';
export const LOG_CLOCK_IN_FAILED = 'Clock-in failed';
export const LOG_CLOCK_IN_ACTION_FAILED = 'Clock-in action failed';
export const LOG_CLOCK_OUT_FAILED = 'Clock-out failed';
export const LOG_CLEAR_TOKEN_FAILED = 'Unable to clear auth token';
export const LOG_ANALYTICS_FAILED = 'Failed to refresh analytics';
export const LOG_INPUT_COUNTERS_FAILED = 'Unable to read global input counters';
export const LOG_ACTIVE_WINDOW_FAILED = 'Unable to read active window';
export const LOG_NATIVE_LOCATION_FAILED = 'Could not get native location, falling back to IP:';
export const LOG_IP_FALLBACK_FAILED = 'IP fallback also failed:';
export const LOG_SCREENSHOT_WINDOW_FAILED = 'Unable to read active window for screenshot';
export const LOG_SCREENSHOT_FAILED = 'Screenshot capture/upload failed:';
export const LOG_UPDATE_FAILED = 'Agent update check failed';
export const LOG_RECORD_FAILED = 'Unable to keep a record for sending:';
export const LOG_RECORD_SET_ASIDE = 'Record refused by the backend and set aside:';
export const LOG_DELIVERY_PAUSED = 'Backend unreachable; sending paused, next try in ms:';
export const LOG_DELIVERY_RESUMED = 'Backend reachable again; sending the waiting records:';
export const LOG_DELIVERY_FAILED = 'Sending waiting records failed:';
export const LOG_DELIVERY_SIGNED_OUT = 'The backend refused the token while sending records; signing out, the records wait:';
export const LOG_STORE_UNAVAILABLE = 'Local store unavailable; records are kept in memory only:';
export const LOG_LOCAL_STATE_FAILED = 'Unable to keep the profile or open session on this computer:';
export const LOG_OFFLINE_START = 'Backend unreachable at start; signed in from the saved profile:';
export const LOG_AUTH_RECHECK_FAILED = 'Backend still unreachable; checking the sign-in again in ms:';
export const LOG_SCREENSHOT_RECORDED = 'Screenshot kept for sending:';

// Error text of an answer whose status makes the exchange a failure; the status follows.
export const HTTP_STATUS_ERROR_PREFIX = 'The backend answered with status ';

// Status texts shown under the sign-in form or the clock button.
export const STATUS_LOGIN_FAILED = 'Login failed';
export const STATUS_LOGIN_UNREACHABLE = 'Unable to login. Check backend connectivity.';
export const STATUS_CLOCK_IN_ACTION_FAILED = 'Clock-in action failed. Please try again.';
export const STATUS_UPDATE_INSTALLING_PREFIX = 'Installing Marivane update ';
export const STATUS_UPDATE_INSTALLING_SUFFIX = '...';

// Delivery of the records kept in the outbox (status line).
export const STATUS_OFFLINE = 'Offline — the backend cannot be reached';
export const STATUS_MEMORY_ONLY = 'Local store unavailable — records are kept in memory only';

/** "Offline — 37 records waiting to be sent". */
export function offlineWaitingStatus(waiting: number): string {
  return `Offline — ${waiting.toLocaleString('en-US')} ${waiting === 1 ? 'record' : 'records'} waiting to be sent`;
}

/** "Sending waiting records — 120 of 5,800 sent". */
export function sendingStatus(sent: number, total: number): string {
  return `Sending waiting records — ${sent.toLocaleString('en-US')} of ${total.toLocaleString('en-US')} sent`;
}

export function updateInstallingStatus(version: string): string {
  return STATUS_UPDATE_INSTALLING_PREFIX + version + STATUS_UPDATE_INSTALLING_SUFFIX;
}

// Values sent to the backend or shown as defaults.
export const DEVICE_LABEL = 'Desktop Agent';
export const EMPLOYEE_ROLE = 'EMPLOYEE';
export const UNKNOWN_APP_NAME = 'Unknown';
export const PROJECT_NAME = 'Default Project';
export const SCREENSHOT_FILE_NAME = 'screenshot.png';
export const SCREENSHOT_CONTENT_TYPE = 'image/png';
export const LOCATION_SOURCE_GPS = 'gps';
export const LOCATION_SOURCE_IP = 'ip';
export const COUNTER_SOURCE_GLOBAL = 'global';
export const COUNTER_SOURCE_FALLBACK = 'fallback';
export const LAST_SYNC_NEVER = 'Never';
export const LAST_SYNC_TODAY_PREFIX = 'Today at';
export const LIVE_STOP_REASON_LOGOUT = 'logout';

// Diagnostic lines of the bottom bar.
export const DIAG_NOT_AVAILABLE = 'N/A';

// Session row and timer formatting.
export const CLOCK_TIME_NONE = '--:--';
export const DAY_LABEL_TODAY = 'Today';
export const DAY_LABEL_RECENT = 'Recent';
export const DURATION_UNIT = 'h';
