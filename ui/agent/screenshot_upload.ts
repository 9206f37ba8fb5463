// One screenshot of the desktop, uploaded as a multipart form with the window in front.

import { readWindowInfo } from './activity_sync';
import type { AgentState } from './agent_state';
import type { ApiClient } from './api_client';
import type { Clock } from './clock';
import { extractDomain, extractUrl } from './domain_rules';
import type { Logger } from './logger';
import type { ActiveWindowInfo, NativeBridge } from './native_bridge';
import {
  LOG_SCREENSHOT_FAILED,
  LOG_SCREENSHOT_REJECTED,
  LOG_SCREENSHOT_UPLOADED,
  LOG_SCREENSHOT_WINDOW_FAILED,
  PROJECT_NAME,
  SCREENSHOT_CONTENT_TYPE,
  SCREENSHOT_FILE_NAME,
  UNKNOWN_APP_NAME,
} from './texts';
import { isoUtc } from './time_values';

export interface ScreenshotOptions {
  sessionId?: string;
  force?: boolean;
}

export interface ScreenshotPorts {
  state: AgentState;
  api: ApiClient;
  bridge: NativeBridge;
  clock: Clock;
  logger: Logger;
  domainFallbacks: readonly string[];
}

/** The upload form, parts in the order the backend reads them. */
export function buildScreenshotForm(
  sessionId: string,
  capturedAt: string,
  info: ActiveWindowInfo,
  image: Uint8Array,
  domainFallbacks: readonly string[],
): FormData {
  const form = new FormData();
  form.append('sessionId', sessionId);
  form.append('capturedAt', capturedAt);
  form.append('activeApplication', info.app_name || UNKNOWN_APP_NAME);
  form.append('windowTitle', info.window_title || '');
  form.append('projectName', PROJECT_NAME);
  const domain = extractDomain(info, domainFallbacks);
  if (domain !== null) form.append('domain', domain);
  const url = extractUrl(info.window_title, info.browser_url);
  if (url !== null) form.append('url', url);
  form.append('screenshot', new Blob([image as BlobPart], { type: SCREENSHOT_CONTENT_TYPE }), SCREENSHOT_FILE_NAME);
  return form;
}

export function createScreenshotUploader(ports: ScreenshotPorts): (options?: ScreenshotOptions) => Promise<void> {
  const { state, api, bridge, clock, logger } = ports;

  return async function captureAndUploadScreenshot(options: ScreenshotOptions = {}): Promise<void> {
    const sessionId = options.sessionId ?? state.sessionId.peek();
    const token = state.authToken.peek();
    if (!(state.isClockedIn.peek() || options.force) || !token || !sessionId) return;

    const info = await readWindowInfo(state, bridge, logger, LOG_SCREENSHOT_WINDOW_FAILED);
    try {
      const image = await bridge.captureScreenshot();
      const form = buildScreenshotForm(sessionId, isoUtc(clock.now()), info, image, ports.domainFallbacks);
      const result = await api.uploadScreenshot(token, form);
      if (!result.ok) {
        logger.error(LOG_SCREENSHOT_REJECTED, result.statusText);
        return;
      }
      if (result.success) logger.info(LOG_SCREENSHOT_UPLOADED, result.id);
    } catch (error) {
      logger.error(LOG_SCREENSHOT_FAILED, error);
    }
  };
}
