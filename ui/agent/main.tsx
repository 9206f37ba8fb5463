// Window start-up: settings, bridge, controller, screens.

import { render } from 'preact';
// Lets components re-render when the signals they read change.
import '@preact/signals';
import '../assets/styles.css';
import { bundledSettings } from './build_settings';
import { systemClock } from './clock';
import { attachFallbackCounters } from './fallback_input';
import { hostInvoke, NativeBridge } from './native_bridge';
import { PlaceholderScreen } from './placeholder_screen';
import { createSessionController } from './session_controller';
import { resolveSettings } from './settings';

const root = document.getElementById('app');

function start(container: HTMLElement): void {
  let settings;
  try {
    settings = resolveSettings(bundledSettings());
  } catch (error) {
    console.error(error);
    container.textContent = error instanceof Error ? error.message : String(error);
    return;
  }
  const controller = createSessionController({
    bridge: new NativeBridge(hostInvoke()),
    fetch: (input, init) => globalThis.fetch(input, init),
    clock: systemClock,
    settings,
  });
  attachFallbackCounters(window, controller.state);
  render(<PlaceholderScreen controller={controller} />, container);
  void controller.restoreSession();
}

if (root) start(root);
