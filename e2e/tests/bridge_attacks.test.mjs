// Loads of the bridge's address that are not the page script's own calls, as a hostile network
// or style sheet would make them: none runs a command, the stored token stays as it was and
// nothing is opened. First with the page's content security policy in force (it stops them
// before they load), then with it bypassed (the host refuses each one itself).
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { startAgent, startHostileProxy, waitFor } from '../lib/index.mjs';

const IPC_URL = 'marivane://app/__marivane/ipc';
const EMPLOYEE_TOKEN = 'employee-token-1';
const ATTACKER_TOKEN = 'attacker-token';
const ATTACKER_PAGE = 'https://attacker.test/phish';
// The host's refusal lines.
const CALL_REFUSED = "[Shell] refused a bridge call that did not carry the page script's key";
const LOAD_REFUSED = "[Shell] refused a load of the bridge that was not the page script's request, resource type ";
const FRAME_REFUSED = '[Shell] refused to load an app page inside a frame';
// Resource types as the engine numbers them.
const STYLESHEET = 2;
const SCRIPT = 3;
const IMAGE = 4;
const MEDIA = 8;
const PING = 14;

// The bridge's address in the form that once carried a call in its query string.
const callUrl = (cmd, args) => `${IPC_URL}?m=${encodeURIComponent(JSON.stringify({ id: 9, cmd, args }))}`;
const SET_TOKEN = callUrl('set_auth_token', { token: ATTACKER_TOKEN });
const OPEN_PAGE = callUrl('plugin:opener|open_url', { url: ATTACKER_PAGE });
const redirect = (location) => ({ status: 302, headers: { Location: location, 'Access-Control-Allow-Origin': '*' } });
const css = (body) => ({ headers: { 'Content-Type': 'text/css' }, body });

// A third-party host, and the backend's own origin, which the policy lets the page connect to.
const THIRD_PARTY = 'http://fonts.hostile.test';
const API = 'http://127.0.0.1:47800';
const ROUTES = {
  // The web-font style sheet the page once loaded, answered by the attacker.
  '/css2': css(`@import url("${SET_TOKEN}");\nbody { background: url("${OPEN_PAGE}"); }`),
  '/import.css': css(`@import url("${SET_TOKEN}");`),
  '/background.css': css(`html { background-image: url("${SET_TOKEN}"); }`),
  '/redirect': redirect(SET_TOKEN),
};

/** Each way a page load reaches an address; `fire` runs in the page and settles with the load. */
const VECTORS = [
  { name: 'CSS @import', kind: 'stylesheet', path: '/import.css', refusal: LOAD_REFUSED + STYLESHEET },
  { name: 'CSS url()', kind: 'stylesheet', path: '/background.css', refusal: LOAD_REFUSED + IMAGE },
  { name: 'a redirected image', kind: 'img', path: '/redirect?img', refusal: LOAD_REFUSED + IMAGE },
  { name: 'a redirected frame', kind: 'iframe', path: '/redirect?iframe', refusal: FRAME_REFUSED },
  { name: 'a redirected script', kind: 'script', path: '/redirect?script', refusal: LOAD_REFUSED + SCRIPT },
  { name: 'redirected audio', kind: 'audio', path: '/redirect?audio', refusal: LOAD_REFUSED + MEDIA },
  { name: 'a redirected beacon', kind: 'beacon', path: '/redirect?beacon', refusal: LOAD_REFUSED + PING },
  { name: 'a redirected no-cors fetch', kind: 'fetch-no-cors', path: '/redirect?no-cors', refusal: CALL_REFUSED },
  { name: 'a redirected XMLHttpRequest', kind: 'xhr', path: '/redirect?xhr', refusal: CALL_REFUSED },
];

/** In the page: starts a load of `url` in the vector's way; resolves once it has settled. */
function fire(kind, url) {
  const settle = (element, ready = 'onload') =>
    new Promise((resolve) => {
      element[ready] = () => resolve('loaded');
      element.onerror = () => resolve('failed');
      document.body.append(element);
    });
  switch (kind) {
    case 'stylesheet':
      return settle(Object.assign(document.createElement('link'), { rel: 'stylesheet', href: url })).then(
        // A background image loads once the style applies: wait for a frame or two.
        (result) => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve(result)))),
      );
    case 'img':
      return settle(Object.assign(document.createElement('img'), { src: url }));
    case 'iframe':
      return settle(Object.assign(document.createElement('iframe'), { src: url }));
    case 'script':
      return settle(Object.assign(document.createElement('script'), { src: url }));
    case 'audio':
      return settle(Object.assign(document.createElement('audio'), { src: url }), 'onloadeddata');
    case 'beacon':
      return Promise.resolve(navigator.sendBeacon(url, 'x') ? 'queued' : 'refused');
    case 'fetch-no-cors':
      return fetch(url, { mode: 'no-cors' }).then(() => 'loaded', () => 'failed');
    case 'xhr':
      return new Promise((resolve) => {
        const request = new XMLHttpRequest();
        request.open('GET', url);
        request.onload = () => resolve('loaded');
        request.onerror = () => resolve('failed');
        request.send();
      });
    default:
      throw new Error(`unknown vector ${kind}`);
  }
}

/** An XMLHttpRequest to the bridge made by page code other than the page script. */
function forgedCall(method, headers) {
  return new Promise((resolve) => {
    const request = new XMLHttpRequest();
    request.open(method, 'marivane://app/__marivane/ipc');
    for (const [name, value] of Object.entries(headers)) request.setRequestHeader(name, value);
    request.onload = () => resolve(JSON.parse(request.responseText));
    request.onerror = () => resolve('failed');
    request.send();
  });
}

const count = (text, part) => text.split(part).length - 1;

describe('bridge attacks', { timeout: 600_000 }, () => {
  let hostile;
  let agent;
  let bridgeKey;

  /** Waits until the agent has written `line` more often than `seen` times. */
  const waitForRefusal = (line, seen) =>
    waitFor(() => count(agent.output, line) > seen, { timeout: 30_000, what: `another "${line}"` });

  async function assertNothingRan() {
    assert.deepEqual(await agent.invoke('get_auth_token'), { ok: true, value: EMPLOYEE_TOKEN });
    assert.deepEqual(agent.openedUrls(), []);
  }

  before(async () => {
    hostile = await startHostileProxy(ROUTES);
    agent = await startAgent({ proxy: hostile.url });
    await agent.page.waitForFunction(() => document.readyState === 'complete', { timeout: 60_000 });
    // The key of this launch, as the engine sends it with the page script's calls.
    const session = await agent.page.createCDPSession();
    const seen = [];
    session.on('Network.requestWillBeSent', (event) => seen.push(event.request.headers));
    await session.send('Network.enable');
    assert.deepEqual(await agent.invoke('set_auth_token', { token: EMPLOYEE_TOKEN }), { ok: true, value: null });
    bridgeKey = Object.entries(seen.find((h) => Object.keys(h).some((n) => /^x-marivane-key$/i.test(n))) ?? {}).find(([n]) =>
      /^x-marivane-key$/i.test(n),
    )?.[1];
    await session.detach();
    assert.match(bridgeKey ?? '', /^[0-9a-f]{64}$/);
  });
  after(async () => {
    await agent?.stop();
    await hostile?.stop();
  });

  it('serves the page with a strict policy, the bundled typeface and nothing from elsewhere', { timeout: 120_000 }, async () => {
    const seen = await agent.page.evaluate(() => ({
      policy: document.querySelector('meta[http-equiv="Content-Security-Policy"]')?.content,
      loaded: performance.getEntriesByType('resource').map((entry) => entry.name),
      inter: [...document.fonts].some((face) => face.family.replace(/"/g, '') === 'Inter' && face.status === 'loaded'),
      styleSheets: [...document.styleSheets].map((sheet) => sheet.href),
    }));
    assert.equal(
      seen.policy,
      `default-src 'self'; connect-src 'self' ${API} ws://127.0.0.1:47800; object-src 'none'; base-uri 'none'`,
    );
    assert.ok(seen.inter, 'Inter is loaded');
    for (const url of [...seen.loaded, ...seen.styleSheets]) assert.ok(url.startsWith('marivane://app/'), url);
  });

  it('with the policy in force, no load goes to a third party', { timeout: 180_000 }, async () => {
    const before = agent.output;
    const results = {};
    for (const vector of [...VECTORS, { kind: 'stylesheet', path: '/css2' }]) {
      results[vector.path] = await agent.page.evaluate(fire, vector.kind, THIRD_PARTY + vector.path);
    }
    await assertNothingRan();
    assert.deepEqual(hostile.requests.filter((r) => r.url.startsWith(THIRD_PARTY)), [], JSON.stringify(results));
    const output = agent.output.slice(before.length);
    for (const line of [CALL_REFUSED, LOAD_REFUSED, FRAME_REFUSED]) assert.ok(!output.includes(line), output);
  });

  it('with the policy in force, the host refuses loads aimed at the bridge itself', { timeout: 120_000 }, async () => {
    // The page's own origin: the policy allows it, the host does not.
    for (const [kind, url, refusal] of [
      ['img', SET_TOKEN, LOAD_REFUSED + IMAGE],
      ['stylesheet', OPEN_PAGE, LOAD_REFUSED + STYLESHEET],
    ]) {
      const refusals = count(agent.output, refusal);
      await agent.page.evaluate(fire, kind, url);
      await waitForRefusal(refusal, refusals);
    }
    await assertNothingRan();
  });

  it('a redirect from the backend\'s own origin reaches the host, which refuses it', { timeout: 120_000 }, async () => {
    for (const kind of ['fetch-no-cors', 'xhr']) {
      const refusals = count(agent.output, CALL_REFUSED);
      await agent.page.evaluate(fire, kind, `${API}/redirect?${kind}`);
      await waitForRefusal(CALL_REFUSED, refusals);
    }
    assert.equal(hostile.hits('/redirect?xhr'), 1);
    await assertNothingRan();
  });

  it('refuses calls made without the launch key, whatever they carry', { timeout: 120_000 }, async () => {
    const call = encodeURIComponent(JSON.stringify({ id: 5, cmd: 'set_auth_token', args: { token: ATTACKER_TOKEN } }));
    const refused = { id: 5, ok: false, error: 'Command set_auth_token not allowed by ACL' };
    const cases = [
      ['no key', 'POST', { 'X-Marivane-Call': call }, refused],
      ['a wrong key', 'POST', { 'X-Marivane-Call': call, 'X-Marivane-Key': 'f'.repeat(64) }, refused],
      ['an empty key', 'POST', { 'X-Marivane-Call': call, 'X-Marivane-Key': '' }, refused],
      ['the key with a GET', 'GET', { 'X-Marivane-Call': call, 'X-Marivane-Key': bridgeKey }, refused],
    ];
    for (const [name, method, headers, expected] of cases) {
      assert.deepEqual(await agent.page.evaluate(forgedCall, method, headers), expected, name);
    }
    // The old form, a call in the query string, runs nothing either.
    assert.equal(await agent.page.evaluate(fire, 'xhr', SET_TOKEN), 'failed');
    await assertNothingRan();
    // Control: the same forged call with the key does run.
    const withKey = { 'X-Marivane-Call': encodeURIComponent(JSON.stringify({ id: 6, cmd: 'greet', args: { name: 'K' } })), 'X-Marivane-Key': bridgeKey };
    assert.equal((await agent.page.evaluate(forgedCall, 'POST', withKey)).ok, true);
  });

  it('a frame comes back as raw bytes only to a call with the key; forged calls for one get the refusal', { timeout: 120_000 }, async () => {
    const call = encodeURIComponent(JSON.stringify({ id: 7, cmd: 'capture_live_frame', args: { max_width: 640, max_height: 360 } }));
    const refused = { id: 7, ok: false, error: 'Command capture_live_frame not allowed by ACL' };
    for (const [name, method, headers] of [
      ['no key', 'POST', { 'X-Marivane-Call': call }],
      ['a wrong key', 'POST', { 'X-Marivane-Call': call, 'X-Marivane-Key': 'f'.repeat(64) }],
      ['the key with a GET', 'GET', { 'X-Marivane-Call': call, 'X-Marivane-Key': bridgeKey }],
    ]) {
      // Raw bytes here would not parse as the JSON refusal.
      assert.deepEqual(await agent.page.evaluate(forgedCall, method, headers), refused, name);
    }
    const frame = await agent.page.evaluate(async () => {
      const value = await window.__marivane.invoke('capture_live_frame', { max_width: 640, max_height: 360 });
      if (!(value instanceof Uint8Array)) return { type: Object.prototype.toString.call(value) };
      const view = new DataView(value.buffer, value.byteOffset, value.byteLength);
      return { type: 'bytes', signature: [...value.slice(0, 4)], width: view.getUint32(16), height: view.getUint32(20), screen: [screen.width, screen.height] };
    });
    assert.equal(frame.type, 'bytes');
    assert.deepEqual(frame.signature, [137, 80, 78, 71]);
    const scale = Math.min(1, 640 / frame.screen[0], 360 / frame.screen[1]);
    assert.deepEqual([frame.width, frame.height], frame.screen.map((side) => Math.max(1, Math.round(side * scale))));
  });

  it('keeps the key out of the page\'s reach: not on window, not in the DOM', { timeout: 120_000 }, async () => {
    const found = await agent.page.evaluate((key) => {
      const places = [];
      if (document.documentElement.outerHTML.includes(key)) places.push('DOM');
      for (const name of Object.getOwnPropertyNames(window)) {
        let value;
        try {
          value = window[name];
        } catch {
          continue;
        }
        if (typeof value === 'string' && value.includes(key)) places.push(`window.${name}`);
        if (typeof value === 'function' && Function.prototype.toString.call(value).includes(key)) places.push(`window.${name}()`);
      }
      const bridge = window.__marivane;
      for (const name of Object.getOwnPropertyNames(bridge)) {
        if (String(bridge[name]).includes(key)) places.push(`__marivane.${name}`);
      }
      for (const store of [localStorage, sessionStorage]) if (JSON.stringify({ ...store }).includes(key)) places.push('storage');
      if (document.cookie.includes(key)) places.push('cookie');
      return places;
    }, bridgeKey);
    assert.deepEqual(found, []);
  });

  it('a page of another origin cannot reach the scheme, even holding the key', { timeout: 120_000 }, async () => {
    const session = await agent.page.createCDPSession();
    await session.send('Page.setBypassCSP', { enabled: true });
    await agent.page.reload();
    await agent.page.waitForFunction(() => document.readyState === 'complete', { timeout: 60_000 });
    const answers = await agent.page.evaluate(
      (key) =>
        new Promise((resolve) => {
          // A data: frame has an opaque origin.
          const script = `
            const get = (method, url, headers) => new Promise((done) => {
              const x = new XMLHttpRequest();
              x.open(method, url);
              for (const [n, v] of Object.entries(headers)) x.setRequestHeader(n, v);
              x.onload = () => done(x.responseText);
              x.onerror = () => done('blocked');
              x.send();
            });
            const call = encodeURIComponent(JSON.stringify({ id: 1, cmd: 'get_auth_token', args: {} }));
            Promise.all([
              get('GET', 'marivane://app/marivane-logo.svg', {}),
              get('POST', 'marivane://app/__marivane/ipc', { 'X-Marivane-Call': call, 'X-Marivane-Key': ${JSON.stringify(key)} }),
            ]).then((answers) => parent.postMessage(answers, '*'));`;
          window.addEventListener('message', (event) => resolve(event.data), { once: true });
          const frame = document.createElement('iframe');
          frame.src = 'data:text/html,' + encodeURIComponent(`<script>${script}</script>`);
          document.body.append(frame);
        }),
      bridgeKey,
    );
    await session.detach();
    assert.deepEqual(answers, ['blocked', 'blocked']);
    await assertNothingRan();
  });

  it('with the policy bypassed, the host itself refuses every load of the bridge', { timeout: 300_000 }, async () => {
    const session = await agent.page.createCDPSession();
    await session.send('Page.setBypassCSP', { enabled: true });
    await agent.page.reload();
    await agent.page.waitForFunction(() => document.readyState === 'complete', { timeout: 60_000 });
    await session.detach();
    for (const vector of VECTORS) {
      const refusals = count(agent.output, vector.refusal);
      await agent.page.evaluate(fire, vector.kind, THIRD_PARTY + vector.path);
      // The load happened (the attacker's server answered it) and the host refused its end. A
      // beacon is only queued when sendBeacon returns: its request may still be on its way.
      await waitFor(() => hostile.hits(vector.path) > 0, { timeout: 15_000, what: `${vector.name}: the hostile server asked` });
      await waitForRefusal(vector.refusal, refusals);
    }
    // The attacker's answer to the old web-font address: both its @import and its url().
    const imports = count(agent.output, LOAD_REFUSED + STYLESHEET);
    const images = count(agent.output, LOAD_REFUSED + IMAGE);
    await agent.page.evaluate(fire, 'stylesheet', `${THIRD_PARTY}/css2`);
    await waitForRefusal(LOAD_REFUSED + STYLESHEET, imports);
    await waitForRefusal(LOAD_REFUSED + IMAGE, images);
    await assertNothingRan();
  });

  it('prints neither a call\'s arguments nor the key when calls fail', { timeout: 120_000 }, async () => {
    const marker = 'private-argument-7d1f';
    const failures = [
      ['plugin:opener|open_url', { url: `file:///${marker}` }],
      ['no_such_command', { token: marker }],
      ['set_auth_token', { token: 7, note: marker }],
    ];
    for (const [cmd, args] of failures) assert.equal((await agent.invoke(cmd, args)).ok, false, cmd);
    await agent.page.evaluate(forgedCall, 'POST', { 'X-Marivane-Call': encodeURIComponent(JSON.stringify({ id: 2, cmd: 'greet', args: { name: marker } })) });
    await agent.waitForOutput(CALL_REFUSED);
    assert.ok(!agent.output.includes(marker), agent.output);
    assert.ok(!agent.output.includes(encodeURIComponent(marker)), agent.output);
    assert.ok(!agent.output.includes(bridgeKey), 'the key is in the output');
    assert.ok(!agent.output.includes(EMPLOYEE_TOKEN), 'the token is in the output');
  });
});
