// Scratch: CPU per frame of the page-side frame paths, host and renderer split.
import { setTimeout as sleep } from 'node:timers/promises';
import { startAgent } from '../lib/index.mjs';
import { cpuWindow } from '../bench/proc_usage.mjs';

const FRAMES = Number(process.env.FRAMES ?? 40);
const agent = await startAgent({});
try {
  const page = agent.page;
  await page.waitForSelector('input[type=email]', { timeout: 60000 });
  if (process.env.SYNC) await page.evaluate(() => { window.__sync = true; });
  if (process.env.SOFT) await page.evaluate(() => { window.__soft = true; });
  const gl = await page.evaluate(() => { const c = document.createElement('canvas').getContext('webgl'); if (!c) return 'no webgl'; const e = c.getExtension('WEBGL_debug_renderer_info'); return e ? c.getParameter(e.UNMASKED_RENDERER_WEBGL) : c.getParameter(c.RENDERER); });
  console.log('webgl renderer:', gl);
  await page.evaluate(() => {
    const canvas = document.createElement('canvas');
    canvas.width = 1280; canvas.height = 720;
    const ctx = canvas.getContext('2d', { alpha: false, desynchronized: !window.__sync, willReadFrequently: location.hash === '#soft' || window.__soft === true });
    const stream = canvas.captureStream(0);
    const track = stream.getVideoTracks()[0];
    window.__x = { canvas, ctx, track, stream };
    window.__variants = {
      async invokeOnly(args) { const b = await window.__marivane.invoke('capture_live_frame', args); return b.length; },
      async decoderDraw(args) {
        const b = await window.__marivane.invoke('capture_live_frame', args);
        const d = new ImageDecoder({ type: 'image/png', data: new Blob([b]).stream() });
        const { image } = await d.decode({ frameIndex: 0 });
        ctx.drawImage(image, 0, 0); image.close(); d.close(); track.requestFrame(); return b.length;
      },
      async bitmapDraw(args) {
        const b = await window.__marivane.invoke('capture_live_frame', args);
        const image = await createImageBitmap(new Blob([b], { type: 'image/png' }));
        ctx.drawImage(image, 0, 0); image.close(); track.requestFrame(); return b.length;
      },
      async bitmapDrawNoFrame(args) {
        const b = await window.__marivane.invoke('capture_live_frame', args);
        const image = await createImageBitmap(new Blob([b], { type: 'image/png' }));
        ctx.drawImage(image, 0, 0); image.close(); return b.length;
      },
      async bitmapOnly(args) {
        const b = await window.__marivane.invoke('capture_live_frame', args);
        const image = await createImageBitmap(new Blob([b], { type: 'image/png' }));
        image.close(); return b.length;
      },
      async requestOnly(args) {
        const b = await window.__marivane.invoke('capture_live_frame', args);
        ctx.fillRect(0, 0, 4, 4); track.requestFrame(); return b.length;
      },
      async putRaw(args) {
        const b = await window.__marivane.invoke('capture_live_frame', args);
        if (!window.__img) window.__img = new ImageData(1280, 720);
        ctx.putImageData(window.__img, 0, 0); track.requestFrame(); return b.length;
      },
      async decoderOnly(args) {
        const b = await window.__marivane.invoke('capture_live_frame', args);
        const d = new ImageDecoder({ type: 'image/png', data: new Blob([b]).stream() });
        const { image } = await d.decode({ frameIndex: 0 }); image.close(); d.close(); return b.length;
      },
    };
  });
  const args = { max_width: 1280, max_height: 720 };
  for (const variant of (process.env.VARIANTS ?? 'invokeOnly,bitmapOnly,bitmapDrawNoFrame,requestOnly,putRaw,bitmapDraw').split(',')) {
    const cpu = cpuWindow(agent.pid);
    let size = 0;
    for (let i = 0; i < FRAMES; i++) {
      const t0 = performance.now();
      size = await page.evaluate((v, a) => window.__variants[v](a), variant, args);
      const wait = 125 - (performance.now() - t0);
      if (wait > 0) await sleep(wait);
    }
    const r = cpu.stop();
    const per = Object.fromEntries(Object.entries(r.cpuPercentByKind).map(([k, v]) => [k, ((v * 10 * r.seconds) / FRAMES).toFixed(1)]));
    console.log(`${variant.padEnd(12)} ${(r.cpuMs / FRAMES).toFixed(1)} ms/frame ${JSON.stringify(per)} bytes ${size}`);
  }
} finally {
  await agent.stop();
}
