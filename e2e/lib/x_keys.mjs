// Real key events for the agent's window: xdotool gives the window X input focus and sends
// keys through the X server's test extension, as a keyboard would.
import { execFileSync } from 'node:child_process';
import { waitFor } from './waits.mjs';

function xdotool(...args) {
  return execFileSync('xdotool', args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
}

/** The visible, titled X window of process `pid`, focused; returns key and type senders. */
export async function keyboardFor(pid) {
  const window = await waitFor(
    () => {
      let ids;
      try {
        ids = xdotool('search', '--onlyvisible', '--pid', String(pid), '--name', '').split('\n').filter(Boolean);
      } catch {
        return null; // exits 1 while nothing matches
      }
      // The search also lists untitled windows (the root among them): the agent's window has its title.
      return ids.find((id) => xdotool('getwindowname', id).trim() !== '') ?? null;
    },
    { timeout: 30_000, what: 'the agent window on the X display' },
  );
  xdotool('windowfocus', '--sync', window);
  return {
    window,
    /** Presses each key in turn (xdotool names: Tab, shift+Tab, Return, space, Escape, ctrl+a). */
    key: (...keys) => xdotool('key', '--clearmodifiers', '--delay', '40', ...keys),
    type: (text) => xdotool('type', '--clearmodifiers', '--delay', '20', text),
  };
}
