// The main screen's three bands below the title bar.

import { BottomBar } from './bottom_bar';
import { SessionsPanel } from './sessions_panel';
import { TimerPanel } from './timer_panel';
import type { WindowModel } from './window_model';

export function MainScreen({ model }: { model: WindowModel }) {
  return (
    <>
      <TimerPanel model={model} />
      <SessionsPanel model={model} />
      <BottomBar model={model} />
    </>
  );
}
