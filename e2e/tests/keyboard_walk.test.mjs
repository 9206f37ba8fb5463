// The agent window with the keyboard alone, through real key events on its X window: sign in
// (Enter in a field does nothing; a refusal puts focus in the password field), clock in and
// out, every control of the main screen with its focus ring, the profile sidebar as a modal
// dialog (focus inside, Tab trapped, Escape, focus back on the profile icon) and sign-out.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { startAgent, startBackend, waitFor } from '../lib/index.mjs';
import { keyboardFor } from '../lib/x_keys.mjs';

const EMPLOYEE = { email: 'employee@example.test', password: 'employee-pass', initials: 'ER' };
const PROFILE = `${EMPLOYEE.initials} Profile`;
const REFUSED = 'Invalid email or password';
const STEP_TIMEOUT = 120_000;
const MIN_RING_CONTRAST = 3;

describe('keyboard walk', { timeout: 600_000 }, () => {
  let backend;
  let agent;
  let page;
  let keys;

  const recorded = (method, pathName) => backend.server.requests({ method, path: pathName });

  /** The focused control as a user would name it: its accessible label, text or field type. */
  const focused = () =>
    page.evaluate(() => {
      const el = document.activeElement;
      if (!el || el === document.body) return 'nothing';
      if (el.getAttribute('aria-label')) return el.getAttribute('aria-label');
      return el.tagName === 'INPUT' ? `${el.type} field` : el.textContent.trim();
    });

  /** Waits until `name` has focus, then checks its ring. */
  async function expectFocus(name) {
    let seen;
    await waitFor(async () => (seen = await focused()) === name, { timeout: 15_000, what: `focus on "${name}"` }).catch(() => {});
    assert.equal(seen, name, 'focused control');
    const ring = await page.evaluate(() => {
      const el = document.activeElement;
      const style = getComputedStyle(el);
      const offset = parseFloat(style.outlineOffset);
      const rgba = (text) => {
        const [r, g, b, a = 1] = text.match(/[\d.]+/g).map(Number);
        return { r, g, b, a };
      };
      const luminance = ({ r, g, b }) => {
        const lin = (c) => (c / 255 <= 0.04045 ? c / 255 / 12.92 : ((c / 255 + 0.055) / 1.055) ** 2.4);
        return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
      };
      // The surface the ring is drawn on: around the control, or its own inside for an inset ring.
      let surface = offset < 0 ? el : el.parentElement;
      let background = rgba('rgb(255, 255, 255)');
      for (; surface; surface = surface.parentElement) {
        const colour = rgba(getComputedStyle(surface).backgroundColor);
        if (colour.a > 0) {
          background = colour;
          break;
        }
      }
      const [light, dark] = [luminance(rgba(style.outlineColor)), luminance(background)].sort((x, y) => y - x);
      return {
        visible: el.matches(':focus-visible'),
        style: style.outlineStyle,
        width: style.outlineWidth,
        offset: Math.abs(offset) >= 1,
        contrast: (light + 0.05) / (dark + 0.05),
      };
    });
    assert.deepEqual(
      { visible: ring.visible, style: ring.style, width: ring.width, offset: ring.offset },
      { visible: true, style: 'solid', width: '2px', offset: true },
      `focus ring of "${name}"`,
    );
    assert.ok(ring.contrast >= MIN_RING_CONTRAST, `ring of "${name}" has ${ring.contrast.toFixed(2)}:1`);
  }

  /** Presses one key at a time and checks where focus lands after each. */
  async function walk(steps) {
    for (const [key, name] of steps) {
      keys.key(key);
      await expectFocus(name);
    }
  }

  const sidebarShown = () => page.$('.profile-sidebar').then((el) => el !== null);

  before(async () => {
    backend = await startBackend();
    agent = await startAgent({ proxy: backend.proxyUrl });
    page = agent.page;
    await page.waitForSelector('.login-card', { timeout: 60_000 });
    await waitFor(() => page.$eval('.login-btn', (el) => !el.disabled), { timeout: 30_000, what: 'the Login button' });
    keys = await keyboardFor(agent.pid);
  });
  after(async () => {
    await agent?.stop();
    await backend?.stop();
  });

  it('signs in: Enter in a field does nothing, a refusal returns to the password', { timeout: STEP_TIMEOUT }, async () => {
    await expectFocus('email field');
    keys.type(EMPLOYEE.email);
    await walk([['Tab', 'password field']]);
    keys.type('not-the-password');
    keys.key('Return');
    // Keys arrive in order: once Tab has moved focus, Enter has been handled.
    await walk([['Tab', 'Login']]);
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.equal(recorded('POST', '/api/agent/auth/login').length, 0, 'Enter in a field posted a sign-in');

    keys.key('Return');
    await expectFocus('password field');
    assert.equal(await page.$eval('[role=alert]', (el) => el.textContent), REFUSED);
    assert.equal(recorded('POST', '/api/agent/auth/login')[0]?.status, 401);

    keys.key('ctrl+a');
    keys.type(EMPLOYEE.password);
    await walk([['Tab', 'Login']]);
    keys.key('space');
    await expectFocus('Clock In');
    assert.equal(recorded('POST', '/api/agent/auth/login')[1]?.status, 200);
  });

  it('clocks in and out, focus staying on the clock button', { timeout: STEP_TIMEOUT }, async () => {
    keys.key('Return');
    await expectFocus('Clock Out');
    await waitFor(() => recorded('POST', '/api/agent/clock-in').length === 1, { timeout: 30_000, what: 'the clock-in request' });
    keys.key('Return');
    await expectFocus('Clock In');
    await waitFor(() => recorded('POST', '/api/agent/clock-out').length === 1, { timeout: 30_000, what: 'the clock-out request' });
  });

  it('reaches every control of the main screen, each with its ring', { timeout: STEP_TIMEOUT }, async () => {
    await walk([
      ['Tab', 'Sessions'],
      ['Tab', 'Sync now'],
      ['Tab', 'Open Dashboard'],
      ['shift+Tab', 'Sync now'],
      ['shift+Tab', 'Sessions'],
      ['shift+Tab', 'Clock In'],
      ['shift+Tab', PROFILE],
      ['shift+Tab', 'Minimize window'],
      ['shift+Tab', 'Close window'],
      ['Tab', 'Minimize window'],
      ['Tab', PROFILE],
    ]);
  });

  it('opens the sidebar as a modal dialog: Tab stays inside, Escape returns to Profile', { timeout: STEP_TIMEOUT }, async () => {
    keys.key('Return');
    await expectFocus('Close');
    assert.equal(await page.$eval('.window-content', (el) => el.inert), true, 'the window behind is inert');
    await walk([
      ['Tab', 'Sign out'],
      ['Tab', 'Close'],
      ['shift+Tab', 'Sign out'],
      ['shift+Tab', 'Close'],
    ]);
    keys.key('Escape');
    await waitFor(async () => !(await sidebarShown()), { timeout: 10_000, what: 'the sidebar to close' });
    await expectFocus(PROFILE);
    assert.equal(await page.$eval('.window-content', (el) => el.inert), false);
  });

  it('signs out from the sidebar into the e-mail field', { timeout: STEP_TIMEOUT }, async () => {
    keys.key('space');
    await expectFocus('Close');
    await walk([['Tab', 'Sign out']]);
    keys.key('Return');
    await page.waitForSelector('.login-card', { timeout: 30_000 });
    await expectFocus('email field');
    assert.equal(await page.$eval('input[type=email]', (el) => el.value), EMPLOYEE.email);
    const stored = await agent.invoke('get_auth_token', {});
    assert.ok(stored.ok && !stored.value, `no token after sign-out: ${JSON.stringify(stored)}`);
  });
});
