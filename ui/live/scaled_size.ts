// Size of the streamed picture for a frame: shrunk to fit 1280 x 720, aspect ratio kept, never enlarged.

import { LIVE_CANVAS_HEIGHT, LIVE_CANVAS_WIDTH } from './live_constants';

export interface PictureSize {
  width: number;
  height: number;
}

export function scaledSize(width: number, height: number): PictureSize {
  const scale = Math.min(1, LIVE_CANVAS_WIDTH / width, LIVE_CANVAS_HEIGHT / height);
  // Math.round rounds halves up for the positive values met here.
  return {
    width: Math.max(1, Math.round(width * scale)),
    height: Math.max(1, Math.round(height * scale)),
  };
}
