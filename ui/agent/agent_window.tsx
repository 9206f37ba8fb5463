// The agent window: the title bar over the sign-in screen or the main screen.

import { MainScreen } from './main_screen';
import { SignInScreen } from './sign_in_screen';
import { TitleBar } from './title_bar';
import type { WindowModel } from './window_model';

export function AgentWindow({ model }: { model: WindowModel }) {
  const signedIn = model.isSignedIn.value;
  return (
    <div class={`app-shell ${signedIn ? 'main-screen' : 'sign-in-screen'}`}>
      <TitleBar model={model} screen={signedIn ? 'main' : 'sign-in'} />
      {signedIn ? <MainScreen model={model} /> : <SignInScreen model={model} />}
    </div>
  );
}
