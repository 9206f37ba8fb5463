// axe-core (WCAG 2.1 A and AA rules) on every view of the agent window and on the supervisor
// page. The only findings allowed are the agent window's fixed brand colours listed below,
// each by rule and element; anything else fails.
import assert from 'node:assert/strict';
import puppeteer from 'puppeteer-core';
import { after, before, describe, it } from 'node:test';
import { axeFindings, describeFindings } from '../lib/axe.mjs';
import { startAgent, startBackend, waitFor } from '../lib/index.mjs';

const EMPLOYEE = { email: 'employee@example.test', password: 'employee-pass' };
const SUPERVISOR = { email: 'supervisor@example.test', password: 'supervisor-pass' };
const CHROMIUM = '/usr/bin/chromium';
const CHROMIUM_FLAGS = ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'];
const STEP_TIMEOUT = 120_000;

// The agent window's colours are fixed by its design; these pairs fall short of 4.5:1.
const COLOUR_ROLES = [
  { rule: 'color-contrast', selector: '.clock-btn', why: 'white text on the brand colour (Login, Clock In/Out)' },
  { rule: 'color-contrast', selector: '.dashboard-btn', why: 'brand-coloured text on white (Open Dashboard)' },
  { rule: 'color-contrast', selector: '.profile-icon', why: 'white initials on #f7bd8f' },
  { rule: 'color-contrast', selector: '.profile-avatar', why: 'white initials on #f19e6d' },
  { rule: 'color-contrast', selector: '.sign-out-btn', why: 'Sign out in #ef4444' },
  { rule: 'color-contrast', selector: '.sync-message', why: 'status texts in amber #d97706' },
  { rule: 'color-contrast', selector: '.sidebar-tab.active', why: 'the selected tab in indigo #6366f1' },
];

/** Fails on any finding outside `allowed`; reports the allowed ones. */
async function assertAccessible(t, page, view, allowed = []) {
  const findings = await axeFindings(page, allowed);
  for (const kept of findings.filter((f) => f.allowed)) t.diagnostic(`${view}, colour role kept: ${describeFindings([kept])}`);
  assert.deepEqual(describeFindings(findings.filter((f) => !f.allowed)), '', `${view}: axe findings`);
}

describe('accessibility', { timeout: 600_000 }, () => {
  let backend;

  before(async () => {
    backend = await startBackend();
  });
  after(async () => {
    await backend?.stop();
  });

  describe('agent window', () => {
    let agent;
    let page;
    before(async () => {
      agent = await startAgent({ proxy: backend.proxyUrl });
      page = agent.page;
      await page.waitForSelector('.login-card', { timeout: 60_000 });
      await waitFor(() => page.$eval('.login-btn', (el) => !el.disabled), { timeout: 30_000, what: 'the Login button' });
    });
    after(async () => {
      await agent?.stop();
    });

    it('sign-in, without and with the wrong-password error', { timeout: STEP_TIMEOUT }, async (t) => {
      await assertAccessible(t, page, 'sign-in', COLOUR_ROLES);
      await page.type('input[type=email]', EMPLOYEE.email);
      await page.type('input[type=password]', 'not-the-password');
      await page.click('.login-btn');
      await page.waitForSelector('[role=alert] .sync-message', { timeout: 30_000 });
      await assertAccessible(t, page, 'sign-in with error', COLOUR_ROLES);
    });

    it('main screen, clocked out and clocked in', { timeout: STEP_TIMEOUT }, async (t) => {
      await page.$eval('input[type=password]', (el) => el.select());
      await page.type('input[type=password]', EMPLOYEE.password);
      await page.click('.login-btn');
      await page.waitForSelector('.timer-panel .clock-in:not(:disabled)', { timeout: 30_000 });
      await assertAccessible(t, page, 'main, clocked out', COLOUR_ROLES);
      await page.click('.timer-panel .clock-btn');
      await page.waitForSelector('.timer-panel .clock-out:not(:disabled)', { timeout: 30_000 });
      await waitFor(async () => (await page.$$('.session-block')).length >= 2, { timeout: 30_000, what: 'the session row' });
      await assertAccessible(t, page, 'main, clocked in', COLOUR_ROLES);
    });

    it('profile sidebar', { timeout: STEP_TIMEOUT }, async (t) => {
      await page.click('.profile-icon');
      await page.waitForSelector('.profile-sidebar');
      await assertAccessible(t, page, 'profile sidebar', COLOUR_ROLES);
    });
  });

  describe('supervisor page', () => {
    let browser;
    let page;
    before(async () => {
      browser = await puppeteer.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_FLAGS });
      page = await browser.newPage();
      await page.goto(`${backend.url}/`);
    });
    after(async () => {
      await browser?.close();
    });

    it('sign-in, the employees table and an employee\'s details', { timeout: STEP_TIMEOUT }, async (t) => {
      await assertAccessible(t, page, 'supervisor sign-in');
      assert.equal(await page.evaluate((s) => window.__viewer.signIn(s.email, s.password), SUPERVISOR), true);
      await page.waitForSelector('#employees tbody tr');
      await assertAccessible(t, page, 'employees table');
      await page.click('#employees button.secondary');
      await page.waitForSelector('#detail:not(.hidden) #detail-sessions tbody tr', { timeout: 30_000 });
      await assertAccessible(t, page, 'employee details');
    });
  });
});
