// Video sender settings: keep the picture size under load, cap bit rate and
// frame rate, and ask for high priority on the network.

import { consoleLogger, type Logger } from '../agent/logger';
import { LIVE_FRAME_RATE, LIVE_MAX_BITRATE } from './live_constants';
import { LOG_TUNE_FAILED } from './live_texts';

export interface SenderParameters {
  encodings?: Record<string, unknown>[];
  degradationPreference?: string;
  [key: string]: unknown;
}

export interface TunableSender {
  getParameters(): SenderParameters;
  setParameters(parameters: SenderParameters): Promise<void>;
}

export async function tuneVideoSender(sender: TunableSender, logger: Logger = consoleLogger): Promise<void> {
  try {
    const parameters = sender.getParameters();
    if (!parameters.encodings || parameters.encodings.length === 0) parameters.encodings = [{}];
    parameters.degradationPreference = 'maintain-resolution';
    parameters.encodings[0] = {
      ...parameters.encodings[0],
      maxBitrate: LIVE_MAX_BITRATE,
      maxFramerate: LIVE_FRAME_RATE,
      priority: 'high',
      networkPriority: 'high',
    };
    await sender.setParameters(parameters);
  } catch (error) {
    logger.warn(LOG_TUNE_FAILED, error);
  }
}
