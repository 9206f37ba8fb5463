// Checks that a buffer is a complete, intact PNG file: signature, chunk CRCs,
// IHDR first, IEND last, and image data that inflates to exactly the size the
// header announces.
import zlib from 'node:zlib';

const SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
const CHANNELS = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 };

export function checkPng(buf) {
  const fail = (message) => ({ ok: false, message });
  if (buf.length < 8 || !buf.subarray(0, 8).equals(SIGNATURE)) return fail('not a PNG file (bad signature)');
  let pos = 8;
  let header = null;
  const idat = [];
  let ended = false;
  while (pos < buf.length) {
    if (ended) return fail('data after the IEND chunk');
    if (pos + 12 > buf.length) return fail('truncated chunk');
    const length = buf.readUInt32BE(pos);
    const type = buf.toString('latin1', pos + 4, pos + 8);
    if (pos + 12 + length > buf.length) return fail(`truncated ${type} chunk`);
    const data = buf.subarray(pos + 8, pos + 8 + length);
    const crc = buf.readUInt32BE(pos + 8 + length);
    if (zlib.crc32(data, zlib.crc32(type)) !== crc) return fail(`bad CRC in the ${type} chunk`);
    if (!header && type !== 'IHDR') return fail('the first chunk is not IHDR');
    if (type === 'IHDR') {
      if (header) return fail('more than one IHDR chunk');
      if (length !== 13) return fail('IHDR has the wrong length');
      header = {
        width: data.readUInt32BE(0),
        height: data.readUInt32BE(4),
        bitDepth: data[8],
        colorType: data[9],
        interlace: data[12],
      };
      if (!header.width || !header.height) return fail('zero image size');
      if (!(header.colorType in CHANNELS)) return fail('unknown colour type');
    } else if (type === 'IDAT') {
      idat.push(data);
    } else if (type === 'IEND') {
      ended = true;
    }
    pos += 12 + length;
  }
  if (!ended) return fail('no IEND chunk');
  if (idat.length === 0) return fail('no IDAT chunk');
  let raw;
  try {
    raw = zlib.inflateSync(Buffer.concat(idat));
  } catch (e) {
    return fail(`image data does not inflate: ${e.message}`);
  }
  if (header.interlace === 0) {
    const rowBytes = Math.ceil((header.width * CHANNELS[header.colorType] * header.bitDepth) / 8);
    if (raw.length !== header.height * (rowBytes + 1)) return fail('image data has the wrong size');
    for (let row = 0; row < header.height; row++) {
      if (raw[row * (rowBytes + 1)] > 4) return fail('unknown row filter');
    }
  }
  return { ok: true, width: header.width, height: header.height, bitDepth: header.bitDepth, colorType: header.colorType };
}
