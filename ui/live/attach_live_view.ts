// Window start-up hook: makes the live view for a session controller and
// registers it, so sign-out can end a running view with "logout".

import type { SessionController } from '../agent/session_controller';
import { createLiveViewController, type LiveViewController, type LiveViewPorts } from './live_view_controller';
import { iceServersForStun } from './peer_config';

export function attachLiveView(
  session: Pick<SessionController, 'liveInputs' | 'settings' | 'attachLiveView'>,
  ports: Omit<LiveViewPorts, 'inputs'> = {},
): LiveViewController {
  const live = createLiveViewController({
    inputs: session.liveInputs,
    defaultIceServers: iceServersForStun(session.settings.stunUrl),
    ...ports,
  });
  session.attachLiveView(live);
  return live;
}
