// The live view's own texts: signalling event names, end reasons, status lines
// and console log lines. Code and tests use these names.

// Signalling events.
export const EVENT_CONNECT = 'connect';
export const EVENT_CONNECT_ERROR = 'connect_error';
export const EVENT_DISCONNECT = 'disconnect';
export const EVENT_VIEW_REQUEST = 'live:view-request';
export const EVENT_VIEW_ACCEPTED = 'live:view-accepted';
export const EVENT_VIEW_ENDED = 'live:view-ended';
export const EVENT_OFFER = 'webrtc:offer';
export const EVENT_ANSWER = 'webrtc:answer';
export const EVENT_ICE_CANDIDATE = 'webrtc:ice-candidate';

// Reasons of "live:view-ended" sent by the agent.
export const REASON_NOT_CLOCKED_IN = 'not-clocked-in';
export const REASON_CAPTURE_UNAVAILABLE = 'capture-unavailable';
export const REASON_ERROR = 'error';
export const REASON_ENDED = 'ended';
export const REASON_LOGOUT = 'logout';

// Status lines (`liveMessage`).
export const STATUS_STARTING_CAPTURE = 'Starting native live screen capture...';
export const STATUS_CAPTURE_STOPPED = 'Live screen capture stopped.';
export const STATUS_CAPTURE_UNAVAILABLE = 'Native live capture is unavailable on this device right now.';
export const STATUS_VIEW_REQUESTED = 'Live view requested.';
export const STATUS_REQUEST_NOT_CLOCKED_IN = 'Live view requested, but employee is not clocked in.';
export const STATUS_REQUEST_NO_CAPTURE = 'Live view requested, but native screen capture is unavailable.';
export const STATUS_ICE_FAILED = 'Live screen ICE failed. Retrying connection...';
export const STATUS_START_FAILED = 'Unable to start live screen sharing.';
export const STATUS_SIGNALING_UNAVAILABLE = 'Live signaling unavailable.';
export const STATUS_SIGNALING_DISCONNECTED = 'Live signaling disconnected.';

export function connectionStateStatus(state: string): string {
  return `Live screen connection ${state}.`;
}

// Console log lines (each followed by the error or value it concerns).
export const LOG_SIGNALING_UNAVAILABLE = 'Live signaling unavailable';
export const LOG_ANSWER_FAILED = 'Unable to apply WebRTC answer';
export const LOG_CAPTURE_UNAVAILABLE = 'Native live capture unavailable';
export const LOG_START_FAILED = 'Unable to start live screen stream';
export const LOG_CONNECTION_STATE = 'Live WebRTC connection state';
export const LOG_ICE_STATE = 'Live WebRTC ICE state';
export const LOG_REQUEST_MALFORMED = 'Live view request without a session id ignored';
export const LOG_IMAGE_DECODER_FAILED = 'ImageDecoder failed; falling back to bitmap decode';
export const LOG_FRAME_CAPTURE_ERROR = 'Frame capture error';
export const LOG_WARM_UP_SKIPPED = 'Native capture warm-up skipped';
export const LOG_RELEASE_FAILED = 'Native capture could not release its live frames';
export const LOG_TUNE_FAILED = 'Unable to tune video sender';

// Errors.
export const ERROR_NO_VIDEO_TRACK = 'No native screen video track was created.';
export const ERROR_NO_2D_CONTEXT = '2d context unavailable';

// Texts painted on the streamed canvas.
export const CANVAS_PREPARING = 'Preparing live screen capture\u2026';
export const CANVAS_UNAVAILABLE = 'Live capture temporarily unavailable';
