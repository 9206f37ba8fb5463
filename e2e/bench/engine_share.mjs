// The engine's own screen share as the baseline: Debian's chromium on the current DISPLAY takes
// the whole screen with getDisplayMedia at the streamed size and sends it over WebRTC (VP8, the
// agent's frame-rate cap, bit rate, priorities and content hint) to a page of the headless viewer; the description
// exchange runs through this process, on loopback.
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';
import { waitFor } from '../lib/index.mjs';
import { CHROMIUM, VIEWER_FLAGS } from '../lib/live_view_setup.mjs';

export const ENGINE_VIDEO_SELECTOR = '#engine-video';
const VIEWER_PAGE = '<!doctype html><html><body style="margin:0"><video id="engine-video" autoplay playsinline muted></video></body></html>';

// Runs in the sender page and in the viewer page: resolves once all local candidates are in
// the description, so one offer and one answer are the whole exchange.
const GATHERED = `(pc) => new Promise((resolve) => {
  if (pc.iceGatheringState === 'complete') return resolve();
  pc.addEventListener('icegatheringstatechange', () => pc.iceGatheringState === 'complete' && resolve());
})`;

/**
 * Launches the sender browser (a small window in the screen's bottom-right corner, clear of the
 * barcode; the engine's sharing notice shows at the bottom as it would for a user). Resolves with
 * { pid, start(viewerPage, { width, height, fps, maxBitrate }), stop(viewerPage), close() }.
 */
export async function launchEngineSender() {
  const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'marivane-bench-sender-'));
  const browser = await puppeteer.launch({
    executablePath: CHROMIUM,
    headless: false,
    defaultViewport: null,
    args: [...VIEWER_FLAGS.filter((f) => f !== '--use-fake-ui-for-media-stream'), '--ozone-platform=x11', '--auto-select-desktop-capture-source=Entire screen',
      '--window-position=1560,1000', '--window-size=320,240', `--user-data-dir=${userDataDir}`],
  });
  // Both pages come from a loopback server: screen capture needs a secure context, and the
  // engine offers loopback candidates only to pages of such an origin.
  const server = http.createServer((req, res) =>
    res.writeHead(200, { 'content-type': 'text/html' }).end(req.url === '/viewer' ? VIEWER_PAGE : '<!doctype html><title>sender</title>'),
  );
  let page;
  let origin;
  try {
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    origin = `http://127.0.0.1:${server.address().port}`;
    // The switch that grants media requests would answer the screen request with a screen the X
    // server does not know; a granted camera and microphone is what lets the engine offer
    // loopback candidates, and the real picker picks the screen.
    await browser.defaultBrowserContext().overridePermissions(origin, ['camera', 'microphone']);
    [page] = await browser.pages();
    await page.goto(`${origin}/sender`);
  } catch (e) {
    await browser.close().catch(() => {});
    server.close();
    fs.rmSync(userDataDir, { recursive: true, force: true });
    throw e;
  }
  return {
    pid: browser.process().pid,

    async start(viewerPage, { width, height, fps, maxBitrate }) {
      await viewerPage.goto(`${origin}/viewer`);
      const offer = await page.evaluate(
        async (constraints, gathered) => {
          const stream = await navigator.mediaDevices.getDisplayMedia({ video: constraints, audio: false });
          // Tuned as the agent tunes its own track and sender: sharp text over smooth motion.
          stream.getVideoTracks()[0].contentHint = 'detail';
          const pc = new RTCPeerConnection();
          window.__share = { stream, pc };
          const transceiver = pc.addTransceiver(stream.getVideoTracks()[0], { direction: 'sendonly', streams: [stream] });
          const codecs = RTCRtpSender.getCapabilities('video').codecs;
          transceiver.setCodecPreferences([...codecs.filter((c) => c.mimeType === 'video/VP8'), ...codecs.filter((c) => c.mimeType !== 'video/VP8')]);
          await pc.setLocalDescription(await pc.createOffer());
          await eval(gathered)(pc);
          return { type: 'offer', sdp: pc.localDescription.sdp };
        },
        { width: { max: width }, height: { max: height }, frameRate: { max: fps } },
        GATHERED,
      );
      const answer = await viewerPage.evaluate(
        async (description, gathered) => {
          const pc = new RTCPeerConnection();
          window.__enginePc = pc;
          const video = document.querySelector('#engine-video');
          pc.ontrack = (e) => (video.srcObject = e.streams[0] ?? new MediaStream([e.track]));
          await pc.setRemoteDescription(description);
          await pc.setLocalDescription(await pc.createAnswer());
          await eval(gathered)(pc);
          return { type: 'answer', sdp: pc.localDescription.sdp };
        },
        offer,
        GATHERED,
      );
      await page.evaluate(
        async (description, tuning) => {
          const { pc } = window.__share;
          await pc.setRemoteDescription(description);
          const sender = pc.getSenders()[0];
          const parameters = sender.getParameters();
          parameters.degradationPreference = 'maintain-resolution';
          for (const e of parameters.encodings) Object.assign(e, tuning);
          await sender.setParameters(parameters);
        },
        answer,
        { maxBitrate, maxFramerate: fps, priority: 'high', networkPriority: 'high' },
      );
      await waitFor(() => viewerPage.evaluate(() => window.__enginePc.connectionState === 'connected'), {
        timeout: 30_000,
        interval: 200,
        what: "the engine's own share to connect",
      });
      return page.evaluate(() => window.__share.stream.getVideoTracks()[0].label);
    },

    /** Ends the connection at both ends and the capture itself. */
    async stop(viewerPage) {
      await viewerPage.evaluate(() => window.__enginePc?.close()).catch(() => {});
      await page.evaluate(() => {
        window.__share?.pc.close();
        for (const t of window.__share?.stream.getTracks() ?? []) t.stop();
        window.__share = null;
      });
    },

    async close() {
      await browser.close().catch(() => {});
      await new Promise((resolve) => server.close(resolve));
      fs.rmSync(userDataDir, { recursive: true, force: true });
    },
  };
}
