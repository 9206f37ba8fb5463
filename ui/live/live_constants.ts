// Fixed figures of the live video: picture size, frame rate, bit rate, colours.

export const LIVE_FRAME_RATE = 8;
export const LIVE_FRAME_INTERVAL_MS = 1000 / LIVE_FRAME_RATE;
/** An unchanged screen's frame is written again this often, for viewers that join late or lost a packet. */
export const LIVE_REFRESH_INTERVAL_MS = 1000;
export const LIVE_MAX_BITRATE = 1_800_000;
export const LIVE_CANVAS_WIDTH = 1280;
export const LIVE_CANVAS_HEIGHT = 720;
/** Consecutive failed frames after which the canvas shows a message instead of the picture. */
export const LIVE_ERROR_LIMIT = 10;

export const LIVE_BACKGROUND = '#0f172a';
export const LIVE_MESSAGE_COLOUR = '#94a3b8';
export const LIVE_MESSAGE_FONT = '20px system-ui, sans-serif';
export const LIVE_MESSAGE_X = 32;
export const LIVE_MESSAGE_Y = 56;
