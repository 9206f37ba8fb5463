// Size of the streamed picture for a frame: shrunk to fit 1280 x 720 (or the box given), aspect
// ratio kept, never enlarged. The host scales live frames by the same rule, so they draw 1:1.

import { LIVE_CANVAS_HEIGHT, LIVE_CANVAS_WIDTH } from './live_constants';

export interface PictureSize {
  width: number;
  height: number;
}

export const LIVE_PICTURE_BOX: Readonly<PictureSize> = Object.freeze({ width: LIVE_CANVAS_WIDTH, height: LIVE_CANVAS_HEIGHT });

export function scaledSize(width: number, height: number, box: PictureSize = LIVE_PICTURE_BOX): PictureSize {
  const scale = Math.min(1, box.width / width, box.height / height);
  // Math.round rounds halves up for the positive values met here.
  return {
    width: Math.max(1, Math.round(width * scale)),
    height: Math.max(1, Math.round(height * scale)),
  };
}
