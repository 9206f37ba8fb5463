// The main screen's three bands below the title bar, and the sidebar above them.

import { BottomBar } from './bottom_bar';
import { ProfileSidebar } from './profile_sidebar';
import { SessionsPanel } from './sessions_panel';
import { TimerPanel } from './timer_panel';
import type { WindowModel } from './window_model';

export function MainScreen({ model }: { model: WindowModel }) {
  return (
    <>
      <TimerPanel model={model} />
      <SessionsPanel model={model} />
      <BottomBar model={model} />
      {model.isProfileOpen.value && <ProfileSidebar model={model} />}
    </>
  );
}
