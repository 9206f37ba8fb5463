// The agent's window and bridge, driven over the debugging protocol of the test build.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, describe, it } from 'node:test';
import { START_URL, startAgent, waitFor } from '../lib/index.mjs';

const TEST_TIMEOUT = 120_000;

describe('agent shell', { timeout: 300_000 }, () => {
  let agent;
  before(async () => {
    agent = await startAgent();
  });
  after(async () => {
    await agent?.stop();
  });

  it('shows the embedded page in a 360 x 720 secure window', { timeout: TEST_TIMEOUT }, async () => {
    await agent.page.waitForFunction(() => document.readyState === 'complete', { timeout: 60_000 });
    const seen = await agent.page.evaluate(() => ({
      url: location.href,
      title: document.title,
      secure: isSecureContext,
      size: [innerWidth, innerHeight],
      scripts: document.querySelectorAll('script[type="module"]').length,
    }));
    assert.deepEqual(seen, {
      url: START_URL,
      title: 'Marivane Desktop Agent',
      secure: true,
      size: [360, 720],
      scripts: 1,
    });
  });

  it('serves assets decompressed and answers an unknown key with not found', { timeout: TEST_TIMEOUT }, async () => {
    const results = await agent.page.evaluate(async () => {
      const get = (path) =>
        new Promise((resolve) => {
          const xhr = new XMLHttpRequest();
          xhr.open('GET', path);
          xhr.onload = () => resolve({ loaded: true, status: xhr.status, type: xhr.getResponseHeader('content-type'), text: xhr.responseText });
          xhr.onerror = () => resolve({ loaded: false });
          xhr.send();
        });
      return { logo: await get('/marivane-logo.svg'), missing: await get('/no-such-file.js') };
    });
    assert.equal(results.logo.loaded, true);
    assert.match(results.logo.type, /^image\/svg\+xml/);
    assert.match(results.logo.text, /^<svg[\s\S]*<\/svg>\s*$/);
    assert.equal(results.missing.loaded, false);
  });

  it('resolves and rejects calls as the command table and the permission set say', { timeout: TEST_TIMEOUT }, async () => {
    // The same table drives the Windows shell's stand-in runtime suite.
    const cases = JSON.parse(fs.readFileSync(new URL('../cases/bridge_calls.json', import.meta.url), 'utf8'));
    for (const [cmd, args, expected] of cases) {
      assert.deepEqual(await agent.invoke(cmd, args), expected, `${cmd} ${JSON.stringify(args)}`);
    }
    assert.deepEqual(agent.openedUrls(), ['https://example.test/help']);
  });

  it('keeps the window on its own origin when a link leads elsewhere', { timeout: TEST_TIMEOUT }, async () => {
    const before = agent.openedUrls().length;
    const links = [
      ['same-window', 'https://example.test/same-window', ''],
      ['new-window', 'https://example.test/new-window', '_blank'],
      ['file', 'file:///etc/hostname', ''],
    ];
    await agent.page.evaluate((list) => {
      for (const [id, href, target] of list) {
        const a = document.createElement('a');
        a.id = `e2e-${id}`;
        a.href = href;
        a.target = target;
        a.textContent = id;
        a.style.cssText = 'position:fixed;left:10px;z-index:99999;background:#fff;display:block;height:20px';
        a.style.top = `${100 + 30 * list.indexOf(list.find((l) => l[0] === id))}px`;
        document.body.append(a);
      }
    }, links);
    for (const [id] of links) await agent.page.click(`#e2e-${id}`);
    await waitFor(() => agent.openedUrls().length >= before + 2, { what: 'both web links handed to the browser' });
    assert.deepEqual(agent.openedUrls().slice(before).sort(), ['https://example.test/new-window', 'https://example.test/same-window']);
    // Still the app's page, with its state (the added links) intact.
    assert.equal(agent.page.url(), START_URL);
    assert.equal(await agent.page.evaluate(() => document.querySelectorAll('a[id^="e2e-"]').length), 3);
  });

  it('starts a window drag from a drag region but not from its buttons', { timeout: TEST_TIMEOUT }, async () => {
    await agent.page.evaluate(() => {
      const bar = document.createElement('div');
      bar.id = 'e2e-bar';
      bar.setAttribute('data-drag-region', '');
      bar.style.cssText = 'position:fixed;left:0;top:400px;width:360px;height:40px;z-index:99999;background:#fff';
      bar.innerHTML = '<button id="e2e-bar-button">x</button><span id="e2e-bar-title" style="margin-left:100px">title</span>';
      document.body.append(bar);
    });
    const recorder = await agent.recordCalls();
    try {
      await agent.page.click('#e2e-bar-button');
      await agent.page.click('#e2e-bar-title');
      await agent.page.click('#e2e-bar', { button: 'right' });
      await agent.invoke('plugin:app|version');
      await waitFor(() => recorder.calls.some((c) => c.cmd === 'plugin:app|version'), { what: 'the marker call' });
      assert.deepEqual(
        recorder.calls.map((c) => c.cmd),
        ['plugin:window|start_dragging', 'plugin:app|version'],
      );
    } finally {
      await recorder.stop();
    }
  });

  it('composes its window without OpenGL, and each page change reaches the screen', { timeout: TEST_TIMEOUT }, async () => {
    // The colour the X server shows at the middle of the agent's window, read from the agent's own
    // screenshot, after the page has painted ten frames over the whole window, the last in `colour`.
    const shownAfterPainting = (colour) =>
      agent.page.evaluate(async (css) => {
        let cover = document.getElementById('e2e-cover');
        if (!cover) {
          cover = document.createElement('div');
          cover.id = 'e2e-cover';
          cover.style.cssText = 'position:fixed;inset:0;z-index:99999';
          document.body.append(cover);
        }
        for (let frame = 9; frame >= 0; frame--) {
          cover.style.background = frame === 0 ? css : `rgb(${frame * 20}, 90, 90)`;
          await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
        }
        await new Promise((resolve) => setTimeout(resolve, 300));
        const value = await window.__marivane.invoke('capture_screenshot');
        const bytes = value instanceof Uint8Array ? value : Uint8Array.from(value);
        const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
        const canvas = new OffscreenCanvas(1, 1);
        const context = canvas.getContext('2d');
        context.drawImage(bitmap, screenX + innerWidth / 2, screenY + innerHeight / 2, 1, 1, 0, 0, 1, 1);
        return [...context.getImageData(0, 0, 1, 1).data.slice(0, 3)];
      }, colour);
    // Mesa's CPU rasteriser draws in threads of the process that uses OpenGL; the toolkit may
    // start them, but they must get no work.
    const rasteriserTicks = () => {
      let ticks = 0;
      for (const tid of fs.readdirSync(`/proc/${agent.pid}/task`)) {
        const stat = fs.readFileSync(`/proc/${agent.pid}/task/${tid}/stat`, 'utf8');
        const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
        if (!/llvmpipe|softpipe/.test(name)) continue;
        const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
        ticks += Number(fields[11]) + Number(fields[12]);
      }
      return ticks;
    };
    const before = rasteriserTicks();
    try {
      for (let i = 0; i < 3; i++) {
        assert.deepEqual(await shownAfterPainting('rgb(200, 0, 200)'), [200, 0, 200]);
        assert.deepEqual(await shownAfterPainting('rgb(0, 150, 60)'), [0, 150, 60]);
      }
    } finally {
      await agent.page.evaluate(() => document.getElementById('e2e-cover')?.remove());
    }
    assert.equal(rasteriserTicks() - before, 0, 'CPU ticks of OpenGL rasteriser threads while the page changed');
  });

  it('answers alert, confirm and prompt at once without a dialog', { timeout: TEST_TIMEOUT }, async () => {
    const answers = await agent.page.evaluate(() => [typeof alert('a'), confirm('b'), prompt('c', 'd')]);
    assert.deepEqual(answers, ['undefined', false, null]);
  });
});

describe('closing the window', { timeout: 300_000 }, () => {
  it('ends the process with status 0', { timeout: TEST_TIMEOUT }, async () => {
    const agent = await startAgent();
    try {
      // The close control's command; its reply may not arrive before the page is gone.
      agent.page.evaluate(() => window.__marivane.invoke('plugin:window|close')).catch(() => {});
      assert.deepEqual(await agent.waitForExit(60_000), { code: 0, signal: null });
    } finally {
      await agent.stop();
    }
  });
});
