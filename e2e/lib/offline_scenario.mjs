// The backend goes away while the employee works: signed in and clocked in, the backend is
// stopped with input going on (xdotool moves the pointer), the agent's whole process tree is
// killed with SIGKILL during the outage and started again while the backend is still down,
// Clock Out is pressed during the outage, and the backend comes back on the same data. Then
// every ten-second period while the agent ran has its activity and usage record at the backend
// with its own time, the session is closed at the press, no record arrived twice, and the
// restarted agent came back signed in and clocked in without anyone typing.
//
// Used by tests/offline_outbox.test.mjs (a short outage) and long/offline_outbox.mjs (the full
// one); both run it inside a loopback-only network namespace.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { startAgent } from './agent.mjs';
import { startBackend } from './backend.mjs';
import { signInThroughWindow } from './sign_in.mjs';
import { processTree } from './sockets.mjs';
import { waitFor } from './waits.mjs';

export const OFFLINE_RESULT_PREFIX = 'offline-outbox-measurement ';
const PERIOD_MS = 10_000;
// How late a period's record may be stamped after a start, and how far apart two may be.
const SLACK_MS = 3_000;
const OFFLINE_TEXT = /^Offline — \d[\d,]* records? waiting to be sent$/;

/** Moves the pointer a little every `everyMs` until stopped (input going on). */
function keepMovingPointer(everyMs = 700) {
  let step = 0;
  let stopped = false;
  const tick = () => {
    if (stopped) return;
    step += 1;
    const dx = step % 2 ? 15 : -15;
    execFile('xdotool', ['mousemove_relative', '--', String(dx), '7'], () => {});
    execFile('xdotool', ['mousemove_relative', '--', '0', '-7'], () => {});
    timer = setTimeout(tick, everyMs);
  };
  let timer = setTimeout(tick, everyMs);
  return () => {
    stopped = true;
    clearTimeout(timer);
  };
}

/** Kills the agent and every process below it at once, as a power cut or a crash would. */
function killWholeTree(pid) {
  const tree = processTree(pid);
  for (const member of tree) {
    try {
      process.kill(member, 'SIGKILL');
    } catch {
      // ended already
    }
  }
  return tree.length;
}

async function statusText(page) {
  return page.evaluate(() => document.querySelector('.sync-message')?.textContent ?? null);
}

/**
 * Runs the scenario; `outageMs` is how long the backend is away, `onlineMs` how long the agent
 * works before and after. Resolves with the measurement (asserts on the way).
 */
export async function runOfflineScenario({ outageMs, onlineMs = 15_000, log = () => {} }) {
  const stateHome = fs.mkdtempSync(path.join(os.tmpdir(), 'marivane-e2e-state-'));
  const backend = await startBackend();
  const env = { XDG_STATE_HOME: stateHome };
  const agents = [];
  const stopPointer = keepMovingPointer();
  try {
    // Signed in and clocked in, with the backend there.
    let agent = await startAgent({ proxy: backend.proxyUrl, env });
    agents.push(agent);
    const firstRunStart = Date.now();
    let page = agent.page;
    await signInThroughWindow(page);
    const clockInAt = Date.now();
    await page.click('button.clock-btn.clock-in');
    await page.waitForSelector('button.clock-btn.clock-out:not([disabled])', { timeout: 60_000 });
    const session = await waitFor(() => backend.server.store.db.prepare('SELECT id, user_id, clock_in_at FROM work_sessions').get(), {
      timeout: 30_000,
      what: 'the session at the backend',
    });
    // The backend's id reaches the page; from then on the periods run on it.
    await waitFor(async () => (await page.evaluate(() => document.querySelector('.clock-btn')?.textContent)) === 'Clock Out', { timeout: 10_000 });
    await sleep(onlineMs);

    // The backend goes away; the agent keeps recording.
    await backend.halt();
    const haltedAt = Date.now();
    log(`backend stopped at +${haltedAt - firstRunStart} ms`);
    await waitFor(async () => OFFLINE_TEXT.test((await statusText(page)) ?? ''), { timeout: PERIOD_MS * 3, interval: 250, what: 'the offline status line' });
    await sleep(Math.max(0, outageMs * 0.35 - (Date.now() - haltedAt)));

    // A crash: the whole process tree at once.
    await agent.detach();
    const killedAt = Date.now();
    const killed = killWholeTree(agent.pid);
    await agent.waitForExit(15_000);
    log(`agent killed (${killed} processes) at +${killedAt - firstRunStart} ms`);

    // Started again while the backend is still down: signed in and clocked in, nobody typing.
    agent = await startAgent({ proxy: backend.proxyUrl, env });
    agents.push(agent);
    const restartedAt = Date.now();
    page = agent.page;
    await page.waitForSelector('button.clock-btn.clock-out:not([disabled])', { timeout: 60_000 });
    const resumedAt = Date.now();
    assert.equal(await page.$('input[type=email]'), null, 'the sign-in screen must not show');
    await waitFor(async () => OFFLINE_TEXT.test((await statusText(page)) ?? ''), { timeout: PERIOD_MS * 3, interval: 250, what: 'the offline status line after the restart' });
    const waitingShown = await statusText(page);

    // Clock Out near the end of the outage.
    await sleep(Math.max(0, haltedAt + outageMs - 3_000 - Date.now()));
    const pressBefore = Date.now();
    await page.click('button.clock-btn.clock-out');
    const pressAfter = Date.now();
    await page.waitForSelector('button.clock-btn.clock-in', { timeout: 30_000 });
    await sleep(Math.max(0, haltedAt + outageMs - Date.now()));

    // The backend comes back on the same data; everything waiting arrives.
    await backend.resume();
    const backAt = Date.now();
    log(`backend back after ${backAt - haltedAt} ms`);
    await waitFor(() => backend.server.store.db.prepare('SELECT clock_out_at FROM work_sessions WHERE id = ?').get(session.id)?.clock_out_at, {
      timeout: 6 * 60_000,
      interval: 500,
      what: 'the clock-out at the backend',
    });
    await waitFor(async () => (await statusText(page)) === null, { timeout: 60_000, interval: 250, what: 'the status line to clear' });
    const drainedAt = Date.now();

    // What the backend holds.
    const db = backend.server.store.db;
    const sessions = db.prepare('SELECT id, clock_in_at, clock_out_at FROM work_sessions WHERE user_id = ?').all(session.user_id);
    assert.equal(sessions.length, 1, `one session only: ${JSON.stringify(sessions)}`);
    const closedAt = Date.parse(sessions[0].clock_out_at);
    assert.ok(closedAt >= pressBefore - 1000 && closedAt <= pressAfter + 1000, `closed at the press: ${sessions[0].clock_out_at}, pressed ${new Date(pressBefore).toISOString()}..${new Date(pressAfter).toISOString()}`);
    const stamps = (table) => db.prepare(`SELECT captured_at FROM ${table} WHERE session_id = ? ORDER BY captured_at`).all(session.id).map((r) => Date.parse(r.captured_at));
    const activity = stamps('activity_records');
    const usage = stamps('usage_records');
    assert.equal(new Set(activity).size, activity.length, 'no activity record twice');
    assert.equal(new Set(usage).size, usage.length, 'no usage record twice');
    assert.deepEqual(usage, activity, 'each period has its activity and its usage record');

    // Every period while the agent ran: from the clock-in to the kill, and from the restart to the press.
    const runs = [
      [clockInAt, killedAt],
      [restartedAt, pressBefore],
    ];
    const gaps = [];
    for (const [from, to] of runs) {
      const inRun = activity.filter((t) => t >= from && t <= to + 1000);
      assert.ok(inRun.length >= Math.floor((to - from) / PERIOD_MS) - 2, `periods from ${new Date(from).toISOString()} to ${new Date(to).toISOString()}: ${inRun.length}`);
      const edges = [from, ...inRun, to];
      for (let i = 1; i < edges.length; i++) gaps.push(edges[i] - edges[i - 1]);
      // The start of a run waits for the page (and the backend's id); the end loses at most the period under way.
      assert.ok(inRun[0] - from <= PERIOD_MS + (from === restartedAt ? resumedAt - restartedAt : 5_000) + SLACK_MS, `first period of the run starts late: ${inRun[0] - from} ms`);
      assert.ok(to - inRun.at(-1) <= PERIOD_MS + SLACK_MS, `last period of the run ends early: ${to - inRun.at(-1)} ms`);
      for (let i = 1; i < inRun.length; i++) assert.ok(inRun[i] - inRun[i - 1] <= PERIOD_MS + SLACK_MS, `a period is missing before ${new Date(inRun[i]).toISOString()}`);
    }
    const requests = backend.server.requests({ path: '/api/agent/activity' });
    return {
      outageMs: backAt - haltedAt,
      killedAfterMs: killedAt - haltedAt,
      restartToClockedInMs: resumedAt - restartedAt,
      periods: activity.length,
      waitingShown,
      drainMs: drainedAt - backAt,
      activityRequestsAfterBack: requests.length,
      clockOutAt: sessions[0].clock_out_at,
    };
  } finally {
    stopPointer();
    for (const a of agents) await a.stop().catch(() => {});
    await backend.stop().catch(() => {});
    fs.rmSync(stateHome, { recursive: true, force: true });
  }
}
