// Starts the agent's test build on the current DISPLAY with its debugging port on a free loopback
// port, and connects puppeteer to its page.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';
import { agentTestBinary, freePort } from './paths.mjs';
import { waitFor, withTimeout } from './waits.mjs';

export const APP_ORIGIN = 'marivane://app';
export const START_URL = `${APP_ORIGIN}/index.html`;
export const STOP_TIMEOUT_MS = 15_000;
// Where the page script sends its calls (the Linux transport), and the request header that
// carries each call.
const IPC_PATH = '/__marivane/ipc';
const CALL_HEADER = 'x-marivane-call';

async function pageTarget(port) {
  const response = await fetch(`http://127.0.0.1:${port}/json/list`);
  const targets = await response.json();
  return targets.find((t) => t.type === 'page' && t.url.startsWith(APP_ORIGIN));
}

/**
 * Starts an agent. Options:
 * - binary: the executable (default: the test build, see paths.mjs)
 * - env: extra environment variables; args: extra command-line arguments
 * - proxy: address of an HTTP proxy that all of the page's traffic goes through, loopback
 *   included (see backend.mjs: startBackend().proxyUrl points the agent at a backend on any port)
 * - connect: false to skip the debugging connection (for builds without a debugging port)
 * - startTimeout: ms to wait for the page target
 * Resolves with an Agent; call stop() in a finally/after hook.
 */
export async function startAgent({ binary = agentTestBinary(), env = {}, args = [], proxy = null, connect = true, startTimeout = 90_000 } = {}) {
  const workDir = fs.mkdtempSync(path.join(os.tmpdir(), 'marivane-e2e-'));
  const port = await freePort();
  const openerLog = path.join(workDir, 'opened-urls.txt');
  // One agent per user and runtime folder: each agent here gets a folder of its own, so test files
  // that run side by side do not take each other for a second copy.
  const runtimeDir = path.join(workDir, 'run');
  fs.mkdirSync(runtimeDir, { mode: 0o700 });
  const flags = [process.env.QTWEBENGINE_CHROMIUM_FLAGS, env.QTWEBENGINE_CHROMIUM_FLAGS].filter(Boolean);
  if (proxy) flags.push(`--proxy-server=${proxy}`, '--proxy-bypass-list=<-loopback>');
  const childEnv = {
    ...process.env,
    QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
    MARIVANE_TEST_OPENER_LOG: openerLog,
    XDG_RUNTIME_DIR: runtimeDir,
    // The outbox and the kept profile: each agent its own unless the test gives one (a restart).
    XDG_STATE_HOME: path.join(workDir, 'state'),
    ...env,
  };
  if (flags.length) childEnv.QTWEBENGINE_CHROMIUM_FLAGS = flags.join(' ');
  const agent = new Agent(spawn(binary, args, { env: childEnv, stdio: ['ignore', 'pipe', 'pipe'] }), { port, workDir, openerLog });
  if (!connect) return agent;
  try {
    const found = await waitFor(() => (agent.exitStatus ? { exitedEarly: agent.exitStatus } : pageTarget(port)), {
      timeout: startTimeout,
      interval: 200,
      what: 'the agent page target',
    });
    if (found.exitedEarly) throw new Error(`the agent exited during start-up (${JSON.stringify(found.exitedEarly)})`);
    await agent.attach(startTimeout);
  } catch (e) {
    await agent.stop();
    throw new Error(`${e.message}\n--- agent output ---\n${agent.output}`);
  }
  return agent;
}

export class Agent {
  constructor(child, { port, workDir, openerLog }) {
    this.process = child;
    this.pid = child.pid;
    /** The debugging port (loopback). */
    this.port = port;
    this.workDir = workDir;
    /** File the test build appends opened addresses to (one a line) instead of launching a browser. */
    this.openerLog = openerLog;
    /** Everything the agent wrote to stdout and stderr so far. */
    this.output = '';
    /** { code, signal } once the process has ended, else null. */
    this.exitStatus = null;
    this.browser = null;
    this.page = null;
    const collect = (chunk) => {
      this.output += chunk;
      if (process.env.MARIVANE_E2E_VERBOSE) process.stderr.write(chunk);
    };
    child.stdout.setEncoding('utf8').on('data', collect);
    child.stderr.setEncoding('utf8').on('data', collect);
    this.exited = new Promise((resolve) => {
      child.once('exit', (code, signal) => {
        this.exitStatus = { code, signal };
        resolve(this.exitStatus);
      });
    });
  }

  /** Opens the debugging connection to the agent's page (`this.browser`, `this.page`). */
  async attach(timeout = 30_000) {
    if (this.browser) return;
    const browser = await puppeteer.connect({ browserURL: `http://127.0.0.1:${this.port}`, defaultViewport: null });
    try {
      this.page = await waitFor(async () => (await browser.pages()).find((p) => p.url().startsWith(APP_ORIGIN)), {
        timeout,
        what: 'the agent page in puppeteer',
      });
    } catch (e) {
      await browser.disconnect().catch(() => {});
      throw e;
    }
    this.browser = browser;
  }

  /**
   * Closes the debugging connection until attach(). An attached client makes the page do work it
   * would not do otherwise (the engine's network inspector keeps and encodes every response body,
   * a live frame among them), so measurements run detached, as the agent runs for an employee.
   */
  async detach() {
    const browser = this.browser;
    this.browser = null;
    this.page = null;
    await browser?.disconnect().catch(() => {});
  }

  /** Calls a command through the page's bridge: { ok: true, value } or { ok: false, error }. */
  invoke(cmd, args) {
    return this.page.evaluate(
      (c, a) => window.__marivane.invoke(c, a).then((value) => ({ ok: true, value }), (error) => ({ ok: false, error })),
      cmd,
      args,
    );
  }

  /**
   * Records the page's bridge calls from now on, as the engine sends them: resolves with
   * { calls, stop() }, `calls` growing with { cmd, args } entries.
   */
  async recordCalls() {
    const session = await this.page.createCDPSession();
    const calls = [];
    session.on('Network.requestWillBeSent', (event) => {
      const url = new URL(event.request.url);
      // (URL gives custom schemes no origin: compare the parts.)
      if (`${url.protocol}//${url.host}` !== APP_ORIGIN || url.pathname !== IPC_PATH) return;
      const header = Object.entries(event.request.headers).find(([name]) => name.toLowerCase() === CALL_HEADER);
      if (!header) return;
      const { cmd, args } = JSON.parse(decodeURIComponent(header[1]));
      calls.push({ cmd, args });
    });
    await session.send('Network.enable');
    return { calls, stop: () => session.detach().catch(() => {}) };
  }

  /** Addresses handed to the default browser so far. */
  openedUrls() {
    if (!fs.existsSync(this.openerLog)) return [];
    return fs.readFileSync(this.openerLog, 'utf8').split('\n').filter(Boolean);
  }

  /** Resolves with { code, signal } when the process ends, or rejects after `timeout` ms. */
  waitForExit(timeout = 30_000) {
    return withTimeout(this.exited, timeout, `the agent (pid ${this.pid}) to exit`);
  }

  /** Waits until the output contains `text` (a string or RegExp). */
  waitForOutput(text, timeout = 60_000) {
    const matches = () => (typeof text === 'string' ? this.output.includes(text) : text.test(this.output));
    return waitFor(() => matches() || (this.exitStatus ? Promise.reject(new Error('the agent exited')) : false), {
      timeout,
      what: `agent output ${text}`,
    });
  }

  /** Disconnects, ends the agent's own process (TERM, then KILL) and removes its temporary folder. */
  async stop() {
    await this.detach();
    if (!this.exitStatus) {
      this.process.kill('SIGTERM');
      try {
        await this.waitForExit(STOP_TIMEOUT_MS);
      } catch {
        this.process.kill('SIGKILL');
        await this.waitForExit(STOP_TIMEOUT_MS).catch(() => {});
      }
    }
    fs.rmSync(this.workDir, { recursive: true, force: true });
  }
}
