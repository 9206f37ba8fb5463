// Scripts the benchmark puts into pages: the painter that draws the time barcode on the shared
// desktop at every animation frame, and the probe at a viewer that reads it back from every
// presented video frame.
import { BARCODE, pageSource } from './barcode.mjs';

/**
 * Adds the barcode strip on top of a full-screen page at `place` ({ x, y }) and repaints it with
 * the time at every frame.
 */
export function painterScript(place) {
  return `${pageSource()}
(() => {
  const canvas = document.createElement('canvas');
  canvas.width = BARCODE.cells * BARCODE.cellWidth;
  canvas.height = BARCODE.height;
  canvas.style.cssText = 'position:fixed;left:${place.x}px;top:${place.y}px;z-index:2147483647';
  document.body.appendChild(canvas);
  const ctx = canvas.getContext('2d');
  const paint = () => {
    const cells = encodeBarcode(Date.now() % BARCODE.modulus);
    for (let i = 0; i < cells.length; i++) {
      ctx.fillStyle = cells[i] ? '#fff' : '#000';
      ctx.fillRect(i * BARCODE.cellWidth, 0, BARCODE.cellWidth, BARCODE.height);
    }
    requestAnimationFrame(paint);
  };
  requestAnimationFrame(paint);
})();`;
}

/**
 * Installs window.__benchProbe on a viewer page: watch(selector) reads the barcode (at `place` on
 * a screen of screenWidth × screenHeight) from every frame the video element presents; take() returns and clears { ages, damaged } and the
 * element's frame counters.
 */
export function viewerProbeScript(place, screenWidth, screenHeight) {
  return `${pageSource()}
(() => {
  const SAMPLES_PER_CELL = 4;
  const canvas = document.createElement('canvas');
  canvas.width = BARCODE.cells * SAMPLES_PER_CELL;
  canvas.height = SAMPLES_PER_CELL;
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  let ages = [];
  let damaged = 0;
  let generation = 0;
  const read = (video) => {
    const sx = video.videoWidth / ${screenWidth};
    const sy = video.videoHeight / ${screenHeight};
    // The middle half of the strip's height, every cell squeezed to SAMPLES_PER_CELL pixels.
    ctx.drawImage(video, ${place.x} * sx, (${place.y} + BARCODE.height / 4) * sy, BARCODE.cells * BARCODE.cellWidth * sx,
      (BARCODE.height / 2) * sy, 0, 0, canvas.width, canvas.height);
    const data = ctx.getImageData(0, 0, canvas.width, canvas.height).data;
    const lumas = [];
    for (let cell = 0; cell < BARCODE.cells; cell++) {
      let sum = 0;
      for (let y = 1; y <= 2; y++)
        for (let x = 1; x <= 2; x++) {
          const p = (y * canvas.width + cell * SAMPLES_PER_CELL + x) * 4;
          sum += 0.299 * data[p] + 0.587 * data[p + 1] + 0.114 * data[p + 2];
        }
      lumas.push(sum / 4);
    }
    return decodeBarcode(lumas);
  };
  window.__benchProbe = {
    watch(selector) {
      const video = document.querySelector(selector);
      const mine = ++generation;
      const onFrame = () => {
        if (mine !== generation) return;
        const now = Date.now();
        if (video.videoWidth) {
          const value = read(video);
          if (value === null) damaged++;
          else ages.push(barcodeAge(value, now));
        }
        video.requestVideoFrameCallback(onFrame);
      };
      video.requestVideoFrameCallback(onFrame);
    },
    take(selector) {
      const video = document.querySelector(selector);
      const quality = video.getVideoPlaybackQuality();
      const result = { ages, damaged, frames: quality.totalVideoFrames, dropped: quality.droppedVideoFrames,
        width: video.videoWidth, height: video.videoHeight, at: Date.now() };
      ages = [];
      damaged = 0;
      return result;
    },
  };
})();`;
}
