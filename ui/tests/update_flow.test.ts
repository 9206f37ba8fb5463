import { signal } from '@preact/signals-core';
import { describe, expect, it } from 'vitest';
import { NativeBridge } from '../agent/native_bridge';
import { LOG_UPDATE_FAILED } from '../agent/texts';
import { createUpdateFlow } from '../agent/update_flow';
import { FakeHost } from './support/fake_host';
import { RecordingLogger } from './support/recording_logger';

const UPDATE = { handle: 7, version: '0.2.0', currentVersion: '0.1.2', notes: null, pubDate: null };

function flow(host: FakeHost, initialMessage: string | null = 'Clock-out saved locally. Backend update pending.') {
  const syncMessage = signal<string | null>(initialMessage);
  const logger = new RecordingLogger();
  const checkForUpdate = createUpdateFlow({ bridge: new NativeBridge(host.invoke), syncMessage, logger });
  return { checkForUpdate, syncMessage, logger };
}

describe('checkForUpdate', () => {
  it('shows and logs nothing when there is no update', async () => {
    const host = new FakeHost();
    const { checkForUpdate, syncMessage, logger } = flow(host);
    await checkForUpdate();
    expect(syncMessage.value).toBe('Clock-out saved locally. Backend update pending.');
    expect(logger.lines).toEqual([]);
    expect(host.calls.map((c) => c.cmd)).toEqual(['plugin:updater|check']);
  });

  it('leaves the status line alone when the check itself fails', async () => {
    const host = new FakeHost().fail('plugin:updater|check', 'Command plugin:updater|check not found');
    const { checkForUpdate, syncMessage, logger } = flow(host);
    await checkForUpdate();
    expect(syncMessage.value).toBe('Clock-out saved locally. Backend update pending.');
    expect(logger.lines).toEqual([{ level: 'error', text: LOG_UPDATE_FAILED, detail: 'Command plugin:updater|check not found' }]);
  });

  it('announces the version, installs with the handle and asks for a restart', async () => {
    const host = new FakeHost().on('plugin:updater|check', () => UPDATE).on('plugin:updater|download_and_install', () => null);
    const { checkForUpdate, syncMessage, logger } = flow(host);
    await checkForUpdate();
    expect(syncMessage.value).toBe('Installing Marivane update 0.2.0...');
    expect(host.calls).toEqual([
      { cmd: 'plugin:updater|check', args: {} },
      { cmd: 'plugin:updater|download_and_install', args: { handle: 7 } },
      { cmd: 'plugin:process|restart', args: {} },
    ]);
    // The shell has no restart operation: that last step fails and is logged.
    expect(logger.texts()).toEqual([LOG_UPDATE_FAILED]);
  });

  it('keeps the installing text when the download fails', async () => {
    const host = new FakeHost()
      .on('plugin:updater|check', () => UPDATE)
      .fail('plugin:updater|download_and_install', 'signature verification failed');
    const { checkForUpdate, syncMessage, logger } = flow(host, null);
    await checkForUpdate();
    expect(syncMessage.value).toBe('Installing Marivane update 0.2.0...');
    expect(logger.lines).toEqual([{ level: 'error', text: LOG_UPDATE_FAILED, detail: 'signature verification failed' }]);
    expect(host.callsOf('plugin:process|restart')).toEqual([]);
  });
});
