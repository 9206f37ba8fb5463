// Opens a web address for the user: in the default browser through the host's
// opener, or, when that fails, in a new window of the embedded browser.

import type { Logger } from './logger';
import type { NativeBridge } from './native_bridge';
import { LOG_OPEN_URL_FAILED } from './window_texts';

export type NewWindowOpener = (url: string) => void;

/** The embedded browser's own new window (the host hands it on to the system). */
export const browserNewWindow: NewWindowOpener = (url) => {
  globalThis.window?.open(url, '_blank', 'noopener,noreferrer');
};

export async function openAddress(
  bridge: Pick<NativeBridge, 'openUrl'>,
  url: string,
  logger: Logger,
  newWindow: NewWindowOpener = browserNewWindow,
): Promise<void> {
  try {
    await bridge.openUrl(url);
  } catch (error) {
    logger.warn(LOG_OPEN_URL_FAILED, error);
    newWindow(url);
  }
}
