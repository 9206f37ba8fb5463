// The agent keeps its pace while its window is off the screen: signed in, clocked in and streaming
// to a viewer, the agent's window is unmapped (what minimising does to it) for longer than the
// engine's five minutes before it throttles a background page hardest. The backend must go on
// getting an activity record every 10 s, the viewer pictures at the pump's rate, and the
// signalling connection must stay up. Long (about seven minutes): run by `npm run test:long`.
//
// As in the live view test, it runs inside a loopback-only network namespace (lib/loopback_namespace.mjs).
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import os from 'node:os';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';
import { clockInThroughWindow, signInThroughWindow, startAgent, startBackend, waitFor, withTimeout } from '../lib/index.mjs';
import { AGENT_WEBRTC_FLAGS, CHROMIUM, missingLiveViewPrerequisite, VIEWER_FLAGS } from '../lib/live_view_setup.mjs';
import { testInLoopbackNamespace } from '../lib/loopback_namespace.mjs';

const SELF = fileURLToPath(import.meta.url);
const RESULT_PREFIX = 'minimised-window-measurement ';
// Past the engine's five minutes in the background, with a minute to see what follows.
const UNMAPPED_MS = 6 * 60_000;
const SAMPLE_MS = 10_000;
const BASELINE_MS = 30_000;
const ACTIVITY_PERIOD_S = 10;
const ACTIVITY_TOLERANCE_S = 2;
// A throttled page sends one picture a second or none; a busy machine costs some frames.
const MIN_RATE_OF_BASELINE = 0.6;
const MAX_PUMP_FPS = 8.2;

const missing = missingLiveViewPrerequisite() ?? (spawnSync('xdotool', ['version']).status !== 0 ? 'xdotool is not installed' : null);
if (missing) console.warn(`Skipping the minimised window end-to-end test: ${missing}`);

testInLoopbackNamespace({
  file: SELF,
  resultPrefix: RESULT_PREFIX,
  suite: 'agent window off the screen (loopback-only network namespace)',
  test: 'keeps the activity records, the live view and the connection going',
  timeout: 900_000,
  missing,
  scenario: insideScenario,
});

const WINDOW_TITLE = '^Marivane Desktop Agent$';

/** The agent's mapped main window, by its title (a search by process alone also finds the root window). */
function mappedWindows(pid) {
  try {
    const out = execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(pid), '--name', WINDOW_TITLE], { encoding: 'utf8' });
    return out.split('\n').filter(Boolean);
  } catch {
    return []; // xdotool exits 1 when nothing matches
  }
}

/** What the page of the agent says about itself; null when the engine does not answer in time. */
async function pageSelfReport(page) {
  try {
    return await withTimeout(page.evaluate(() => document.visibilityState), 5000, 'the page visibility');
  } catch {
    return null;
  }
}

function insideScenario() {
  describe('agent window off the screen, in a loopback-only network namespace', { skip: missing ?? false, timeout: 840_000 }, () => {
    let backend;
    let agent;
    let viewerBrowser;
    let viewer;
    let employeeId;
    let unmapped = [];

    before(async () => {
      backend = await startBackend();
      agent = await startAgent({ proxy: backend.proxyUrl, env: { QTWEBENGINE_CHROMIUM_FLAGS: AGENT_WEBRTC_FLAGS } });
      viewerBrowser = await puppeteer.launch({ executablePath: CHROMIUM, headless: true, args: VIEWER_FLAGS });
      viewer = await viewerBrowser.newPage();
    });

    after(async () => {
      for (const id of unmapped) spawnSync('xdotool', ['windowmap', id]);
      await viewerBrowser?.close().catch(() => {});
      await agent?.stop();
      await backend?.stop();
    });

    const viewerStats = () => viewer.evaluate(() => window.__viewerStats());
    // The agent's signalling events: its handshakes, and whatever its connections did.
    const agentSockets = (since) =>
      backend.server.requests({ kind: 'socket', since }).filter((e) => e.side === 'agent' || e.user?.role === 'EMPLOYEE');

    it('signs in, clocks in and streams to the viewer', async () => {
      const page = agent.page;
      await signInThroughWindow(page);
      await clockInThroughWindow(page);

      await viewer.goto(`${backend.url}/`);
      assert.equal(await viewer.evaluate(() => window.__viewer.signIn('supervisor@example.test', 'supervisor-pass')), true);
      employeeId = await waitFor(
        async () => {
          await viewer.evaluate(() => window.__viewer.refresh());
          const list = await viewer.evaluate(() => window.__viewer.employees());
          return list.find((e) => e.email === 'employee@example.test' && e.online)?.id;
        },
        { timeout: 60_000, interval: 500, what: 'the employee online at the backend' },
      );
      await viewer.evaluate((id) => window.__viewer.start(id), employeeId);
      await waitFor(async () => {
        const s = await viewerStats();
        return s.state === 'connected' && s.framesDecoded >= 16;
      }, { timeout: 90_000, interval: 250, what: 'a settled stream at the viewer' });
    });

    it('with the window unmapped for six minutes: records every 10 s, pictures at the pump rate, the same connection', async () => {
      // The viewer's rate with the window on the screen, for comparison in the same run.
      const b0 = await viewerStats();
      await sleep(BASELINE_MS);
      const b1 = await viewerStats();
      const baselineFps = ((b1.framesDecoded - b0.framesDecoded) * 1000) / BASELINE_MS;

      const windows = mappedWindows(agent.pid);
      assert.ok(windows.length > 0, 'the agent window is on the screen');
      const since = backend.server.requests().at(-1)?.seq ?? 0;
      const handshakesBefore = agentSockets(0).filter((e) => e.event === 'handshake').length;
      for (const id of windows) execFileSync('xdotool', ['windowunmap', '--sync', id]);
      unmapped = windows;
      assert.deepEqual(mappedWindows(agent.pid), [], 'the agent window is off the screen');
      const start = Date.now();
      const visibility = await pageSelfReport(agent.page);

      const samples = [];
      while (Date.now() - start < UNMAPPED_MS) {
        await sleep(SAMPLE_MS);
        const s = await viewerStats();
        samples.push({ t: Date.now() - start, frames: s.framesDecoded, state: s.state });
      }
      const visibilityLate = await pageSelfReport(agent.page);
      for (const id of windows) execFileSync('xdotool', ['windowmap', '--sync', id]);
      unmapped = [];

      // Activity records at the backend, each one 10 s after the one before.
      const activity = backend.server
        .requests({ since, method: 'POST', path: '/api/agent/activity' })
        .filter((r) => r.status >= 200 && r.status < 300)
        .map((r) => Date.parse(r.time));
      const gaps = activity.slice(1).map((t, i) => (t - activity[i]) / 1000);
      // Viewer pictures per minute.
      const perMinute = [];
      for (let m = 1; m * 60_000 <= UNMAPPED_MS; m++) {
        const from = samples.findLast((s) => s.t <= (m - 1) * 60_000 + SAMPLE_MS / 2) ?? { t: 0, frames: b1.framesDecoded };
        const to = samples.findLast((s) => s.t <= m * 60_000 + SAMPLE_MS / 2);
        perMinute.push(+(((to.frames - from.frames) * 1000) / (to.t - from.t)).toFixed(2));
      }
      const sockets = agentSockets(since);
      const result = {
        unmappedSeconds: Math.round(UNMAPPED_MS / 1000),
        pageVisibility: [visibility, visibilityLate],
        activityRecords: activity.length,
        activityGapSeconds: gaps.length ? [+Math.min(...gaps).toFixed(1), +Math.max(...gaps).toFixed(1)] : null,
        viewerFpsVisible: +baselineFps.toFixed(2),
        viewerFpsPerMinuteUnmapped: perMinute,
        viewerStates: [...new Set(samples.map((s) => s.state))],
        agentSocketEvents: sockets.filter((e) => ['handshake', 'disconnect', 'replaced'].includes(e.event)).map((e) => `${e.event}: ${e.outcome}`),
        loadAverage: +os.loadavg()[0].toFixed(1),
      };
      console.log(RESULT_PREFIX + JSON.stringify(result));

      assert.ok(activity.length >= UNMAPPED_MS / 1000 / ACTIVITY_PERIOD_S - 1, `${activity.length} activity records`);
      for (const gap of gaps) assert.ok(Math.abs(gap - ACTIVITY_PERIOD_S) <= ACTIVITY_TOLERANCE_S, `activity records ${gap} s apart`);
      assert.deepEqual(result.viewerStates, ['connected']);
      for (const fps of perMinute) {
        assert.ok(fps >= MIN_RATE_OF_BASELINE * baselineFps, `viewer ${fps} fps in a minute, ${baselineFps} on the screen`);
        assert.ok(fps <= MAX_PUMP_FPS, `viewer ${fps} fps in a minute`);
      }
      assert.deepEqual(result.agentSocketEvents, [], 'the signalling connection stayed');
      assert.equal(agentSockets(0).filter((e) => e.event === 'handshake').length, handshakesBefore);
    });
  });
}
