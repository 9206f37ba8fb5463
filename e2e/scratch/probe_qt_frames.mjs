// Scratch: what the agent's engine (Qt WebEngine) accepts for raw frames: an I420 VideoFrame from
// a buffer with a BT.601 limited-range colour space, a VideoFrame wrapping it, and a generated
// track taking both; and what the host's raw frame call returns.
import { startAgent } from '../lib/index.mjs';
const agent = await startAgent({});
try {
  const out = await agent.page.evaluate(async () => {
    const r = { generator: typeof MediaStreamTrackGenerator, videoFrame: typeof VideoFrame };
    const w = 1280, h = 720;
    const planes = new Uint8Array(w * h * 1.5);
    planes.fill(82, 0, w * h);
    planes.fill(90, w * h, w * h * 1.25);
    planes.fill(240, w * h * 1.25);
    for (const [name, init] of [
      ['plain', { format: 'I420', codedWidth: w, codedHeight: h, timestamp: 0 }],
      ['bt601 limited', { format: 'I420', codedWidth: w, codedHeight: h, timestamp: 0, colorSpace: { primaries: 'smpte170m', transfer: 'smpte170m', matrix: 'smpte170m', fullRange: false } }],
      ['subarray', null],
      ['odd width', { format: 'I420', codedWidth: 1279, codedHeight: h, timestamp: 0 }],
    ]) {
      try {
        const data = name === 'subarray' ? new Uint8Array(16 + planes.length).subarray(16) : planes;
        const f = new VideoFrame(data, init ?? { format: 'I420', codedWidth: w, codedHeight: h, timestamp: 0 });
        const wrapped = new VideoFrame(f, { timestamp: 5 });
        r[name] = { format: wrapped.format, coded: [wrapped.codedWidth, wrapped.codedHeight], colorSpace: wrapped.colorSpace.toJSON() };
        const g = new MediaStreamTrackGenerator({ kind: 'video' });
        const writer = g.writable.getWriter();
        await writer.write(wrapped);
        r[name].written = true;
        f.close();
        g.stop();
      } catch (e) {
        r[name] = String(e);
      }
    }
    try {
      const bytes = await window.__marivane.invoke('capture_live_frame', { max_width: 1280, max_height: 720, format: 'i420' });
      const v = new DataView(bytes.buffer, bytes.byteOffset);
      r.host = { type: bytes.constructor.name, length: bytes.length, tag: String.fromCharCode(...bytes.subarray(0, 4)), w: v.getUint32(4, true), h: v.getUint32(8, true), serial: v.getUint32(12, true) };
      r.again = [];
      let since = r.host.serial;
      for (let i = 0; i < 8; i++) {
        await new Promise((ok) => setTimeout(ok, 300));
        const t0 = performance.now();
        const again = await window.__marivane.invoke('capture_live_frame', { max_width: 1280, max_height: 720, format: 'i420', since });
        const ms = Math.round(performance.now() - t0);
        if (again === 'unchanged') r.again.push(['unchanged', ms]);
        else {
          since = new DataView(again.buffer, again.byteOffset).getUint32(12, true);
          r.again.push(['frame ' + since, ms]);
        }
      }
    } catch (e) {
      r.host = String(e);
    }
    return r;
  });
  console.log(JSON.stringify(out, null, 1));
} finally {
  await agent.stop();
}
