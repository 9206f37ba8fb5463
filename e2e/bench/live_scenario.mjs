// The live part of the benchmark, run inside a loopback-only network namespace: start-up of the
// agent to its sign-in screen; its process tree in each state; and, for each scene of the shared
// desktop (page_scripts.mjs), alternating rounds of the agent's live view against the engine's
// own screen share of the same desktop, both watched by the same headless viewer that reads the
// time barcode from every presented frame.
import os from 'node:os';
import { setTimeout as sleep } from 'node:timers/promises';
import puppeteer from 'puppeteer-core';
import { startAgent, startBackend, waitFor } from '../lib/index.mjs';
import { AGENT_WEBRTC_FLAGS, CHROMIUM, DESKTOP_PAGE, launchDesktop, VIEWER_FLAGS } from '../lib/live_view_setup.mjs';
import { ENGINE_VIDEO_SELECTOR, launchEngineSender } from './engine_share.mjs';
import { barcodePlace } from './barcode.mjs';
import { sceneScript, viewerProbeScript } from './page_scripts.mjs';
import { cpuWindow, treeMemory } from './proc_usage.mjs';
import { percentile } from './stats.mjs';

const AGENT_VIDEO_SELECTOR = '#live-video';
// The agent's streamed size and limits, which the baseline gets too.
const STREAM = { width: 1280, height: 720, fps: 8, maxBitrate: 1_800_000 };
// Frames the viewer must have before a round's window opens (the encoders ramp up first).
const WARM_UP_FRAMES = 16;
const SETTLE_MS = 3_000;
const EMPLOYEE = { email: 'employee@example.test', password: 'employee-pass' };
const SUPERVISOR = { email: 'supervisor@example.test', password: 'supervisor-pass' };

const log = (line) => process.stderr.write(`bench: ${line}\n`);
const load = () => +os.loadavg()[0].toFixed(2);
const byKind = (values, digits) =>
  Object.entries(values)
    .map(([kind, value]) => `${kind} ${value.toFixed(digits)}`)
    .join(', ');

async function startupTimes(launches) {
  const times = [];
  for (let i = 0; i < launches; i++) {
    const t0 = performance.now();
    const agent = await startAgent({ env: { QTWEBENGINE_CHROMIUM_FLAGS: AGENT_WEBRTC_FLAGS } });
    try {
      await agent.page.waitForSelector('input[type=email]', { visible: true, timeout: 90_000 });
      times.push(performance.now() - t0);
    } finally {
      await agent.stop();
    }
    log(`start-up ${i + 1}/${launches}: ${Math.round(times.at(-1))} ms`);
  }
  return times;
}

/** CPU and memory of the agent's tree over `ms`, after a short settle, with its page detached. */
async function stateWindow(name, agent, ms) {
  const pid = agent.pid;
  await agent.detach();
  await sleep(SETTLE_MS);
  const cpu = cpuWindow(pid);
  await sleep(ms);
  const { cpuPercent, cpuPercentByKind, seconds } = cpu.stop();
  const memory = treeMemory(pid);
  log(`state ${name}: ${cpuPercent.toFixed(1)} % of a core (${byKind(cpuPercentByKind, 2)}), PSS ${memory.pssMiB.toFixed(0)} MiB (${byKind(memory.pssMiBByKind, 0)})`);
  await agent.attach();
  return { state: name, seconds, cpuPercent, cpuPercentByKind, ...memory, loadAverage: load() };
}

/** Measures one running stream at `viewerPage` over `ms`: viewer frames, barcode ages, sender tree. */
async function measureStream(side, viewerPage, selector, senderPid, ms) {
  const shown = () => viewerPage.evaluate((s) => document.querySelector(s)?.getVideoPlaybackQuality().totalVideoFrames ?? 0, selector);
  await waitFor(async () => (await shown()) >= 3, { timeout: 60_000, interval: 250, what: `${side}: frames at the viewer` });
  // A still scene sends a frame a second or so: its warm-up ends after a while, not a count.
  await waitFor(async () => (await shown()) >= WARM_UP_FRAMES, { timeout: 5_000, interval: 250, what: 'warm-up' }).catch(() => {});
  // A background tab gets no frame callbacks.
  await viewerPage.bringToFront();
  await viewerPage.evaluate((s) => window.__benchProbe.watch(s), selector);
  await sleep(SETTLE_MS);
  const first = await viewerPage.evaluate((s) => window.__benchProbe.take(s), selector);
  const cpu = cpuWindow(senderPid);
  await sleep(ms);
  const last = await viewerPage.evaluate((s) => window.__benchProbe.take(s), selector);
  const { cpuMs, cpuPercent, cpuPercentByKind } = cpu.stop();
  const memory = treeMemory(senderPid);
  const seconds = (last.at - first.at) / 1000;
  const frames = last.frames - first.frames;
  const round = {
    side,
    seconds,
    picture: `${last.width}x${last.height}`,
    viewerFps: frames / seconds,
    latencyP50: percentile(last.ages, 50),
    latencyP95: percentile(last.ages, 95),
    barcodesRead: last.ages.length,
    barcodesDamaged: last.damaged,
    cpuPercent,
    cpuPercentByKind,
    cpuMsPerFrame: frames > 0 ? cpuMs / frames : null,
    pssMiB: memory.pssMiB,
    pssMiBByKind: memory.pssMiBByKind,
    rssMiB: memory.rssMiB,
    loadAverage: load(),
  };
  log(`${side}: ${round.viewerFps.toFixed(1)} fps, p50 ${round.latencyP50?.toFixed(0)} ms, ${cpuPercent.toFixed(0)} % CPU (${byKind(cpuPercentByKind, 1)}), PSS ${memory.pssMiB.toFixed(0)} MiB (${byKind(memory.pssMiBByKind, 0)})`);
  return round;
}

/**
 * Runs everything; `options`: { rounds, seconds, stateSeconds, launches, scenes }. Resolves with
 * { startupMs: [...], states: [...], scenes: [{ scene, rounds: [...] }], screen, loadAverage: { start, end } }.
 */
export async function runLiveScenario(options) {
  const result = { loadAverage: { start: load() }, stream: STREAM, scenes: [], states: [] };
  result.startupMs = await startupTimes(options.launches);

  const stack = [];
  try {
    const backend = await startBackend();
    stack.push(() => backend.stop());
    const desktop = await launchDesktop({ size: [1920, 1080] });
    stack.push(() => desktop.browser.close());

    const agent = await startAgent({ proxy: backend.proxyUrl, env: { QTWEBENGINE_CHROMIUM_FLAGS: AGENT_WEBRTC_FLAGS } });
    stack.push(() => agent.stop());
    const page = agent.page;
    const screen = await page.evaluate(() => [screen.width, screen.height]);
    result.screen = `${screen[0]}x${screen[1]}`;
    // The strip goes where the agent's window leaves it in sight.
    const agentWindow = await page.evaluate(() => ({ x: screenX, y: screenY, width: outerWidth, height: outerHeight }));
    const place = barcodePlace(screen, agentWindow);
    result.barcode = { place, agentWindow };
    const showScene = async (scene) => {
      await desktop.page.setContent(DESKTOP_PAGE);
      await desktop.page.evaluate(sceneScript(scene, place));
    };
    await showScene(options.scenes[0]);
    await page.waitForSelector('input[type=email]', { timeout: 60_000 });
    await page.type('input[type=email]', EMPLOYEE.email);
    await page.type('input[type=password]', EMPLOYEE.password);
    await page.click('button.login-btn');
    await page.waitForSelector('button.clock-btn.clock-in:not([disabled])', { timeout: 60_000 });
    result.states.push(await stateWindow('signed-in idle', agent, options.stateSeconds * 1000));

    await agent.page.click('button.clock-btn.clock-in');
    await agent.page.waitForSelector('button.clock-btn.clock-out:not([disabled])', { timeout: 60_000 });
    result.states.push(await stateWindow('clocked-in idle', agent, options.stateSeconds * 1000));

    const viewerBrowser = await puppeteer.launch({ executablePath: CHROMIUM, headless: true, args: VIEWER_FLAGS });
    stack.push(() => viewerBrowser.close());
    const agentViewer = await viewerBrowser.newPage();
    await agentViewer.goto(`${backend.url}/`);
    if (!(await agentViewer.evaluate((u) => window.__viewer.signIn(u.email, u.password), SUPERVISOR))) throw new Error('the supervisor could not sign in');
    const employeeId = await waitFor(
      async () => {
        await agentViewer.evaluate(() => window.__viewer.refresh());
        return (await agentViewer.evaluate(() => window.__viewer.employees())).find((e) => e.email === EMPLOYEE.email && e.online)?.id;
      },
      { timeout: 60_000, interval: 500, what: 'the employee online at the backend' },
    );
    await agentViewer.evaluate(viewerProbeScript(place, screen[0], screen[1]));
    const engineViewer = await viewerBrowser.newPage();

    const agentRound = async (ms) => {
      await agent.detach();
      await agentViewer.evaluate((id) => window.__viewer.start(id), employeeId);
      try {
        return await measureStream('agent', agentViewer, AGENT_VIDEO_SELECTOR, agent.pid, ms);
      } finally {
        await agentViewer.evaluate(() => window.__viewer.stop());
        await agent.attach();
        await agent.page.waitForSelector('.live-stream-indicator', { hidden: true, timeout: 20_000 });
      }
    };

    const sender = await launchEngineSender();
    try {
      for (const scene of options.scenes) {
        await showScene(scene);
        const rounds = [];
        result.scenes.push({ scene, rounds });
        for (let r = 0; r < options.rounds; r++) {
          // Alternating order, so a trend in the machine's load hits both sides alike.
          const sides = r % 2 === 0 ? ['agent', 'engine'] : ['engine', 'agent'];
          for (const side of sides) {
            log(`${scene}, round ${r + 1}/${options.rounds}: ${side}`);
            if (side === 'agent') {
              rounds.push({ round: r + 1, ...(await agentRound(options.seconds * 1000)) });
            } else {
              const source = await sender.start(engineViewer, STREAM);
              result.engineSource ??= source;
              try {
                await engineViewer.evaluate(viewerProbeScript(place, screen[0], screen[1]));
                rounds.push({ round: r + 1, ...(await measureStream('engine', engineViewer, ENGINE_VIDEO_SELECTOR, sender.pid, options.seconds * 1000)) });
              } finally {
                await sender.stop(engineViewer);
              }
            }
          }
        }
      }
    } finally {
      await sender.close();
    }
    await showScene('office');

    // The agent's states after the comparison: a view, the time after it, and clocked out.
    await agentViewer.evaluate((id) => window.__viewer.start(id), employeeId);
    await waitFor(async () => (await agentViewer.evaluate(() => window.__viewerStats())).framesDecoded > 2, {
      timeout: 60_000,
      interval: 250,
      what: 'video at the viewer',
    });
    result.states.push(await stateWindow('live', agent, options.stateSeconds * 1000));
    await agentViewer.evaluate(() => window.__viewer.stop());
    await agent.page.waitForSelector('.live-stream-indicator', { hidden: true, timeout: 20_000 });
    result.states.push(await stateWindow('after the view', agent, options.stateSeconds * 1000));
    await agent.page.click('button.clock-btn.clock-out');
    await agent.page.waitForSelector('button.clock-btn.clock-in', { timeout: 30_000 });
    result.states.push(await stateWindow('clocked out', agent, options.stateSeconds * 1000));
  } finally {
    for (const undo of stack.reverse()) await undo().catch(() => {});
  }
  result.loadAverage.end = load();
  return result;
}
