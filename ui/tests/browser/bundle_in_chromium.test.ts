// The built bundle in a real browser engine against the local backend: the page
// is served as the agent's own origin, the host bridge is a page-side fake, and
// the window's screens drive sign-in, clock-in and clock-out in real time. The fake
// host has no outbox commands, so the page keeps its records in memory and says so.

import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, resolve } from 'node:path';
import { type Browser, chromium } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { DevBackend, devbackendUnavailable, type RecordedEntry } from '../support/devbackend_process';
import { LOG_STORE_UNAVAILABLE, STATUS_MEMORY_ONLY } from '../../agent/texts';

const CHROMIUM = '/usr/bin/chromium';
const UI_DIR = resolve(import.meta.dirname, '../..');
const ORIGIN = 'http://marivane.localhost';
const PNG_1X1 = [...Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==', 'base64')];
const TYPES: Record<string, string> = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml' };

const unavailable = !existsSync(CHROMIUM) ? `${CHROMIUM} is not installed` : devbackendUnavailable();
if (unavailable) console.warn(`Skipping the bundle-in-chromium suite: ${unavailable}`);

function buildBundle(outDir: string, apiBase: string): Promise<void> {
  return new Promise((resolveBuild, reject) => {
    const vite = join(UI_DIR, 'node_modules/vite/bin/vite.js');
    const child = spawn(process.execPath, [vite, 'build', '--outDir', outDir, '--logLevel', 'error'], {
      cwd: UI_DIR,
      env: { ...process.env, MARIVANE_API_BASE_URL: `${apiBase}/`, MARIVANE_DASHBOARD_BASE_URL: apiBase, MARIVANE_IP_LOOKUP_URL: apiBase },
      stdio: ['ignore', 'ignore', 'pipe'],
    });
    let errors = '';
    child.stderr?.on('data', (chunk: Buffer) => (errors += chunk.toString('utf8')));
    child.once('exit', (code) => (code === 0 ? resolveBuild() : reject(new Error(`vite build failed (${code}):\n${errors}`))));
  });
}

/** Runs in the page before its scripts: the host's command bridge, with a token store of its own. */
function installFakeHost(png: number[]) {
  let token: string | null = null;
  let reads = 0;
  (window as unknown as { __marivane: unknown }).__marivane = {
    invoke: async (cmd: string, args: Record<string, unknown> = {}) => {
      switch (cmd) {
        case 'get_auth_token':
          return token;
        case 'set_auth_token':
          token = args.token as string;
          return null;
        case 'clear_auth_token':
          token = null;
          return null;
        case 'get_and_reset_input_counts':
          reads++;
          return { mouse_moves: 5 * reads, key_presses: reads };
        case 'get_active_window_info':
          return { app_name: 'Chromium', window_title: 'Board - Chromium', process_path: '/usr/lib/chromium/chromium', browser_url: 'https://gitlab.com/group/project' };
        case 'capture_screenshot':
          return png;
        case 'plugin:updater|check':
          return null;
        default:
          throw `Command ${cmd} not found`;
      }
    },
  };
}

describe.skipIf(unavailable !== null)('the built bundle in chromium', () => {
  let backend: DevBackend;
  let browser: Browser;
  let outDir: string;

  beforeAll(async () => {
    backend = await DevBackend.start();
    outDir = mkdtempSync(join(tmpdir(), 'marivane-ui-bundle-'));
    await buildBundle(outDir, backend.url);
    browser = await chromium.launch({
      executablePath: CHROMIUM,
      args: [
        '--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync',
        // The routed page has no address of its own, so the engine counts it as public and
        // would refuse its requests to the loopback backend.
        '--disable-features=LocalNetworkAccessChecks',
      ],
    });
  }, 60_000);

  afterAll(async () => {
    await browser?.close();
    await backend?.stop();
    if (outDir) rmSync(outDir, { recursive: true, force: true });
  });

  async function recorded(method: string, path: string, count: number): Promise<RecordedEntry[]> {
    let entries: RecordedEntry[] = [];
    await vi.waitFor(async () => {
      entries = await backend.requests(method, path);
      expect(entries.length).toBeGreaterThanOrEqual(count);
    }, { timeout: 30_000, interval: 100 });
    return entries;
  }

  it('signs in, clocks in, reports every 10 s and clocks out', async () => {
    const page = await browser.newPage();
    const consoleErrors: string[] = [];
    page.on('console', (message) => {
      if (message.type() === 'error') consoleErrors.push(message.text());
    });
    await page.route(`${ORIGIN}/**`, async (route) => {
      const path = new URL(route.request().url()).pathname;
      const file = join(outDir, path === '/' ? 'index.html' : path);
      if (!file.startsWith(outDir) || !existsSync(file)) return route.fulfill({ status: 404, body: '' });
      await route.fulfill({ status: 200, contentType: TYPES[extname(file)] ?? 'application/octet-stream', body: readFileSync(file) });
    });
    // Every request the page makes, to check that nothing leaves its origin and the backend.
    const requested: string[] = [];
    page.on('request', (request) => requested.push(request.url()));
    await page.addInitScript(installFakeHost, PNG_1X1);
    await page.goto(`${ORIGIN}/index.html`);
    expect(await page.title()).toBe('Marivane Desktop Agent');

    await page.fill('input[type=email]', 'employee@example.test');
    await page.fill('input[type=password]', 'employee-pass');
    await page.click('button:has-text("Login")');
    await page.click('button:has-text("Clock In")');
    await page.waitForSelector('button:has-text("Clock Out"):not([disabled])');

    const [clockIn] = await recorded('POST', '/api/agent/clock-in', 1);
    expect(clockIn).toMatchObject({ status: 201, headers: { origin: ORIGIN }, body: { locationSource: 'ip', latitude: 48.8566, longitude: 2.3522 } });
    const [shot] = await recorded('POST', '/api/agent/screenshots', 1);
    expect(shot?.status).toBe(201);
    expect((shot?.body as Array<{ name: string }>).map((p) => p.name)).toEqual([
      'sessionId', 'capturedAt', 'activeApplication', 'windowTitle', 'projectName', 'domain', 'url', 'screenshot',
    ]);

    const activity = await recorded('POST', '/api/agent/activity', 2);
    const usage = await recorded('POST', '/api/agent/usage', 2);
    // The backend's session id, as the forced screenshot carried it.
    const sessionId = (shot?.body as Array<{ name: string; value?: string }>)[0]?.value;
    expect(sessionId).toMatch(/^[0-9a-f-]{36}$/);
    // The host's first read is clock-in's, whose counts (input before the session) are dropped.
    expect(activity.slice(0, 2).map((e) => [e.status, e.body])).toEqual([
      [201, { sessionId, mouseMoves: 10, keyPresses: 2, capturedAt: expect.any(String) }],
      [201, { sessionId, mouseMoves: 15, keyPresses: 3, capturedAt: expect.any(String) }],
    ]);
    expect(usage.slice(0, 2).map((e) => e.status)).toEqual([201, 201]);
    expect(usage[0]?.body).toEqual({
      sessionId,
      appName: 'Chromium',
      windowTitle: 'Board - Chromium',
      domain: 'gitlab.com',
      url: 'https://gitlab.com/group/project',
      durationSeconds: 10,
      idleSeconds: 0,
      isIdle: false,
      capturedAt: expect.any(String),
    });
    const [first, second] = activity.map((e) => Date.parse((e.body as { capturedAt: string }).capturedAt));
    expect(Math.abs(second! - first! - 10_000)).toBeLessThan(1500);

    await page.click('button:has-text("Clock Out")');
    const [clockOut] = await recorded('POST', '/api/agent/clock-out', 1);
    expect(clockOut).toMatchObject({ status: 200, body: { sessionId } });
    await page.waitForSelector('button:has-text("Clock In")');
    expect(await page.textContent('.sync-message')).toBe(STATUS_MEMORY_ONLY);
    expect(consoleErrors).toEqual([expect.stringContaining(LOG_STORE_UNAVAILABLE)]);
    // The typeface is the bundled one, and no style sheet, script or font came from elsewhere.
    expect(await page.evaluate(() => [...document.fonts].some((f) => f.family.replace(/"/g, '') === 'Inter' && f.status === 'loaded'))).toBe(true);
    const foreign = requested.filter((url) => !url.startsWith(`${ORIGIN}/`) && !url.startsWith(`${backend.url}/`) && !url.startsWith('data:'));
    expect(foreign).toEqual([]);
    await page.close();
  }, 60_000);
});
