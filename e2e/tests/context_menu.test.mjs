// A right click shows none of the engine's own menu (back, reload, save page, view source):
// nothing on the page, the editing actions only in a text field.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after, before, describe, it } from 'node:test';
import { startAgent, waitFor } from '../lib/index.mjs';

/** The agent's windows that are shown on the X display (its window, and any menu it pops up). */
function visibleWindows(pid) {
  try {
    const out = execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(pid), '--name', ''], {
      encoding: 'utf8',
      stdio: ['ignore', 'pipe', 'ignore'],
    });
    return out.split('\n').filter(Boolean);
  } catch {
    return []; // xdotool exits 1 when nothing matches
  }
}

describe('context menu', { timeout: 300_000 }, () => {
  let agent;
  before(async () => {
    agent = await startAgent();
    await agent.page.waitForSelector('input[type=email]', { timeout: 60_000 });
  });
  after(async () => {
    await agent?.stop();
  });

  it('opens no menu on the page', { timeout: 120_000 }, async () => {
    const shown = visibleWindows(agent.pid);
    // The empty area below the sign-in card, and the title bar's brand.
    await agent.page.mouse.click(180, 690, { button: 'right' });
    await agent.page.mouse.click(180, 20, { button: 'right' });
    // The clicks have reached the page once it answers a call made after them.
    await agent.invoke('plugin:app|version');
    assert.deepEqual(visibleWindows(agent.pid), shown);
  });

  it('offers the editing actions in a text field (control: a menu would be seen)', { timeout: 120_000 }, async () => {
    const shown = visibleWindows(agent.pid);
    await agent.page.click('input[type=email]', { button: 'right' });
    const menus = await waitFor(() => {
      const added = visibleWindows(agent.pid).filter((id) => !shown.includes(id));
      return added.length > 0 && added;
    }, { timeout: 30_000, what: 'the editing menu' });
    assert.equal(menus.length, 1);
  });
});
