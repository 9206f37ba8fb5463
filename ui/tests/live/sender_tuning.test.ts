import { describe, expect, it } from 'vitest';
import { LOG_TUNE_FAILED } from '../../live/live_texts';
import { type SenderParameters, tuneVideoSender } from '../../live/sender_tuning';
import { RecordingLogger } from '../support/recording_logger';

const TUNED = { maxBitrate: 1_800_000, maxFramerate: 8, priority: 'high', networkPriority: 'high' };

describe('tuneVideoSender', () => {
  it.each([
    { name: 'no encodings', given: { transactionId: 't1' }, encodings: [TUNED] },
    { name: 'an empty list', given: { transactionId: 't1', encodings: [] }, encodings: [TUNED] },
    {
      name: 'encodings of the engine (first one updated, others kept)',
      given: { transactionId: 't1', encodings: [{ active: true, maxBitrate: 300_000, rid: 'a' }, { active: false }] },
      encodings: [{ active: true, rid: 'a', ...TUNED }, { active: false }],
    },
  ])('$name', async ({ given, encodings }) => {
    let applied: SenderParameters | null = null;
    const logger = new RecordingLogger();
    await tuneVideoSender(
      {
        getParameters: () => structuredClone(given) as SenderParameters,
        setParameters: async (p) => {
          applied = p;
        },
      },
      logger,
    );
    expect(applied).toEqual({ transactionId: 't1', degradationPreference: 'maintain-resolution', encodings });
    expect(logger.lines).toEqual([]);
  });

  it('a refusal is logged and goes no further', async () => {
    const logger = new RecordingLogger();
    const refusal = new Error('InvalidModificationError');
    await expect(
      tuneVideoSender({ getParameters: () => ({ encodings: [{}] }), setParameters: () => Promise.reject(refusal) }, logger),
    ).resolves.toBeUndefined();
    expect(logger.lines).toEqual([{ level: 'warn', text: LOG_TUNE_FAILED, detail: refusal }]);
  });
});
