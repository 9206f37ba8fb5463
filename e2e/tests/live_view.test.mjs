// Live screen view end to end: the real agent under Xvfb, signed in and clocked in against the
// local backend, streams its screen to the supervisor page's viewer in headless chromium.
//
// The scenario runs inside a loopback-only network namespace (lib/loopback_namespace.mjs).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';
import { clockInThroughWindow, signInThroughWindow, startAgent, startBackend, waitFor } from '../lib/index.mjs';
import { AGENT_WEBRTC_FLAGS, CHROMIUM, launchDesktop, missingLiveViewPrerequisite, VIEWER_FLAGS } from '../lib/live_view_setup.mjs';
import { testInLoopbackNamespace } from '../lib/loopback_namespace.mjs';

const SELF = fileURLToPath(import.meta.url);
const MEASURE_MS = 20_000;
const RESULT_PREFIX = 'live-view-measurement ';

const missing = missingLiveViewPrerequisite();
if (missing) console.warn(`Skipping the live view end-to-end test: ${missing}`);

testInLoopbackNamespace({
  file: SELF,
  resultPrefix: RESULT_PREFIX,
  suite: 'live view (loopback-only network namespace)',
  test: 'streams the agent screen to the viewer; ends and streams again; stops at clock-out and sign-out',
  timeout: 600_000,
  missing,
  scenario: insideScenario,
});


/** Calls `fn` with the list of every object of the page whose prototype is `prototypeOf()`'s. */
async function withObjects(page, prototypeOf, fn) {
  const prototype = await page.evaluateHandle(prototypeOf);
  const objects = await page.queryObjects(prototype);
  try {
    return await objects.evaluate(fn);
  } finally {
    await objects.dispose();
    await prototype.dispose();
  }
}

/** WebRTC video statistics of every open peer connection of a page. */
function rtcStats(page) {
  return withObjects(page, () => RTCPeerConnection.prototype, async (list) => {
    const reports = [];
    for (const pc of list) {
      if (pc.connectionState === 'closed') continue;
      (await pc.getStats()).forEach((r) => {
        if (['media-source', 'outbound-rtp', 'inbound-rtp'].includes(r.type) && r.kind === 'video') reports.push({ ...r });
      });
    }
    return reports;
  });
}

function videoTracks(page) {
  // The list also holds the prototypes of derived track classes, whose getters throw.
  return withObjects(page, () => MediaStreamTrack.prototype, (list) =>
    list.flatMap((t) => {
      try {
        return t.kind === 'video' ? [{ id: t.id, readyState: t.readyState }] : [];
      } catch {
        return [];
      }
    }),
  );
}

const ofType = (reports, type) => reports.find((r) => r.type === type);

function insideScenario() {
  describe('live view in a loopback-only network namespace', { skip: missing ?? false, timeout: 540_000 }, () => {
    let backend;
    let desktop;
    let agent;
    let viewerBrowser;
    let viewer;
    let employeeId;
    let firstTrack;

    before(async () => {
      backend = await startBackend();
      desktop = await launchDesktop();
      agent = await startAgent({ proxy: backend.proxyUrl, env: { QTWEBENGINE_CHROMIUM_FLAGS: AGENT_WEBRTC_FLAGS } });
      viewerBrowser = await puppeteer.launch({ executablePath: CHROMIUM, headless: true, args: VIEWER_FLAGS });
      viewer = await viewerBrowser.newPage();
    });

    async function waitForViewerState(state) {
      await waitFor(async () => (await viewer.evaluate(() => window.__viewerStats())).state === state, {
        timeout: 30_000,
        interval: 250,
        what: `the viewer state "${state}"`,
      });
    }

    /** Asks for the view and waits for pictures. */
    async function startView() {
      await viewer.evaluate((id) => window.__viewer.start(id), employeeId);
      await waitFor(
        async () => {
          const s = await viewer.evaluate(() => window.__viewerStats());
          return s.state === 'connected' && s.framesDecoded > 2;
        },
        { timeout: 60_000, interval: 250, what: 'video at the viewer' },
      );
    }

    const agentHandshakes = () =>
      backend.server.requests({ kind: 'socket' }).filter((e) => e.event === 'handshake' && e.user?.role === 'EMPLOYEE' && e.outcome === 'accepted').length;

    /** Waits for a signalling connection of the agent newer than the `before`-th one. */
    async function waitReconnected(before) {
      await waitFor(() => agentHandshakes() > before, { timeout: 60_000, interval: 200, what: 'a new signalling connection of the agent' });
      await waitOnline(true);
    }

    async function waitOnline(online) {
      await waitFor(
        async () => {
          await viewer.evaluate(() => window.__viewer.refresh());
          const entry = (await viewer.evaluate(() => window.__viewer.employees())).find((e) => e.id === employeeId);
          return entry?.online === online;
        },
        { timeout: 60_000, interval: 500, what: `the agent ${online ? 'online' : 'offline'} at the backend` },
      );
    }

    after(async () => {
      await viewerBrowser?.close().catch(() => {});
      await agent?.stop();
      await desktop?.browser.close().catch(() => {});
      await backend?.stop();
    });

    it('signs in and clocks in through the window', async () => {
      const page = agent.page;
      await signInThroughWindow(page);
      await clockInThroughWindow(page);

      await viewer.goto(`${backend.url}/`);
      assert.equal(await viewer.evaluate(() => window.__viewer.signIn('supervisor@example.test', 'supervisor-pass')), true);
      // The agent's signalling connection is up once the backend counts it online.
      employeeId = await waitFor(
        async () => {
          await viewer.evaluate(() => window.__viewer.refresh());
          const list = await viewer.evaluate(() => window.__viewer.employees());
          return list.find((e) => e.email === 'employee@example.test' && e.online)?.id;
        },
        { timeout: 60_000, interval: 500, what: 'the employee online at the backend' },
      );
    });

    it('streams the screen at the scaled size; measured over 20 s', async () => {
      const sessionId = await viewer.evaluate((id) => window.__viewer.start(id), employeeId);
      assert.ok(sessionId);
      await waitFor(
        async () => {
          const s = await viewer.evaluate(() => window.__viewerStats());
          return s.state === 'connected' && s.framesDecoded > 2 && s.width > 0;
        },
        { timeout: 60_000, interval: 250, what: 'video at the viewer' },
      );
      await agent.page.waitForSelector('.live-stream-indicator', { timeout: 10_000 });
      // The measurement starts once the stream has run for a while (the encoder ramps up first).
      await waitFor(async () => (await viewer.evaluate(() => window.__viewerStats())).framesDecoded >= 16, {
        timeout: 30_000,
        interval: 250,
        what: 'the stream to settle',
      });

      const screenSize = await agent.page.evaluate(() => [screen.width, screen.height]);
      const v0 = ofType(await rtcStats(viewer), 'inbound-rtp');
      const a0 = await rtcStats(agent.page);
      await sleep(MEASURE_MS);
      const v1 = ofType(await rtcStats(viewer), 'inbound-rtp');
      const a1 = await rtcStats(agent.page);

      const seconds = (v1.timestamp - v0.timestamp) / 1000;
      const src0 = ofType(a0, 'media-source');
      const src1 = ofType(a1, 'media-source');
      const out1 = ofType(a1, 'outbound-rtp');
      const result = {
        screen: `${screenSize[0]}x${screenSize[1]}`,
        viewerPicture: `${v1.frameWidth}x${v1.frameHeight}`,
        viewerFps: +((v1.framesDecoded - v0.framesDecoded) / seconds).toFixed(2),
        viewerKbps: Math.round(((v1.bytesReceived - v0.bytesReceived) * 8) / seconds / 1000),
        agentPumpFps: +((src1.frames - src0.frames) / ((src1.timestamp - src0.timestamp) / 1000)).toFixed(2),
        agentEncodedPicture: `${out1.frameWidth}x${out1.frameHeight}`,
        agentQualityLimitation: out1.qualityLimitationReason,
        seconds: +seconds.toFixed(1),
        // Other work on the machine slows the pump: the load average says how much there was.
        loadAverage: +os.loadavg()[0].toFixed(1),
        cores: os.cpus().length,
      };
      console.log(RESULT_PREFIX + JSON.stringify(result));

      const scale = Math.min(1, 1280 / screenSize[0], 720 / screenSize[1]);
      const expected = `${Math.max(1, Math.round(screenSize[0] * scale))}x${Math.max(1, Math.round(screenSize[1] * scale))}`;
      assert.equal(result.viewerPicture, expected);
      assert.equal(result.agentEncodedPicture, expected);
      // The pump never runs faster than 8 frames a second; the desktop changes about once a
      // second, and an unchanged screen makes no frame but the refresh, so the floor only
      // catches a stalled stream.
      assert.ok(result.agentPumpFps <= 8.2, `pump rate ${result.agentPumpFps}`);
      assert.ok(result.viewerFps >= 0.8, `viewer rate ${result.viewerFps}`);
      assert.ok(result.viewerKbps > 0 && result.viewerKbps <= 1800 * 1.1, `bit rate ${result.viewerKbps}`);
      firstTrack = src1.trackIdentifier;

      // The sender keeps resolution over frame rate at the capped rates, and the offer announced the bandwidth.
      const senders = await withObjects(agent.page, () => RTCPeerConnection.prototype, (list) =>
        list
          .filter((pc) => pc.connectionState === 'connected')
          .flatMap((pc) => pc.getSenders())
          .filter((s) => s.track?.kind === 'video')
          .map((s) => s.getParameters()),
      );
      assert.equal(senders.length, 1);
      assert.equal(senders[0].degradationPreference, 'maintain-resolution');
      assert.deepEqual(
        [senders[0].encodings[0].maxBitrate, senders[0].encodings[0].maxFramerate, senders[0].encodings[0].priority, senders[0].encodings[0].networkPriority],
        [1_800_000, 8, 'high', 'high'],
      );
      const offered = await withObjects(viewer, () => RTCPeerConnection.prototype, (list) =>
        list.filter((pc) => pc instanceof RTCPeerConnection && pc.connectionState === 'connected').map((pc) => pc.remoteDescription.sdp),
      );
      // The engine writes the local description anew and keeps one of the two lines.
      const videoSection = offered[0].slice(offered[0].indexOf('\r\nm=video'));
      assert.match(videoSection, /\r\nb=(AS:1800|TIAS:1800000)\r\n/);
    });

    it('carries a known picture with its colours, and an unchanged screen makes only the refresh', async () => {
      // Colour bars on a grey desktop, nothing moving; the desktop's window is raised over the
      // agent's, so nothing on the screen changes.
      const screenSize = await agent.page.evaluate(() => [screen.width, screen.height]);
      const bars = [[255, 0, 0], [0, 255, 0], [0, 0, 255], [255, 255, 255], [0, 0, 0], [255, 255, 0], [128, 64, 200], [30, 160, 120]];
      // Blocks in a 4 × 2 grid within the desktop window (at the screen's top left corner, its
      // size the engine's choice).
      const [innerWidth, innerHeight] = await desktop.page.evaluate(() => [window.innerWidth, window.innerHeight]);
      const side = Math.floor(Math.min(innerWidth / 4, innerHeight / 2) * 0.6);
      const places = bars.map((_, i) => ({
        x: Math.round(((i % 4) + 0.2) * (innerWidth / 4)),
        y: Math.round((Math.floor(i / 4) + 0.2) * (innerHeight / 2)),
      }));
      await desktop.page.evaluate(
        (bars, places, side) => {
          for (let id = setInterval(() => {}, 1000); id > 0; id--) clearInterval(id);
          document.body.innerHTML = '';
          document.body.style.background = 'rgb(128,128,128)';
          bars.forEach(([r, g, b], i) => {
            const block = document.createElement('div');
            block.style.cssText = `position:fixed;left:${places[i].x}px;top:${places[i].y}px;width:${side}px;height:${side}px;background:rgb(${r},${g},${b})`;
            document.body.appendChild(block);
          });
        },
        bars,
        places,
        side,
      );
      const desktopWindows = execFileSync('xdotool', ['search', '--pid', String(desktop.browser.process().pid), '--onlyvisible', '--class', 'chromium'], { encoding: 'utf8' })
        .trim()
        .split('\n');
      for (const id of desktopWindows) execFileSync('xdotool', ['windowraise', id]);
      await sleep(1500);

      // The host's raw frame of that picture: I420 at the streamed size, BT.601 limited range;
      // asked again naming its serial, the host answers "unchanged" without a picture.
      const scale = Math.min(1280 / screenSize[0], 720 / screenSize[1]);
      const centres = places.map((p) => [Math.round((p.x + side / 2) * scale), Math.round((p.y + side / 2) * scale)]);
      const raw = await agent.page.evaluate(async (centres) => {
        const call = (args) => window.__marivane.invoke('capture_live_frame', { max_width: 1280, max_height: 720, format: 'i420', ...args });
        const bytes = await call({});
        const view = new DataView(bytes.buffer, bytes.byteOffset);
        const [width, height, serial] = [view.getUint32(4, true), view.getUint32(8, true), view.getUint32(12, true)];
        const chroma = (width / 2) * (height / 2);
        const samples = centres.map(([x, y]) => [
          bytes[16 + y * width + x],
          bytes[16 + width * height + (y >> 1) * (width / 2) + (x >> 1)],
          bytes[16 + width * height + chroma + (y >> 1) * (width / 2) + (x >> 1)],
        ]);
        const again = await call({ since: serial });
        return { tag: String.fromCharCode(...bytes.subarray(0, 4)), width, height, length: bytes.length, samples, again };
      }, centres);
      assert.deepEqual([raw.tag, raw.width, raw.height, raw.length], ['I420', 1280, 720, 16 + 1280 * 720 * 1.5]);
      assert.equal(raw.again, 'unchanged');
      bars.forEach(([r, g, b], i) => {
        // BT.601 limited range from its defining equations.
        const ey = 0.299 * r + 0.587 * g + 0.114 * b;
        const want = [16 + (219 * ey) / 255, 128 + (224 * (b - ey)) / (255 * 1.772), 128 + (224 * (r - ey)) / (255 * 1.402)];
        raw.samples[i].forEach((v, k) => assert.ok(Math.abs(v - want[k]) <= 2, `bar ${i} (${bars[i]}) plane ${k}: ${v}, want ${want[k].toFixed(1)}`));
      });

      // The viewer shows those colours (within what the video codec keeps of a flat block).
      const viewerShows = async (want, what) => {
        let lastSeen = null;
        await waitFor(
          async () => {
            const seen = await viewer.evaluate((centres) => {
              const video = document.querySelector('#live-video');
              const canvas = document.createElement('canvas');
              [canvas.width, canvas.height] = [video.videoWidth, video.videoHeight];
              const ctx = canvas.getContext('2d', { willReadFrequently: true });
              ctx.drawImage(video, 0, 0);
              return centres.map(([x, y]) => [...ctx.getImageData(x, y, 1, 1).data.subarray(0, 3)]);
            }, centres);
            lastSeen = seen;
            return seen.every((rgb, i) => rgb.every((v, k) => Math.abs(v - want[i][k]) <= 16));
          },
          { timeout: 20_000, interval: 500, what },
        ).catch((e) => {
          throw new Error(`${e.message}; last seen ${JSON.stringify(lastSeen)}, want ${JSON.stringify(want)}`);
        });
      };
      await viewerShows(bars, `the bars' colours at the viewer`);

      // Unchanged: over 6 s the track gets the once-a-second refresh and nothing else.
      const f0 = ofType(await rtcStats(agent.page), 'media-source');
      const v0 = ofType(await rtcStats(viewer), 'inbound-rtp');
      await sleep(6_000);
      const f1 = ofType(await rtcStats(agent.page), 'media-source');
      const v1 = ofType(await rtcStats(viewer), 'inbound-rtp');
      const written = f1.frames - f0.frames;
      const decoded = v1.framesDecoded - v0.framesDecoded;
      console.log(`live-view-static-screen ${JSON.stringify({ seconds: 6, framesWritten: written, framesDecoded: decoded })}`);
      assert.ok(written >= 4 && written <= 8, `frames written to the track on an unchanged screen: ${written}`);
      assert.ok(decoded <= written + 1, `frames decoded at the viewer: ${decoded}`);

      // The upper row of blocks changes colour: those rows come as an update of the page's
      // picture, and the lower row, not sent again, stays as it was.
      const changed = bars.map((rgb, i) => (i < 4 ? bars[7 - i] : rgb));
      await desktop.page.evaluate((changed) => {
        [...document.body.children].forEach((block, i) => {
          block.style.background = `rgb(${changed[i].join(',')})`;
        });
      }, changed);
      await viewerShows(changed, `the changed upper blocks at the viewer`);
    });

    it('ends the view from the viewer, and a second request reuses the running capture', async () => {
      await viewer.evaluate(() => window.__viewer.stop());
      await agent.page.waitForSelector('.live-stream-indicator', { hidden: true, timeout: 20_000 });
      // The capture keeps running between views.
      assert.ok((await videoTracks(agent.page)).some((t) => t.id === firstTrack && t.readyState === 'live'));

      await startView();
      const source = ofType(await rtcStats(agent.page), 'media-source');
      assert.equal(source.trackIdentifier, firstTrack);

      // The window's Stop button ends the view from the agent's side; the capture stays for the next one.
      await agent.page.click('.live-stop-btn');
      await waitForViewerState('ended (ended)');
      await startView();
      assert.equal(ofType(await rtcStats(agent.page), 'media-source').trackIdentifier, firstTrack);
    });

    it('clock-out ends the capture and the view; a request while clocked out is refused', async () => {
      const connections = agentHandshakes();
      const since = backend.server.requests().at(-1)?.seq ?? 0;
      await agent.page.click('button.clock-btn.clock-out');
      await agent.page.waitForSelector('button.clock-btn.clock-in', { timeout: 30_000 });
      await waitFor(async () => (await videoTracks(agent.page)).every((t) => t.readyState === 'ended'), {
        timeout: 20_000,
        what: 'the capture track to end',
      });
      await waitFor(async () => (await viewer.evaluate(() => window.__viewerStats())).state.startsWith('ended'), {
        timeout: 20_000,
        what: 'the view to end at the viewer',
      });
      const agentEnds = backend.server
        .requests({ kind: 'socket', since })
        .filter((e) => e.side === 'agent' && e.event === 'live:view-ended');
      assert.deepEqual(agentEnds, [], 'clock-out sends no end event');

      // The agent reconnects after clock-out and refuses a request while clocked out.
      await waitReconnected(connections);
      await viewer.evaluate((id) => window.__viewer.start(id), employeeId);
      await waitForViewerState('ended (not-clocked-in)');
    });

    it('sign-out during a view ends it with "logout" and stops the new capture', async () => {
      const connections = agentHandshakes();
      await agent.page.click('button.clock-btn.clock-in');
      await agent.page.waitForSelector('button.clock-btn.clock-out:not([disabled])', { timeout: 60_000 });
      await waitReconnected(connections);
      await startView();
      const track = ofType(await rtcStats(agent.page), 'media-source').trackIdentifier;
      assert.notEqual(track, firstTrack, 'a new capture after the clock-out');

      await agent.page.click('.profile-icon');
      await agent.page.click('.sign-out-btn');
      await waitForViewerState('ended (logout)');
      await agent.page.waitForSelector('input[type=email]', { timeout: 30_000 });
      await waitFor(async () => (await videoTracks(agent.page)).every((t) => t.readyState === 'ended'), {
        timeout: 20_000,
        what: 'the capture track to end',
      });
      await waitOnline(false);
    });
  });
}
