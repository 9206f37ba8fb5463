// Raw live frames: the host's I420 pictures (a 16-byte header — "I420", width, height and the
// frame's serial as little-endian 32-bit numbers — then the Y, U and V planes, rows packed),
// wrapped in a VideoFrame of that format for the generated track: no image decoder, no canvas.
// The host converts with BT.601 limited range, which is what the engine's own screen capture
// hands its encoder, so the frame says so.

import type { LiveImage } from './frame_decoder';

export const RAW_HEADER_BYTES = 16;
const TAG = [73, 52, 50, 48]; // "I420"

export interface RawPicture {
  width: number;
  height: number;
  serial: number;
  /** The three planes, back to back. */
  planes: Uint8Array;
}

/** Reads a raw frame's header; throws when the bytes are not a whole I420 picture. */
export function readRawFrame(bytes: Uint8Array): RawPicture {
  if (bytes.length < RAW_HEADER_BYTES || !TAG.every((b, i) => bytes[i] === b)) throw new Error('Not a raw I420 frame');
  const view = new DataView(bytes.buffer, bytes.byteOffset, RAW_HEADER_BYTES);
  const width = view.getUint32(4, true);
  const height = view.getUint32(8, true);
  const serial = view.getUint32(12, true);
  const chroma = Math.ceil(width / 2) * Math.ceil(height / 2);
  if (width === 0 || height === 0 || bytes.length !== RAW_HEADER_BYTES + width * height + 2 * chroma) {
    throw new Error(`Raw frame of ${width}x${height} has ${bytes.length} bytes`);
  }
  return { width, height, serial, planes: bytes.subarray(RAW_HEADER_BYTES) };
}

export interface RawVideoFrameInit {
  format: 'I420';
  codedWidth: number;
  codedHeight: number;
  timestamp: number;
  colorSpace: { primaries: string; transfer: string; matrix: string; fullRange: boolean };
}

export type RawVideoFrameConstructor = new (data: Uint8Array, init: RawVideoFrameInit) => LiveImage;

/** BT.601 (SMPTE 170M) limited range: the host's conversion. */
export const RAW_COLOUR_SPACE = Object.freeze({ primaries: 'smpte170m', transfer: 'smpte170m', matrix: 'smpte170m', fullRange: false });

/**
 * Turns raw frame bytes into VideoFrames and remembers the serial of the last one, which the
 * next capture names so the host can answer "unchanged".
 */
export class RawFrameDecoder {
  /** The serial of the last frame made; null before the first. */
  since: number | null = null;

  constructor(private readonly VideoFrame: RawVideoFrameConstructor) {}

  async decode(bytes: Uint8Array): Promise<LiveImage> {
    const picture = readRawFrame(bytes);
    // The engine copies the planes into its own frame: `bytes` can go at once.
    const frame = new this.VideoFrame(picture.planes, {
      format: 'I420',
      codedWidth: picture.width,
      codedHeight: picture.height,
      timestamp: 0,
      colorSpace: { ...RAW_COLOUR_SPACE },
    });
    this.since = picture.serial;
    return frame;
  }

  /** Forgets the last serial: the next capture gets a whole frame. */
  close(): void {
    this.since = null;
  }
}
