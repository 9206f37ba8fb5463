// Raw live frames: the host's I420 pictures, wrapped in a VideoFrame of that format for the
// generated track: no image decoder, no canvas. Two kinds of reply, numbers little-endian 32-bit:
// - a whole picture: "I420", width, height, the frame's serial (16 bytes), then the Y, U and V
//   planes, rows packed;
// - an update: "I42D", width, height, serial, the serial of the picture it updates, the number
//   of bands (24 bytes), each band's first row and row count (even numbers), then each band's Y
//   rows, U rows and V rows (half as many each); other rows stay as they were.
// The page keeps the picture in one buffer, so an update touches only its bands. The host
// converts with BT.601 limited range, which is what the engine's own screen capture hands its
// encoder, so the frame says so.

import type { LiveImage } from './frame_decoder';

export const RAW_HEADER_BYTES = 16;
export const RAW_UPDATE_HEADER_BYTES = 24;
const TAG = [73, 52, 50, 48]; // "I420"
const UPDATE_TAG = [73, 52, 50, 68]; // "I42D"

const hasTag = (bytes: Uint8Array, tag: number[]) => bytes.length >= 4 && tag.every((b, i) => bytes[i] === b);

export interface RawPicture {
  width: number;
  height: number;
  serial: number;
  /** The three planes, back to back. */
  planes: Uint8Array;
}

/** Reads a raw frame's header; throws when the bytes are not a whole I420 picture. */
export function readRawFrame(bytes: Uint8Array): RawPicture {
  if (bytes.length < RAW_HEADER_BYTES || !hasTag(bytes, TAG)) throw new Error('Not a raw I420 frame');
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

export interface RawBand {
  first: number;
  rows: number;
}

export interface RawUpdate {
  width: number;
  height: number;
  serial: number;
  /** The serial of the picture the bands update. */
  base: number;
  bands: RawBand[];
  /** The bands' rows, in the order of `bands`. */
  rows: Uint8Array;
}

/** Whether the bytes are an update rather than a whole picture. */
export const isRawUpdate = (bytes: Uint8Array) => hasTag(bytes, UPDATE_TAG);

/** Reads an update; throws when its bands do not lie inside its picture or the bytes do not match them. */
export function readRawUpdate(bytes: Uint8Array): RawUpdate {
  if (bytes.length < RAW_UPDATE_HEADER_BYTES || !isRawUpdate(bytes)) throw new Error('Not a raw frame update');
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.length);
  const [width, height, serial, base, count] = [4, 8, 12, 16, 20].map((at) => view.getUint32(at, true)) as [number, number, number, number, number];
  if (width === 0 || height === 0 || width % 2 !== 0 || height % 2 !== 0) throw new Error(`Raw frame update of ${width}x${height}`);
  if (count > height / 2 || RAW_UPDATE_HEADER_BYTES + 8 * count > bytes.length) throw new Error(`Raw frame update with ${count} bands`);
  const bands: RawBand[] = [];
  let end = 0;
  let rowBytes = 0;
  for (let i = 0; i < count; i++) {
    const first = view.getUint32(RAW_UPDATE_HEADER_BYTES + 8 * i, true);
    const rows = view.getUint32(RAW_UPDATE_HEADER_BYTES + 8 * i + 4, true);
    // In order, apart, inside the picture, in row pairs.
    if (first < end || rows === 0 || first % 2 !== 0 || rows % 2 !== 0 || rows > height - first) {
      throw new Error(`Raw frame update band ${first}+${rows} of ${height} rows`);
    }
    end = first + rows;
    rowBytes += rows * width * 1.5;
    bands.push({ first, rows });
  }
  const start = RAW_UPDATE_HEADER_BYTES + 8 * count;
  if (bytes.length !== start + rowBytes) throw new Error(`Raw frame update of ${width}x${height} has ${bytes.length} bytes`);
  return { width, height, serial, base, bands, rows: bytes.subarray(start) };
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
 * Turns raw frame bytes into VideoFrames of the picture the page keeps, and remembers the serial
 * of that picture, which the next capture names so the host can answer "unchanged" or send an
 * update of it.
 */
export class RawFrameDecoder {
  /** The serial of the kept picture; null before the first and after close(). */
  since: number | null = null;
  private picture: Uint8Array | null = null;
  private width = 0;
  private height = 0;

  constructor(private readonly VideoFrame: RawVideoFrameConstructor) {}

  /** The new picture as a frame; null for an update that changed nothing. */
  async decode(bytes: Uint8Array): Promise<LiveImage | null> {
    if (isRawUpdate(bytes)) {
      if (!this.apply(readRawUpdate(bytes))) return null;
    } else {
      const picture = readRawFrame(bytes);
      if (this.picture?.length !== picture.planes.length) this.picture = new Uint8Array(picture.planes.length);
      this.picture.set(picture.planes);
      [this.width, this.height, this.since] = [picture.width, picture.height, picture.serial];
    }
    // The engine copies the planes into its own frame: the kept picture stays the page's.
    return new this.VideoFrame(this.picture as Uint8Array, {
      format: 'I420',
      codedWidth: this.width,
      codedHeight: this.height,
      timestamp: 0,
      colorSpace: { ...RAW_COLOUR_SPACE },
    });
  }

  /** Forgets the kept picture: the next capture gets a whole frame. */
  close(): void {
    this.since = null;
    this.picture = null;
  }

  /** Writes an update's bands into the kept picture; false when it changed nothing. */
  private apply(update: RawUpdate): boolean {
    const picture = this.picture;
    if (!picture || update.base !== this.since || update.width !== this.width || update.height !== this.height) {
      // The host sends the whole picture to a page that names none.
      this.since = null;
      throw new Error(`Raw frame update of picture ${update.base}, which the page does not have`);
    }
    const { width, height } = update;
    const lumaBytes = width * height;
    const chromaWidth = width / 2;
    let at = 0;
    const copy = (offset: number, length: number) => {
      picture.set(update.rows.subarray(at, at + length), offset);
      at += length;
    };
    for (const { first, rows } of update.bands) {
      copy(first * width, rows * width);
      copy(lumaBytes + (first / 2) * chromaWidth, (rows / 2) * chromaWidth);
      copy(lumaBytes + (lumaBytes >> 2) + (first / 2) * chromaWidth, (rows / 2) * chromaWidth);
    }
    this.since = update.serial;
    return update.bands.length > 0;
  }
}
