// Self-update: ask the shell's updater, announce the version, install, restart.

import type { Signal } from '@preact/signals-core';
import type { Logger } from './logger';
import type { NativeBridge } from './native_bridge';
import { LOG_UPDATE_FAILED, updateInstallingStatus } from './texts';

export const UPDATE_CHECK_INTERVAL_MS = 21_600_000;

export interface UpdateFlowPorts {
  bridge: Pick<NativeBridge, 'checkForUpdate' | 'downloadAndInstallUpdate' | 'restartApp'>;
  syncMessage: Signal<string | null>;
  logger: Logger;
}

export function createUpdateFlow(ports: UpdateFlowPorts): () => Promise<void> {
  return async function checkForUpdate(): Promise<void> {
    try {
      const update = await ports.bridge.checkForUpdate();
      if (update === null) return;
      ports.syncMessage.value = updateInstallingStatus(String(update.version));
      await ports.bridge.downloadAndInstallUpdate(update.handle);
      // A successful install hands the process over to the new version before it answers
      // (Windows: the installer takes over; Linux: the new executable runs in its place), so
      // this is reached only when that hand-over failed; the shell has no restart operation,
      // so it fails and is logged.
      await ports.bridge.restartApp();
    } catch (error) {
      ports.logger.error(LOG_UPDATE_FAILED, error);
    }
  };
}
