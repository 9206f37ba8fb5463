// The window's own state (sidebar, version, date label) and the operations
// behind its buttons. Everything else it shows is the agent state.

import { computed, effect, type ReadonlySignal, signal, type Signal } from '@preact/signals-core';
import type { Clock } from './clock';
import { consoleLogger, type Logger } from './logger';
import type { NativeBridge } from './native_bridge';
import { type NewWindowOpener, openAddress } from './open_address';
import type { SessionController } from './session_controller';
import { formatDateLabel } from './window_format';
import {
  LIVE_STOP_REASON_ENDED,
  LOG_CLOSE_FAILED,
  LOG_MINIMIZE_FAILED,
  LOG_VERSION_FAILED,
  SIGNUP_PATH,
  VERSION_FALLBACK,
} from './window_texts';

/** What the window reads from the live view and the one operation it calls. */
export interface LiveStatus {
  isStreaming: ReadonlySignal<boolean>;
  liveMessage: ReadonlySignal<string | null>;
  stopLiveScreen(reason?: string): void;
}

export type WindowBridge = Pick<NativeBridge, 'appVersion' | 'closeWindow' | 'minimizeWindow' | 'openUrl'>;

export interface WindowPorts {
  controller: SessionController;
  bridge: WindowBridge;
  clock: Pick<Clock, 'now'>;
  live?: LiveStatus | null;
  logger?: Logger;
  newWindow?: NewWindowOpener;
  /** Locale of dates, times and counts; the user's own when unset. */
  locale?: string;
}

export interface WindowModel {
  controller: SessionController;
  live: LiveStatus | null;
  locale: string | undefined;
  isProfileOpen: Signal<boolean>;
  appVersion: Signal<string>;
  /** Today's date as the window was created; it does not follow midnight. */
  dateLabel: string;
  /** The main screen shows while signed in with a token; the sign-in screen otherwise. */
  isSignedIn: ReadonlySignal<boolean>;
  /** Settles once the version has been read (or has fallen back). */
  versionRead: Promise<void>;
  openProfile(): void;
  closeProfile(): void;
  signOut(): Promise<void>;
  closeWindow(): Promise<void>;
  minimizeWindow(): Promise<void>;
  openDashboard(): Promise<void>;
  openSignup(): Promise<void>;
  stopLive(): void;
  dispose(): void;
}

export function createWindowModel(ports: WindowPorts): WindowModel {
  const { controller, bridge } = ports;
  const { state, settings } = controller;
  const logger = ports.logger ?? consoleLogger;
  const live = ports.live ?? null;
  const isProfileOpen = signal(false);
  const appVersion = signal('');
  const isSignedIn = computed(() => state.isAuthenticated.value && state.authToken.value !== null);

  // A sign-out from anywhere (a rejected token, say) must not leave the sidebar
  // open for the next person who signs in.
  const stopSidebarReset = effect(() => {
    if (!isSignedIn.value) isProfileOpen.value = false;
  });

  const versionRead = bridge.appVersion().then(
    (version) => {
      appVersion.value = version;
    },
    (error: unknown) => {
      logger.warn(LOG_VERSION_FAILED, error);
      appVersion.value = VERSION_FALLBACK;
    },
  );

  async function hostCall(call: () => Promise<void>, text: string): Promise<void> {
    try {
      await call();
    } catch (error) {
      logger.warn(text, error);
    }
  }

  return {
    controller,
    live,
    locale: ports.locale,
    isProfileOpen,
    appVersion,
    dateLabel: formatDateLabel(ports.clock.now(), ports.locale),
    isSignedIn,
    versionRead,
    openProfile: () => {
      isProfileOpen.value = true;
    },
    closeProfile: () => {
      isProfileOpen.value = false;
    },
    async signOut() {
      isProfileOpen.value = false;
      await controller.signOut();
    },
    closeWindow: () => hostCall(() => bridge.closeWindow(), LOG_CLOSE_FAILED),
    minimizeWindow: () => hostCall(() => bridge.minimizeWindow(), LOG_MINIMIZE_FAILED),
    openDashboard: () => openAddress(bridge, settings.dashboardBase, logger, ports.newWindow),
    openSignup: () => openAddress(bridge, settings.dashboardBase + SIGNUP_PATH, logger, ports.newWindow),
    stopLive: () => live?.stopLiveScreen(LIVE_STOP_REASON_ENDED),
    dispose: () => stopSidebarReset(),
  };
}
