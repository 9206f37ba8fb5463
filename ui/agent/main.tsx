// Window start-up: settings, bridge, controller, screens.

import { render } from 'preact';
// Lets components re-render when the signals they read change.
import '@preact/signals';
// Inter, bundled: the page loads nothing from outside its own origin.
import '@fontsource/inter/400.css';
import '@fontsource/inter/500.css';
import '@fontsource/inter/600.css';
import '@fontsource/inter/700.css';
import '../assets/styles.css';
import { attachLiveView } from '../live/attach_live_view';
import { bundledSettings } from './build_settings';
import { systemClock } from './clock';
import { attachFallbackCounters } from './fallback_input';
import { hostInvoke, NativeBridge } from './native_bridge';
import { createSessionController } from './session_controller';
import { resolveSettings } from './settings';
import { AgentWindow } from './agent_window';
import { createWindowModel } from './window_model';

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
  const bridge = new NativeBridge(hostInvoke());
  const controller = createSessionController({
    bridge,
    fetch: (input, init) => globalThis.fetch(input, init),
    clock: systemClock,
    settings,
  });
  attachFallbackCounters(window, controller.state);
  const live = attachLiveView(controller);
  const model = createWindowModel({ controller, bridge, clock: systemClock, live });
  render(<AgentWindow model={model} />, container);
  void controller.restoreSession();
}

if (root) start(root);
