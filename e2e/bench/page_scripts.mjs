// Scripts the benchmark puts into pages: the scenes of the shared desktop with the time barcode
// painted on top, and the probe at a viewer that reads it back from every
// presented video frame.
import { BARCODE, pageSource } from './barcode.mjs';

/** The scenes the live view is measured on, each against the engine's own share. */
export const SCENES = ['full motion', 'office', 'static', 'video'];

/**
 * Sets up `scene` on the shared desktop page (a fresh copy of the office desktop is loaded
 * first) and adds the barcode strip at `place` ({ x, y }), repainted with the time at every
 * animation frame, or once a second in the static scene.
 *   full motion: a full-screen picture moving at every frame behind the strip;
 *   office: the desktop's windows, a typing robot in the editor (a character every 120 ms);
 *   static: the desktop with its clock and terminal stopped;
 *   video: the static desktop with a moving picture in a 640 × 360 box.
 */
export function sceneScript(scene, place) {
  if (!SCENES.includes(scene)) throw new Error(`unknown scene ${scene}`);
  // In a block: the page keeps its global bindings when its content is replaced between scenes.
  return `{
${pageSource()}
(() => {
  const scene = ${JSON.stringify(scene)};
  const layer = (css, z) => {
    const c = document.createElement('canvas');
    c.style.cssText = css + ';position:fixed;z-index:' + z;
    document.body.appendChild(c);
    return c;
  };
  if (scene !== 'office') for (let id = setInterval(() => {}, 1000); id > 0; id--) clearInterval(id);
  if (scene === 'office') {
    const code = document.getElementById('code');
    const text = 'function total(items) { return items.reduce((sum, item) => sum + item.price * item.count, 0); }\\n';
    let at = 0;
    setInterval(() => { code.textContent += text[at++ % text.length]; code.scrollTop = code.scrollHeight; }, 120);
  }
  const movers = [];
  if (scene === 'full motion') movers.push(layer('left:0;top:0;width:100vw;height:100vh', 2147483600));
  if (scene === 'video') movers.push(layer('left:${Math.max(0, place.x)}px;top:${place.y + 80}px;width:640px;height:360px', 2147483600));
  for (const m of movers) {
    m.width = m.clientWidth;
    m.height = m.clientHeight;
  }
  // A moving picture: drifting colour bands and circles, different in every frame everywhere.
  const paintMover = (m, t) => {
    const ctx = m.getContext('2d');
    const g = ctx.createLinearGradient(0, 0, m.width, m.height);
    for (let k = 0; k <= 4; k++) g.addColorStop(k / 4, 'hsl(' + ((t / 8 + k * 70) % 360) + ',70%,' + (35 + 20 * Math.sin(t / 300 + k)) + '%)');
    ctx.fillStyle = g;
    ctx.fillRect(0, 0, m.width, m.height);
    for (let k = 0; k < 24; k++) {
      ctx.fillStyle = 'hsla(' + (k * 47 % 360) + ',80%,60%,0.7)';
      ctx.beginPath();
      ctx.arc((Math.sin(t / 700 + k) * 0.5 + 0.5) * m.width, (Math.cos(t / 900 + k * 1.3) * 0.5 + 0.5) * m.height, 20 + k * 3, 0, 7);
      ctx.fill();
    }
  };
  const strip = layer('left:${place.x}px;top:${place.y}px', 2147483647);
  strip.width = BARCODE.cells * BARCODE.cellWidth;
  strip.height = BARCODE.height;
  const ctx = strip.getContext('2d');
  const paintStrip = () => {
    const cells = encodeBarcode(Date.now() % BARCODE.modulus);
    for (let i = 0; i < cells.length; i++) {
      ctx.fillStyle = cells[i] ? '#fff' : '#000';
      ctx.fillRect(i * BARCODE.cellWidth, 0, BARCODE.cellWidth, BARCODE.height);
    }
  };
  if (scene === 'static') {
    paintStrip();
    setInterval(paintStrip, 1000);
  }
  const frame = (t) => {
    for (const m of movers) paintMover(m, t);
    if (scene !== 'static') paintStrip();
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
})();
}`;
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
