// The outbox's part of the benchmark: the real agent and the local backend on loopback.
// 1. Cost per record: the page commits a backlog through the real bridge (outbox_add, as the
//    activity sync does, and outbox_add_screenshot, which captures the screen), timed in the page,
//    with the agent's process-tree CPU over the same window.
// 2. Drain rate: the backlog waits while the agent is signed in and clocked out; Clock In starts
//    the delivery queue, which sends it all while the clocked-in timers keep their 10 s pace.
//    Records a second = records delivered ÷ the time from the first delivery to an empty outbox.
// 3. Baseline: the same number of activity records posted straight to the same backend from this
//    process, six at a time with their keys, in the same run (the backend's own rate under the
//    machine's load at that moment).
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { startAgent } from '../lib/agent.mjs';
import { signInThroughWindow } from '../lib/sign_in.mjs';
import { startBackend } from '../lib/backend.mjs';
import { waitFor } from '../lib/waits.mjs';
import { cpuWindow } from './proc_usage.mjs';

/** Records a second the backend takes when `n` activity records come straight from here, six at a time. */
async function backendOwnRate(url, n) {
  const post = (path, body, headers = {}) =>
    fetch(`${url}${path}`, { method: 'POST', headers: { 'Content-Type': 'application/json', ...headers }, body: JSON.stringify(body) });
  const login = await (await post('/api/agent/auth/login', { email: 'employee@example.test', password: 'employee-pass', deviceLabel: 'Desktop Agent' })).json();
  const auth = { Authorization: `Bearer ${login.data.token}` };
  const session = crypto.randomUUID();
  let next = 0;
  const t0 = performance.now();
  const worker = async () => {
    while (next < n) {
      const i = next++;
      const res = await post('/api/agent/activity', { sessionId: session, mouseMoves: 1, keyPresses: 1, capturedAt: new Date(Date.now() - i * 1000).toISOString() }, { ...auth, 'Idempotency-Key': `baseline-${i}` });
      await res.arrayBuffer();
    }
  };
  await Promise.all(Array.from({ length: 6 }, worker));
  return n / ((performance.now() - t0) / 1000);
}

async function summary(agent, account) {
  const r = await agent.invoke('outbox_summary', { account });
  if (!r.ok) throw new Error(`outbox_summary: ${r.error}`);
  return r.value;
}

/**
 * Resolves with { records, screenshots, addMsPerRecord, addCpuMsPerRecord, screenshotAddMs,
 * drainSeconds, recordsPerSecond, pacedRecordsDuringDrain }.
 */
export async function runOutboxDrain({ records = 3000, screenshots = 24, log = () => {} } = {}) {
  const stateHome = fs.mkdtempSync(path.join(os.tmpdir(), 'marivane-bench-state-'));
  const backend = await startBackend();
  let agent;
  try {
    agent = await startAgent({ proxy: backend.proxyUrl, env: { XDG_STATE_HOME: stateHome } });
    const page = agent.page;
    await signInThroughWindow(page);
    const account = backend.server.store.db.prepare('SELECT id FROM users WHERE email = ?').get('employee@example.test').id;

    // 1. The backlog, committed through the bridge as the agent commits its records.
    log(`committing ${records} records and ${screenshots} screenshots`);
    const session = crypto.randomUUID();
    const base = Date.now() - records * 5000;
    const cpu = cpuWindow(agent.pid);
    const recordsMs = await page.evaluate(
      async (account, session, base, records) => {
        const invoke = window.__marivane.invoke;
        const t0 = performance.now();
        for (let i = 0; i < records; i++) {
          const capturedAt = new Date(base + i * 5000).toISOString();
          const activity = i % 2 === 0;
          const body = activity
            ? { sessionId: session, mouseMoves: i % 97, keyPresses: i % 31, capturedAt }
            : { sessionId: session, appName: 'Editor', windowTitle: `notes-${i}.txt - Editor`, durationSeconds: 10, idleSeconds: 0, isIdle: false, capturedAt };
          await invoke('outbox_add', { account, kind: activity ? 'activity' : 'usage', session, body: JSON.stringify(body), created_at: base + i * 5000 });
        }
        return performance.now() - t0;
      },
      account,
      session,
      base,
      records,
    );
    const cpuUsed = cpu.stop();
    const screenshotsMs = await page.evaluate(
      async (account, session, base, screenshots) => {
        const invoke = window.__marivane.invoke;
        const t0 = performance.now();
        for (let i = 0; i < screenshots; i++) {
          const capturedAt = new Date(base + i * 300_000).toISOString();
          const fields = { sessionId: session, capturedAt, activeApplication: 'Editor', windowTitle: 'notes.txt - Editor', projectName: 'Default Project' };
          await invoke('outbox_add_screenshot', { account, session, body: JSON.stringify(fields), created_at: base + i * 300_000 });
        }
        return performance.now() - t0;
      },
      account,
      session,
      base,
      screenshots,
    );
    const timing = { recordsMs, screenshotsMs };
    const waitingBefore = (await summary(agent, account)).waiting;
    log(`committed ${waitingBefore} in ${Math.round(timing.recordsMs + timing.screenshotsMs)} ms; clocking in`);

    // 2. Clock In: the queue drains the backlog; the 10 s timers run meanwhile.
    await page.click('button.clock-btn.clock-in');
    let first = null;
    let last = null;
    let lastWaiting = waitingBefore;
    await waitFor(
      async () => {
        const { waiting } = await summary(agent, account);
        const now = performance.now();
        if (first === null && waiting < lastWaiting) first = now;
        lastWaiting = waiting;
        if (waiting === 0) last = now;
        return waiting === 0;
      },
      { timeout: 15 * 60_000, interval: 50, what: 'the backlog to drain' },
    );
    const drainSeconds = (last - first) / 1000;
    // The records the clock-in session made while the backlog went out, at their 10 s pace.
    await sleep(200);
    const db = backend.server.store.db;
    const count = (table, id) => db.prepare(`SELECT COUNT(*) AS n FROM ${table} WHERE session_id = ?`).get(id).n;
    const clockedIn = db.prepare('SELECT id FROM work_sessions WHERE user_id = ?').get(account)?.id;
    const paced = clockedIn ? count('activity_records', clockedIn) : 0;
    const stored = count('activity_records', session);
    const storedUsage = count('usage_records', session);
    const storedShots = count('screenshots', session);
    if (stored + storedUsage !== records || storedShots !== screenshots) {
      throw new Error(`the backend holds ${stored} + ${storedUsage} records and ${storedShots} screenshots of the backlog, not ${records} and ${screenshots}`);
    }
    const baseline = await backendOwnRate(backend.url, records);
    return {
      baselineRecordsPerSecond: baseline,
      records,
      screenshots,
      addMsPerRecord: timing.recordsMs / records,
      addCpuMsPerRecord: cpuUsed.cpuMs / records,
      screenshotAddMs: screenshots ? timing.screenshotsMs / screenshots : null,
      drainSeconds,
      recordsPerSecond: (records + screenshots) / drainSeconds,
      pacedRecordsDuringDrain: paced,
    };
  } finally {
    await agent?.stop();
    await backend.stop();
    fs.rmSync(stateHome, { recursive: true, force: true });
  }
}
