// One screenshot of the desktop with the window in front: the host captures it and keeps
// it in the outbox with the form's text fields; the delivery queue uploads it as a
// multipart form.

import { readWindowInfo } from './activity_sync';
import type { AgentState } from './agent_state';
import type { Clock } from './clock';
import { extractDomain, extractUrl } from './domain_rules';
import type { Logger } from './logger';
import type { ActiveWindowInfo, NativeBridge } from './native_bridge';
import type { Outbox } from './outbox';
import { capText } from './record_bodies';
import {
  LOG_SCREENSHOT_FAILED,
  LOG_SCREENSHOT_RECORDED,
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
  bridge: NativeBridge;
  clock: Clock;
  logger: Logger;
  outbox: Outbox;
  domainFallbacks: readonly string[];
  /** Starts sending what waits. */
  deliver: () => void;
}

/** The form's text parts, in the order the backend reads them. */
const FIELD_ORDER = ['sessionId', 'capturedAt', 'activeApplication', 'windowTitle', 'projectName', 'domain', 'url'] as const;

/** The form's text fields for a screenshot of the window `info`; absent domain and url are left out. */
export function screenshotFields(
  sessionId: string,
  capturedAt: string,
  info: ActiveWindowInfo,
  domainFallbacks: readonly string[],
): Record<string, string> {
  const fields: Record<string, string> = {
    sessionId,
    capturedAt,
    activeApplication: info.app_name || UNKNOWN_APP_NAME,
    windowTitle: capText(info.window_title || ''),
    projectName: PROJECT_NAME,
  };
  const domain = extractDomain(info, domainFallbacks);
  if (domain !== null) fields.domain = domain;
  const url = extractUrl(info.window_title, info.browser_url);
  if (url !== null) fields.url = capText(url);
  return fields;
}

/** The upload form: the text fields in the backend's order, then the image. */
export function buildScreenshotForm(fields: Readonly<Record<string, string>>, image: Uint8Array): FormData {
  const form = new FormData();
  for (const name of FIELD_ORDER) {
    const value = fields[name];
    if (value !== undefined) form.append(name, value);
  }
  form.append('screenshot', new Blob([image as BlobPart], { type: SCREENSHOT_CONTENT_TYPE }), SCREENSHOT_FILE_NAME);
  return form;
}

export function createScreenshotUploader(ports: ScreenshotPorts): (options?: ScreenshotOptions) => Promise<void> {
  const { state, bridge, clock, logger } = ports;

  return async function captureAndUploadScreenshot(options: ScreenshotOptions = {}): Promise<void> {
    const sessionId = options.sessionId ?? state.sessionId.peek();
    const account = state.userId.peek();
    if (!(state.isClockedIn.peek() || options.force) || !state.authToken.peek() || !sessionId || !account) return;

    const info = await readWindowInfo(state, bridge, logger, LOG_SCREENSHOT_WINDOW_FAILED);
    try {
      const now = clock.now();
      const fields = screenshotFields(sessionId, isoUtc(now), info, ports.domainFallbacks);
      const id = await ports.outbox.recordScreenshot(account, sessionId, fields, now);
      logger.info(LOG_SCREENSHOT_RECORDED, id);
    } catch (error) {
      logger.error(LOG_SCREENSHOT_FAILED, error);
      return;
    }
    ports.deliver();
  };
}
