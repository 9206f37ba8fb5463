// Turns the PNG (or JPEG) bytes of a live frame into a drawable image: WebCodecs'
// ImageDecoder where the engine has it, else (and after its failure) a bitmap.

import { consoleLogger, type Logger } from '../agent/logger';
import { LOG_IMAGE_DECODER_FAILED } from './live_texts';

/** A decoded frame: a VideoFrame (codedWidth/Height) or an ImageBitmap (width/height). */
export interface LiveImage {
  codedWidth?: number;
  codedHeight?: number;
  width?: number;
  height?: number;
  close?(): void;
}

interface ImageDecoderLike {
  decode(options?: { frameIndex?: number }): Promise<{ image: LiveImage }>;
  close(): void;
}

export type ImageDecoderConstructor = new (init: { type: string; data: Uint8Array }) => ImageDecoderLike;

/** The engine facilities the decoder uses; the page's globals by default. */
export interface DecoderEngine {
  ImageDecoder?: ImageDecoderConstructor;
  createImageBitmap(blob: Blob): Promise<LiveImage>;
}

const PNG_START = [137, 80, 78, 71];

export function frameType(bytes: Uint8Array): 'image/png' | 'image/jpeg' {
  return PNG_START.every((b, i) => bytes[i] === b) ? 'image/png' : 'image/jpeg';
}

export function imageSize(image: LiveImage): { width: number; height: number } {
  if (image.codedWidth !== undefined && image.codedHeight !== undefined) {
    return { width: image.codedWidth, height: image.codedHeight };
  }
  return { width: image.width ?? 0, height: image.height ?? 0 };
}

function pageEngine(): DecoderEngine {
  const g = globalThis as unknown as { ImageDecoder?: ImageDecoderConstructor };
  return {
    ImageDecoder: g.ImageDecoder,
    createImageBitmap: (blob) => globalThis.createImageBitmap(blob),
  };
}

export class LiveFrameDecoder {
  private active: ImageDecoderLike | null = null;
  /** Counts close() calls: a decode cut short by close() fails without a fallback. */
  private closes = 0;

  constructor(
    private readonly engine: DecoderEngine = pageEngine(),
    private readonly logger: Logger = consoleLogger,
  ) {}

  async decode(bytes: Uint8Array): Promise<LiveImage> {
    const Decoder = this.engine.ImageDecoder;
    if (Decoder) {
      const closes = this.closes;
      try {
        return await this.decodeWith(Decoder, bytes);
      } catch (error) {
        if (closes !== this.closes) throw error;
        this.logger.warn(LOG_IMAGE_DECODER_FAILED, error);
      }
    }
    return this.engine.createImageBitmap(new Blob([bytes.slice()]));
  }

  /** Releases a decoder still working on a frame; between frames nothing is held. */
  close(): void {
    this.closes++;
    const active = this.active;
    this.active = null;
    try {
      active?.close();
    } catch {
      // Already closed by its own decode.
    }
  }

  private async decodeWith(Decoder: ImageDecoderConstructor, bytes: Uint8Array): Promise<LiveImage> {
    // The whole file is at hand: handed over as one buffer, it is decoded in one pass, with no
    // stream to pump.
    const decoder = new Decoder({ type: frameType(bytes), data: bytes });
    this.active = decoder;
    try {
      const { image } = await decoder.decode({ frameIndex: 0 });
      return image;
    } finally {
      if (this.active === decoder) this.active = null;
      try {
        decoder.close();
      } catch {
        // Closed already by close().
      }
    }
  }
}
