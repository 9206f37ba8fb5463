// The window's own texts: labels whose value the window's rules decide, fallbacks
// and the log line of a failed open. Code and tests use these names.

export const LOGIN_LABEL = 'Login';
export const LOGGING_IN_LABEL = 'Logging in...';
export const CLOCK_IN_LABEL = 'Clock In';
export const CLOCK_OUT_LABEL = 'Clock Out';
export const STARTED_AT_PREFIX = 'Started at';
export const LIVE_INDICATOR_TEXT = 'Live screen streaming active';
export const LIVE_STOP_LABEL = 'Stop';
export const LAST_SYNC_CAPTION = 'Last sync';

export const CLOSE_WINDOW_LABEL = 'Close window';
export const MINIMIZE_WINDOW_LABEL = 'Minimize window';
export const SIZE_LOCKED_LABEL = 'Window size locked';
export const PROFILE_TOOLTIP = 'Profile';
export const CLOSE_SIDEBAR_LABEL = 'Close';
export const SESSIONS_REGION_LABEL = 'Sessions';

/** Initials shown when the user has no name. */
export const INITIALS_FALLBACK = 'PM';
export const NAME_FALLBACK = 'User';
export const COMPANY_FALLBACK = 'Company';
/** Version shown when the host cannot tell its own. */
export const VERSION_FALLBACK = '0.1.0';
export const VERSION_PREFIX = 'Version: ';

export const EMAIL_PLACEHOLDER = 'name@company.com';
export const PASSWORD_PLACEHOLDER = 'Enter password';
export const SIGNUP_PATH = '/signup';

/** Reason given to the live view when the employee presses Stop. */
export const LIVE_STOP_REASON_ENDED = 'ended';

export const LOG_OPEN_URL_FAILED = 'Unable to open address in the default browser';
export const LOG_VERSION_FAILED = 'Unable to read app version';
export const LOG_CLOSE_FAILED = 'Unable to close window';
export const LOG_MINIMIZE_FAILED = 'Unable to minimize window';
export const SYNC_BUTTON_LABEL = 'Sync now';
