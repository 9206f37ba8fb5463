// A timestamp barcode for glass-to-glass latency: the screen shows the current time (milliseconds,
// modulo 2^24) as a row of black and white cells, and the viewer reads it back from each
// presented frame. Every bit is two cells of opposite colour (a read where the two look alike
// is damaged), and a CRC-8 over the value rejects torn or misread frames.
//
// The functions below reference only their arguments and BARCODE, so pages get them as source
// text (see pageSource()).

export const BARCODE = {
  valueBits: 24,
  crcBits: 8,
  // Size of a cell on the screen (pixels): ≥ 10 px wide after scaling 1920 → 1280.
  cellWidth: 16,
  height: 40,
  // Smallest luma difference between the two cells of a bit for a clean read.
  minContrast: 60,
};
BARCODE.cells = 2 * (BARCODE.valueBits + BARCODE.crcBits);
BARCODE.modulus = 2 ** BARCODE.valueBits;

/** CRC-8 (polynomial 0x07) of the value's three bytes, most significant first. */
export function barcodeCrc(value) {
  let crc = 0;
  for (const byte of [(value >>> 16) & 0xff, (value >>> 8) & 0xff, value & 0xff]) {
    crc ^= byte;
    for (let i = 0; i < 8; i++) crc = crc & 0x80 ? ((crc << 1) ^ 0x07) & 0xff : (crc << 1) & 0xff;
  }
  return crc;
}

/** The cells of `value` (0 ≤ value < 2^24), left to right: 1 = white, 0 = black. */
export function encodeBarcode(value) {
  if (!Number.isInteger(value) || value < 0 || value >= BARCODE.modulus) throw new RangeError(`barcode value out of range: ${value}`);
  const word = value * 256 + barcodeCrc(value);
  const bits = BARCODE.valueBits + BARCODE.crcBits;
  const cells = [];
  for (let i = bits - 1; i >= 0; i--) {
    const bit = Math.floor(word / 2 ** i) % 2;
    cells.push(bit, 1 - bit);
  }
  return cells;
}

/** The value read from one luma sample (0–255) per cell, or null for a damaged read. */
export function decodeBarcode(lumas) {
  if (lumas.length !== BARCODE.cells) return null;
  let word = 0;
  for (let i = 0; i < lumas.length; i += 2) {
    const difference = lumas[i] - lumas[i + 1];
    if (!(Math.abs(difference) >= BARCODE.minContrast)) return null;
    word = word * 2 + (difference > 0 ? 1 : 0);
  }
  const value = Math.floor(word / 256);
  return barcodeCrc(value) === word % 256 ? value : null;
}

/** Milliseconds from a value shown at the screen to `nowMs`, allowing for the wrap-around. */
export function barcodeAge(value, nowMs) {
  return (((nowMs % BARCODE.modulus) - value) % BARCODE.modulus + BARCODE.modulus) % BARCODE.modulus;
}

/** The definitions above as a script for a page. */
export function pageSource() {
  return `const BARCODE = ${JSON.stringify(BARCODE)};\n${[barcodeCrc, encodeBarcode, decodeBarcode, barcodeAge].join('\n')}\n`;
}

const MARGIN = 24;

/**
 * Where the strip goes on a screen of `screen` = [width, height] so that the window `avoid`
 * ({ x, y, width, height }) leaves it visible: { x, y } (screen pixels).
 */
export function barcodePlace(screen, avoid) {
  const width = BARCODE.cells * BARCODE.cellWidth;
  const overlaps = (x, y) => x < avoid.x + avoid.width && avoid.x < x + width && y < avoid.y + avoid.height && avoid.y < y + BARCODE.height;
  const candidates = [
    [MARGIN, MARGIN],
    [avoid.x + avoid.width + MARGIN, MARGIN],
    [avoid.x - MARGIN - width, MARGIN],
    [MARGIN, avoid.y + avoid.height + MARGIN],
    [MARGIN, avoid.y - MARGIN - BARCODE.height],
  ];
  const fits = ([x, y]) => x >= 0 && y >= 0 && x + width <= screen[0] && y + BARCODE.height <= screen[1] && !overlaps(x, y);
  const found = candidates.find(fits);
  if (!found) throw new Error(`no room for the ${width}×${BARCODE.height} barcode beside the window at ${JSON.stringify(avoid)}`);
  return { x: found[0], y: found[1] };
}
