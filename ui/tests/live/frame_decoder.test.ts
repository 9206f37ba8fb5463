import { describe, expect, it } from 'vitest';
import { type DecoderEngine, type ImageDecoderConstructor, LiveFrameDecoder } from '../../live/frame_decoder';
import { LOG_IMAGE_DECODER_FAILED } from '../../live/live_texts';
import { RecordingLogger } from '../support/recording_logger';

const PNG = Uint8Array.from([137, 80, 78, 71, 13, 10, 26, 10, 1, 2, 3]);
const JPEG = Uint8Array.from([255, 216, 255, 224, 0]);

/** An engine whose ImageDecoder fails on the frames listed in `failOn` (by call number, from 1). */
function engine(failOn: number[] = []) {
  const seen: { type: string; bytes: number[]; closed: boolean }[] = [];
  const bitmaps: number[][] = [];
  const Decoder = class {
    private readonly record: { type: string; bytes: number[]; closed: boolean };
    private readonly data: Uint8Array;
    constructor(init: { type: string; data: Uint8Array }) {
      this.record = { type: init.type, bytes: [], closed: false };
      this.data = init.data;
      seen.push(this.record);
    }
    async decode() {
      this.record.bytes = [...this.data];
      if (failOn.includes(seen.length)) throw new Error('EncodingError');
      return { image: { codedWidth: 1920, codedHeight: 1080, close() {} } };
    }
    close() {
      this.record.closed = true;
    }
  };
  const value: DecoderEngine = {
    ImageDecoder: Decoder as unknown as ImageDecoderConstructor,
    createImageBitmap: async (blob) => {
      bitmaps.push([...new Uint8Array(await blob.arrayBuffer())]);
      return { width: 800, height: 600, close() {} };
    },
  };
  return { value, seen, bitmaps };
}

describe('LiveFrameDecoder', () => {
  it('decodes with ImageDecoder, typed by the first bytes, and closes the decoder', async () => {
    const e = engine();
    const decoder = new LiveFrameDecoder(e.value, new RecordingLogger());
    expect(await decoder.decode(PNG)).toMatchObject({ codedWidth: 1920, codedHeight: 1080 });
    await decoder.decode(JPEG);
    expect(e.seen).toEqual([
      { type: 'image/png', bytes: [...PNG], closed: true },
      { type: 'image/jpeg', bytes: [...JPEG], closed: true },
    ]);
    expect(e.bitmaps).toEqual([]);
  });

  it('falls back to a bitmap for a frame ImageDecoder refuses, and tries ImageDecoder again next time', async () => {
    const e = engine([1]);
    const logger = new RecordingLogger();
    const decoder = new LiveFrameDecoder(e.value, logger);
    expect(await decoder.decode(PNG)).toMatchObject({ width: 800, height: 600 });
    expect(e.bitmaps).toEqual([[...PNG]]);
    expect(logger.lines).toEqual([{ level: 'warn', text: LOG_IMAGE_DECODER_FAILED, detail: new Error('EncodingError') }]);
    expect(await decoder.decode(PNG)).toMatchObject({ codedWidth: 1920 });
    expect(e.seen.map((s) => s.closed)).toEqual([true, true]);
  });

  it('a decode cut short by close() fails without a fallback or a warning', async () => {
    const e = engine();
    let abort!: (reason: unknown) => void;
    const Held = class {
      decode() {
        return new Promise((_resolve, reject) => (abort = reject));
      }
      close() {
        abort(new Error('Aborted by failure.'));
      }
    };
    const logger = new RecordingLogger();
    const decoder = new LiveFrameDecoder({ ...e.value, ImageDecoder: Held as unknown as ImageDecoderConstructor }, logger);
    const pending = decoder.decode(PNG);
    await new Promise((resolve) => setImmediate(resolve));
    decoder.close();
    await expect(pending).rejects.toThrow('Aborted by failure.');
    expect([logger.lines, e.bitmaps]).toEqual([[], []]);
  });

  it('uses bitmaps only when the engine has no ImageDecoder, from a copy of the bytes', async () => {
    const e = engine();
    const logger = new RecordingLogger();
    const decoder = new LiveFrameDecoder({ createImageBitmap: e.value.createImageBitmap }, logger);
    const bytes = PNG.slice();
    const image = decoder.decode(bytes);
    bytes.fill(0);
    await image;
    expect(e.bitmaps).toEqual([[...PNG]]);
    expect(logger.lines).toEqual([]);
  });
});
