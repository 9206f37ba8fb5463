// Scratch: canvas capture vs a track generator, each into a VP8 encoder of a local peer pair.
import { setTimeout as sleep } from 'node:timers/promises';
import { startAgent } from '../lib/index.mjs';
import { cpuWindow } from '../bench/proc_usage.mjs';

const FRAMES = Number(process.env.FRAMES ?? 40);
const agent = await startAgent({ env: { QTWEBENGINE_CHROMIUM_FLAGS: '--allow-loopback-in-peer-connection --disable-features=WebRtcHideLocalIpsWithMdns' } });
try {
  const page = agent.page;
  await page.waitForSelector('input[type=email]', { timeout: 60000 });
  console.log('generator:', await page.evaluate(() => typeof MediaStreamTrackGenerator));
  await page.evaluate(async (mode) => {
    const canvas = document.createElement('canvas');
    canvas.width = 1280; canvas.height = 720;
    const ctx = canvas.getContext('2d', { alpha: false, desynchronized: true });
    let track, writer;
    if (mode === 'generator') {
      track = new MediaStreamTrackGenerator({ kind: 'video' });
      writer = track.writable.getWriter();
    } else {
      track = canvas.captureStream(0).getVideoTracks()[0];
    }
    track.contentHint = 'detail';
    const a = new RTCPeerConnection(), b = new RTCPeerConnection();
    a.onicecandidate = (e) => e.candidate && b.addIceCandidate(e.candidate);
    b.onicecandidate = (e) => e.candidate && a.addIceCandidate(e.candidate);
    let received = 0;
    b.ontrack = (e) => { const v = document.createElement('video'); v.muted = true; v.srcObject = new MediaStream([e.track]); window.__v = v; v.play(); };
    a.addTrack(track, new MediaStream([track]));
    await a.setLocalDescription(); await b.setRemoteDescription(a.localDescription);
    await b.setLocalDescription(); await a.setRemoteDescription(b.localDescription);
    let ts = 0;
    window.__step = async (args) => {
      const bytes = await window.__marivane.invoke('capture_live_frame', args);
      const d = new ImageDecoder({ type: 'image/png', data: new Blob([bytes]).stream() });
      const { image } = await d.decode({ frameIndex: 0 });
      d.close();
      if (mode === 'generator') {
        const frame = new VideoFrame(image, { timestamp: (ts += 125000) });
        image.close();
        await writer.write(frame);
      } else {
        ctx.drawImage(image, 0, 0); image.close(); track.requestFrame();
      }
      return bytes.length;
    };
    window.__stats = async () => { let s = {}; (await a.getStats()).forEach((r) => { if (r.type === 'outbound-rtp') s = { sent: r.framesEncoded, enc: r.totalEncodeTime }; }); return s; };
  }, process.env.MODE ?? 'canvas');
  await sleep(2000);
  const args = { max_width: 1280, max_height: 720 };
  for (let round = 0; round < 2; round++) {
    const before = await page.evaluate(() => window.__stats());
    const cpu = cpuWindow(agent.pid);
    for (let i = 0; i < FRAMES; i++) {
      const t0 = performance.now();
      await page.evaluate((a) => window.__step(a), args);
      const wait = 125 - (performance.now() - t0);
      if (wait > 0) await sleep(wait);
    }
    const r = cpu.stop();
    const after = await page.evaluate(() => window.__stats());
    const per = Object.fromEntries(Object.entries(r.cpuPercentByKind).map(([k, v]) => [k, ((v * 10 * r.seconds) / FRAMES).toFixed(1)]));
    console.log(`${process.env.MODE ?? 'canvas'} ${(r.cpuMs / FRAMES).toFixed(1)} ms/frame ${JSON.stringify(per)} encoded ${after.sent - before.sent} encode ms/frame ${(((after.enc - before.enc) * 1000) / (after.sent - before.sent)).toFixed(1)}`);
  }
} finally {
  await agent.stop();
}
