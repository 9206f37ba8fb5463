// Self-update on the real agent. Signed in and clocked out, the agent finds a newer version in
// the local backend's feed (signed with the throwaway key that test builds trust), shows
// "Installing Marivane update 0.2.0..." and installs it: its executable is replaced and the
// same process carries on as the new version, signed in again. A tampered package is refused:
// nothing is replaced and the agent keeps running. So is a correctly signed old package
// advertised as a far newer version: its signed trusted comment names the old version.
//
// The agent runs from a copy in a temporary folder, since the update replaces its executable.
// The updater's own HTTP client reaches the feed through the harness proxy (http_proxy).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import puppeteer from 'puppeteer-core';
import { makeFeed } from '../../devbackend/scripts/make-feed.mjs';
import { REPO_ROOT, agentTestBinary, startAgent, startBackend, waitFor } from '../lib/index.mjs';

const EMPLOYEE = { email: 'employee@example.test', password: 'employee-pass' };
const KEY_DIR = path.join(REPO_ROOT, 'shell/updater/tests/keys');
const STEP_TIMEOUT = 180_000;
const installing = (version) => `Installing Marivane update ${version}...`;

describe('self-update', { timeout: 900_000 }, () => {
  let backend;
  let agent;
  let page;
  let work;
  let executable;
  const consoleLines = [];

  const recorded = (method, pathName) => backend.server.requests({ method, path: pathName });
  const buttonWithText = (label) =>
    waitFor(
      async () => {
        for (const handle of await page.$$('button')) {
          if ((await handle.evaluate((el) => el.textContent.trim())) === label) return handle;
        }
        return null;
      },
      { timeout: 60_000, what: `a button "${label}"` },
    );
  const watchConsole = (p) => p.on('console', (message) => consoleLines.push(message.text()));

  // Publishes `packageFile` as `version` for this platform, signed with the test key.
  function publish(packageFile, version) {
    return makeFeed({
      packageFile,
      version,
      platform: 'linux-x86_64',
      out: backend.server.feed.dir,
      notes: `Release ${version}`,
      secretKey: path.join(KEY_DIR, 'feed-test.key'),
      publicKey: path.join(KEY_DIR, 'feed-test.pub'),
    });
  }

  async function clockInAndOut() {
    const ins = recorded('POST', '/api/agent/clock-in').length;
    const outs = recorded('POST', '/api/agent/clock-out').length;
    await (await buttonWithText('Clock In')).click();
    await buttonWithText('Clock Out');
    await waitFor(() => recorded('POST', '/api/agent/clock-in').length > ins, { timeout: 30_000, what: 'the clock-in' });
    await (await buttonWithText('Clock Out')).click();
    await waitFor(() => recorded('POST', '/api/agent/clock-out').length > outs, { timeout: 30_000, what: 'the clock-out' });
  }

  before(async () => {
    work = fs.mkdtempSync(path.join(os.tmpdir(), 'marivane-e2e-update-'));
    executable = path.join(work, 'marivane-agent');
    fs.copyFileSync(agentTestBinary(), executable);
    fs.chmodSync(executable, 0o755);
    backend = await startBackend();
    agent = await startAgent({ binary: executable, proxy: backend.proxyUrl, env: { http_proxy: backend.proxyUrl } });
    page = agent.page;
    watchConsole(page);
  });
  after(async () => {
    await agent?.stop();
    await backend?.stop();
    if (work) fs.rmSync(work, { recursive: true, force: true });
  });

  it('signed in with nothing in the feed, shows no update', { timeout: STEP_TIMEOUT }, async () => {
    await page.waitForSelector('.login-card', { timeout: 90_000 });
    await page.type('input[type=email]', EMPLOYEE.email);
    await page.type('input[type=password]', EMPLOYEE.password);
    await (await buttonWithText('Login')).click();
    await page.waitForSelector('.timer-panel', { timeout: 60_000 });
    // Signed in and clocked out: the agent asks the feed at once; no release is published (204).
    await waitFor(() => recorded('GET', '/updates/latest.json').find((r) => r.status === 204), {
      timeout: 30_000,
      what: 'the update check',
    });
    assert.equal(await page.$('.sync-message'), null);
    assert.equal(consoleLines.filter((l) => l.includes('Agent update check failed')).length, 0);
  });

  it('finds the newer version at clock-out, announces it and installs it in place', { timeout: STEP_TIMEOUT }, async () => {
    const packageFile = path.join(work, 'marivane-agent-0.2.0');
    fs.copyFileSync(executable, packageFile);
    // The "new version" is this build again, so the feed is emptied once it has been fetched:
    // otherwise the restarted agent would find and install it over and over.
    publish(packageFile, '0.2.0');
    const fetched = waitFor(
      () => {
        if (!recorded('GET', '/updates/files/marivane-agent-0.2.0').length) return false;
        backend.server.setFeedMode('no-update');
        return true;
      },
      { timeout: 120_000, interval: 20, what: 'the package download' },
    );
    fetched.catch(() => {}); // awaited below
    const announced = page.waitForFunction(
      (text) => document.querySelector('.sync-message')?.textContent === text,
      { polling: 'mutation', timeout: 120_000 },
      installing('0.2.0'),
    );
    announced.catch(() => {}); // awaited below; this keeps an early failure from going unhandled
    const meBefore = recorded('GET', '/api/web/auth/me').length;
    const pid = agent.pid;

    await clockInAndOut();
    await announced;
    await fetched;
    await agent.waitForOutput('[Updater] installed version 0.2.0', 60_000);
    assert.ok(fs.readFileSync(executable).equals(fs.readFileSync(packageFile)), 'the executable is the package');
    assert.equal(fs.statSync(executable).mode & 0o777, 0o755);
    assert.deepEqual(fs.readdirSync(work).sort(), ['marivane-agent', 'marivane-agent-0.2.0'], 'no temporary file left');

    // The same process carries on as the new version: its page comes back on the same debugging
    // port and restores the sign-in from the credential store.
    await waitFor(() => recorded('GET', '/api/web/auth/me').length > meBefore, { timeout: 90_000, what: 'the restored sign-in' });
    assert.equal(agent.exitStatus, null, 'the agent is still running');
    assert.equal(agent.pid, pid);
    await agent.browser?.disconnect().catch(() => {});
    agent.browser = await waitFor(
      () => puppeteer.connect({ browserURL: `http://127.0.0.1:${agent.port}`, defaultViewport: null }),
      { timeout: 90_000, interval: 250, what: 'the debugging port of the new version' },
    );
    agent.page = page = await waitFor(async () => (await agent.browser.pages()).find((p) => p.url().startsWith('marivane://app')), {
      timeout: 90_000,
      what: 'the new version\'s page',
    });
    watchConsole(page);
    await page.waitForSelector('.timer-panel', { timeout: 60_000 });
    assert.equal(await page.$('.login-card'), null, 'still signed in');
    // The install was not answered before the re-exec, so the old page logged no failure.
    assert.deepEqual(consoleLines.filter((l) => l.includes('Agent update check failed')), []);
  });

  it('refuses a tampered package and keeps running', { timeout: STEP_TIMEOUT }, async () => {
    const installed = fs.readFileSync(executable);
    const packageFile = path.join(work, 'marivane-agent-0.3.0');
    fs.copyFileSync(executable, packageFile);
    const feed = publish(packageFile, '0.3.0');
    // Signed as published, then changed on the server.
    const tampered = fs.readFileSync(feed.packagePath);
    tampered[tampered.length >> 1] ^= 0xff;
    fs.writeFileSync(feed.packagePath, tampered);
    backend.server.setFeedMode('normal');
    // Only what this step logs counts.
    consoleLines.length = 0;

    const announced = page.waitForFunction(
      (text) => document.querySelector('.sync-message')?.textContent === text,
      { polling: 'mutation', timeout: 120_000 },
      installing('0.3.0'),
    );
    announced.catch(() => {}); // awaited below
    await clockInAndOut();
    await announced;
    await agent.waitForOutput("[Updater] the update's signature did not verify: the package does not match its signature", 60_000);
    const failure = await waitFor(
      () => consoleLines.find((l) => l.includes('Agent update check failed') && l.includes('does not match its signature')),
      { timeout: 30_000, what: 'the logged update failure' },
    );
    assert.ok(consoleLines.some((l) => l.includes('the package does not match its signature')), failure);
    assert.ok(fs.readFileSync(executable).equals(installed), 'the executable is unchanged');
    assert.equal(agent.exitStatus, null);
    // The same page is still there (no restart) and keeps the announcement.
    assert.equal(await page.$eval('.sync-message', (el) => el.textContent), installing('0.3.0'));
    assert.doesNotMatch(agent.output, /installed version 0\.3\.0/);
  });

  it('refuses a correctly signed old package advertised as 99.0.0, before downloading it', { timeout: STEP_TIMEOUT }, async () => {
    const installed = fs.readFileSync(executable);
    const packageFile = path.join(work, 'marivane-agent-0.1.0');
    fs.copyFileSync(executable, packageFile);
    const feed = publish(packageFile, '0.1.0');
    fs.writeFileSync(feed.manifestFile, JSON.stringify({ ...feed.manifest, version: '99.0.0' }));
    consoleLines.length = 0;

    await clockInAndOut();
    const refusal =
      '[Updater] the signature is for another release: signed as "marivane 0.1.0 linux-x86_64", offered as "marivane 99.0.0 linux-x86_64"';
    await agent.waitForOutput(refusal, 60_000);
    await waitFor(() => consoleLines.find((l) => l.includes('Agent update check failed') && l.includes('another release')), {
      timeout: 30_000,
      what: 'the logged update failure',
    });
    assert.equal(recorded('GET', '/updates/files/marivane-agent-0.1.0').length, 0, 'the package was not downloaded');
    assert.ok(fs.readFileSync(executable).equals(installed), 'the executable is unchanged');
    assert.equal(agent.exitStatus, null);
    assert.notEqual(await page.$eval('.sync-message', (el) => el.textContent).catch(() => null), installing('99.0.0'));
  });
});
