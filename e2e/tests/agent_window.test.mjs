// The agent window on the real agent against the local backend: sign in, clock in, watch
// the timer and "Last sync", open the profile sidebar, clock out, sign out, close.
// Screenshots of the three main views are checked for the window's size and, when
// MARIVANE_E2E_SHOTS names a folder, saved there.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { startAgent, startBackend, waitFor } from '../lib/index.mjs';

const EMPLOYEE = { email: 'employee@example.test', password: 'employee-pass', initials: 'ER', name: 'Erin Employee' };
const STEP_TIMEOUT = 120_000;
// The dashboard address compiled into a default build.
const DASHBOARD = 'http://127.0.0.1:47800';

/** Width and height from a PNG's header. */
function pngSize(bytes) {
  const buffer = Buffer.from(bytes);
  assert.equal(buffer.subarray(1, 4).toString('latin1'), 'PNG', 'a PNG file');
  return [buffer.readUInt32BE(16), buffer.readUInt32BE(20)];
}

describe('agent window', { timeout: 600_000 }, () => {
  let backend;
  let agent;
  let page;

  const text = (selector) => page.$eval(selector, (el) => el.textContent);
  const exists = (selector) => page.$(selector).then((el) => el !== null);
  const buttonWithText = (label) =>
    waitFor(
      async () => {
        const handles = await page.$$('button');
        for (const handle of handles) {
          if ((await handle.evaluate((el) => el.textContent.trim())) === label) return handle;
        }
        return null;
      },
      { timeout: 30_000, what: `a button "${label}"` },
    );
  const recorded = (method, pathName) => backend.server.requests({ method, path: pathName });

  async function shot(name) {
    const bytes = await page.screenshot({ type: 'png' });
    assert.deepEqual(pngSize(bytes), [360, 720], `${name} screenshot size`);
    const folder = process.env.MARIVANE_E2E_SHOTS;
    if (folder) {
      fs.mkdirSync(folder, { recursive: true });
      fs.writeFileSync(path.join(folder, `${name}.png`), bytes);
    }
  }

  before(async () => {
    backend = await startBackend();
    agent = await startAgent({ proxy: backend.proxyUrl });
    page = agent.page;
  });
  after(async () => {
    await agent?.stop();
    await backend?.stop();
  });

  it('shows the sign-in screen, and Enter in a field signs nobody in', { timeout: STEP_TIMEOUT }, async () => {
    await page.waitForSelector('.login-card', { timeout: 60_000 });
    assert.equal(await text('.login-title'), 'Marivane Agent Login');
    assert.equal(await text('.brand'), ' Marivane');
    const look = await page.evaluate(() => {
      const style = getComputedStyle(document.querySelector('.app-shell'));
      return { font: style.fontFamily, radius: style.borderTopLeftRadius, body: getComputedStyle(document.body).backgroundColor };
    });
    assert.deepEqual(look, { font: 'Inter, sans-serif', radius: '8px', body: 'rgba(0, 0, 0, 0)' });

    await page.type('input[type=email]', EMPLOYEE.email);
    await page.type('input[type=password]', EMPLOYEE.password);
    await page.keyboard.press('Enter');
    // Give a wrongly wired form time to post before checking that none did.
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.equal(recorded('POST', '/api/agent/auth/login').length, 0);
    assert.equal(await exists('.login-card'), true);
    await shot('sign-in');
  });

  it('hands Create Account to the default browser', { timeout: STEP_TIMEOUT }, async () => {
    await (await buttonWithText('Create Account')).click();
    await waitFor(() => agent.openedUrls().length === 1, { timeout: 10_000, what: 'an opened address' });
    assert.deepEqual(agent.openedUrls(), [`${DASHBOARD}/signup`]);
  });

  it('signs in and shows the main screen', { timeout: STEP_TIMEOUT }, async () => {
    await (await buttonWithText('Login')).click();
    await page.waitForSelector('.timer-panel', { timeout: 30_000 });
    assert.equal(await text('.profile-icon'), EMPLOYEE.initials);
    assert.equal(await text('.timer'), '00:00:00 h');
    assert.equal(await text('.start-label'), 'Started at --:--');
    assert.equal(await text('.last-sync-value'), 'Never');
    const [login] = recorded('POST', '/api/agent/auth/login');
    assert.equal(login?.status, 200);
    // The token went to the credential store.
    const stored = await agent.invoke('get_auth_token', {});
    assert.equal(stored.ok, true);
    assert.equal(typeof stored.value, 'string');
  });

  it('clocks in, runs the timer and updates "Last sync" after a sync', { timeout: STEP_TIMEOUT }, async () => {
    await (await buttonWithText('Clock In')).click();
    await buttonWithText('Clock Out');
    await waitFor(() => recorded('POST', '/api/agent/clock-in').length === 1, { timeout: 30_000, what: 'the clock-in request' });
    assert.equal(recorded('POST', '/api/agent/clock-in')[0].status, 201);
    assert.match(await text('.start-label'), /^Started at \d\d:\d\d(\s[AP]M)?$/);

    const first = await text('.timer');
    await waitFor(async () => (await text('.timer')) > first && (await text('.timer')) >= '00:00:02 h', {
      timeout: 30_000,
      what: 'the timer to run',
    });

    const syncsBefore = recorded('POST', '/api/agent/activity').length;
    await page.click('.sync-btn');
    await waitFor(() => recorded('POST', '/api/agent/activity').length > syncsBefore, { timeout: 30_000, what: 'an activity record' });
    const label = await waitFor(async () => {
      const value = await text('.last-sync-value');
      return value !== 'Never' && value;
    }, { timeout: 30_000, what: '"Last sync" to change' });
    assert.match(label, /^Today at /);
    // The diagnostic lines exist but stay hidden.
    assert.deepEqual(
      await page.$$eval('.debug-telemetry', (lines) => lines.map((el) => getComputedStyle(el).display)),
      (await page.$$('.debug-telemetry')).map(() => 'none'),
    );
    // Today's block and the running session's row, once the analytics have been read.
    await waitFor(async () => (await page.$$('.session-block')).length >= 2, { timeout: 30_000, what: 'the session row' });
    const headers = await page.$$eval('.session-header', (els) => els.map((el) => el.firstChild.textContent));
    assert.deepEqual(headers, ['Today', 'Today']);
    await shot('main-clocked-in');

    await (await buttonWithText('Open Dashboard')).click();
    await waitFor(() => agent.openedUrls().length === 2, { timeout: 10_000, what: 'the dashboard address' });
    assert.equal(agent.openedUrls()[1], DASHBOARD);
  });

  it('opens the profile sidebar with the account and version', { timeout: STEP_TIMEOUT }, async () => {
    await page.click('.profile-icon');
    await page.waitForSelector('.profile-sidebar');
    assert.equal(await text('.profile-avatar'), EMPLOYEE.initials);
    assert.equal(await text('.profile-name'), EMPLOYEE.name);
    assert.equal(await text('.profile-email'), EMPLOYEE.email);
    assert.equal(await text('.company-name'), 'Example Organisation');
    assert.match(await text('.version-label'), /^Version: \d+\.\d+\.\d+/);
    // Off the close button, so the picture shows no hover shade.
    await page.mouse.move(200, 500);
    await shot('profile-sidebar');
    await page.click('.sidebar-close');
    await waitFor(async () => !(await exists('.profile-sidebar')), { timeout: 10_000, what: 'the sidebar to close' });
  });

  it('clocks out, signs out and closes the window', { timeout: STEP_TIMEOUT }, async () => {
    await (await buttonWithText('Clock Out')).click();
    await buttonWithText('Clock In');
    await waitFor(() => recorded('POST', '/api/agent/clock-out').length === 1, { timeout: 30_000, what: 'the clock-out request' });
    assert.equal(recorded('POST', '/api/agent/clock-out')[0].status, 200);

    await page.click('.profile-icon');
    await (await buttonWithText('Sign out')).click();
    await page.waitForSelector('.login-card', { timeout: 30_000 });
    assert.equal(await page.$eval('input[type=email]', (el) => el.value), EMPLOYEE.email);
    assert.equal(await page.$eval('input[type=password]', (el) => el.value), '');
    const stored = await agent.invoke('get_auth_token', {});
    assert.ok(stored.ok && !stored.value, `no token after sign-out: ${JSON.stringify(stored)}`);

    await page.click('.control-dot.red').catch(() => {});
    assert.deepEqual(await agent.waitForExit(30_000), { code: 0, signal: null });
  });
});
