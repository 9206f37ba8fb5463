// The agent window: the title bar over the sign-in screen or the main screen,
// and the profile sidebar above them, which makes them inert while it shows.

import { MainScreen } from './main_screen';
import { ProfileSidebar } from './profile_sidebar';
import { SignInScreen } from './sign_in_screen';
import { TitleBar } from './title_bar';
import type { WindowModel } from './window_model';

export function AgentWindow({ model }: { model: WindowModel }) {
  const signedIn = model.isSignedIn.value;
  const sidebarOpen = signedIn && model.isProfileOpen.value;
  return (
    <div class={`app-shell ${signedIn ? 'main-screen' : 'sign-in-screen'}`}>
      <div class="window-content" inert={sidebarOpen}>
        <TitleBar model={model} screen={signedIn ? 'main' : 'sign-in'} />
        {signedIn ? <MainScreen model={model} /> : <SignInScreen model={model} />}
      </div>
      {sidebarOpen && <ProfileSidebar model={model} />}
    </div>
  );
}
