// The frame-path probe (scripts/bench --frame-paths): the agent's CPU per live frame for each step
// of the page's frame path on its own and together, split by process kind (host, renderer, GPU,
// ...). Tells where a frame's cost sits before a change to the path is measured end to end.
import { setTimeout as sleep } from 'node:timers/promises';
import { startAgent } from '../lib/index.mjs';
import { cpuWindow } from './proc_usage.mjs';

// Each path fetches one frame through the bridge, then: nothing more; decodes it (ImageDecoder,
// or createImageBitmap); decodes it and draws it into a canvas track.
const PAGE_PATHS = `(() => {
  const canvas = document.createElement('canvas');
  canvas.width = 1280;
  canvas.height = 720;
  const ctx = canvas.getContext('2d', { alpha: false, desynchronized: true });
  const track = canvas.captureStream(0).getVideoTracks()[0];
  const frame = (args) => window.__marivane.invoke('capture_live_frame', args);
  const decode = async (bytes) => {
    const decoder = new ImageDecoder({ type: 'image/png', data: new Blob([bytes]).stream() });
    const { image } = await decoder.decode({ frameIndex: 0 });
    decoder.close();
    return image;
  };
  const bitmap = (bytes) => createImageBitmap(new Blob([bytes], { type: 'image/png' }));
  const draw = (image) => {
    ctx.drawImage(image, 0, 0);
    image.close();
    track.requestFrame();
  };
  window.__framePaths = {
    invokeOnly: async (args) => (await frame(args)).length,
    decoderOnly: async (args) => { const b = await frame(args); (await decode(b)).close(); return b.length; },
    bitmapOnly: async (args) => { const b = await frame(args); (await bitmap(b)).close(); return b.length; },
    decoderDraw: async (args) => { const b = await frame(args); draw(await decode(b)); return b.length; },
    bitmapDraw: async (args) => { const b = await frame(args); draw(await bitmap(b)); return b.length; },
  };
})()`;

export const FRAME_PATHS = ['invokeOnly', 'decoderOnly', 'bitmapOnly', 'decoderDraw', 'bitmapDraw'];

// The live view's top rate: eight frames a second, 1280 × 720 at the most.
const FRAME_INTERVAL_MS = 125;
const FRAME_ARGS = { max_width: 1280, max_height: 720 };

/** Per frame path: { path, cpuMsPerFrame, cpuMsPerFrameByKind, bytes } over `frames` frames. */
export async function runFramePaths({ frames, log }) {
  const agent = await startAgent({});
  try {
    const page = agent.page;
    await page.waitForSelector('input[type=email]', { timeout: 60000 });
    await page.evaluate(PAGE_PATHS);
    const results = [];
    for (const path of FRAME_PATHS) {
      log(`frame path ${path}: ${frames} frames`);
      const cpu = cpuWindow(agent.pid);
      let bytes = 0;
      for (let i = 0; i < frames; i++) {
        const started = performance.now();
        bytes = await page.evaluate((p, a) => window.__framePaths[p](a), path, FRAME_ARGS);
        const wait = FRAME_INTERVAL_MS - (performance.now() - started);
        if (wait > 0) await sleep(wait);
      }
      const r = cpu.stop();
      // Percent of one core over r.seconds, as milliseconds per frame.
      const perFrame = (percent) => +((percent * 10 * r.seconds) / frames).toFixed(2);
      results.push({
        path,
        cpuMsPerFrame: +(r.cpuMs / frames).toFixed(2),
        cpuMsPerFrameByKind: Object.fromEntries(Object.entries(r.cpuPercentByKind).map(([k, v]) => [k, perFrame(v)])),
        bytes,
      });
    }
    return results;
  } finally {
    await agent.stop();
  }
}

/** One line per path, for the end of the printed report. */
export function framePathLines(results) {
  return results.map(
    (r) => `${r.path.padEnd(12)} ${r.cpuMsPerFrame.toFixed(1)} ms/frame ${JSON.stringify(r.cpuMsPerFrameByKind)} ${r.bytes} bytes`,
  );
}
