// Client of the host's command bridge. The host injects `window.__marivane`
// before any page script runs; each call resolves with the command's JSON value
// or rejects with the host's error text.

import { UNKNOWN_APP_NAME } from './texts';

export type Invoke = (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;

declare global {
  interface Window {
    __marivane?: { invoke: Invoke };
  }
}

export interface InputCounts {
  mouse_moves: unknown;
  key_presses: unknown;
}

export interface ActiveWindowInfo {
  app_name: string;
  window_title: string;
  process_path: string;
  browser_url: string | null;
}

export const DEFAULT_WINDOW_INFO: Readonly<ActiveWindowInfo> = Object.freeze({
  app_name: UNKNOWN_APP_NAME,
  window_title: '',
  process_path: '',
  browser_url: null,
});

export interface UpdateDescription {
  handle: number;
  version: string;
  currentVersion?: string;
  notes?: string | null;
  pubDate?: string | null;
}

export const BRIDGE_MISSING = 'Native bridge is not available';

/** Invoke function of the host page, or one that rejects when the page runs outside the host. */
export function hostInvoke(target: Pick<Window, '__marivane'> | undefined = globalThis.window): Invoke {
  const bridge = target?.__marivane;
  if (bridge && typeof bridge.invoke === 'function') {
    return (cmd, args) => bridge.invoke(cmd, args ?? {});
  }
  return () => Promise.reject(BRIDGE_MISSING);
}

/** Turns a byte array that crossed the bridge as a JSON array of numbers back into bytes. */
export function toBytes(value: unknown): Uint8Array {
  if (value instanceof Uint8Array) return value;
  if (!Array.isArray(value)) throw new Error('Expected a byte array from the host');
  return Uint8Array.from(value as number[]);
}

function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

export function toActiveWindowInfo(value: unknown): ActiveWindowInfo {
  if (value === null || typeof value !== 'object') throw new Error('Expected a window record from the host');
  const record = value as Record<string, unknown>;
  return {
    app_name: text(record.app_name),
    window_title: text(record.window_title),
    process_path: text(record.process_path),
    browser_url: typeof record.browser_url === 'string' ? record.browser_url : null,
  };
}

/** The host's commands and shell operations, typed. */
export class NativeBridge {
  constructor(readonly invoke: Invoke) {}

  async getAuthToken(): Promise<string | null> {
    const token = await this.invoke('get_auth_token');
    return typeof token === 'string' && token !== '' ? token : null;
  }

  async setAuthToken(token: string): Promise<void> {
    await this.invoke('set_auth_token', { token });
  }

  async clearAuthToken(): Promise<void> {
    await this.invoke('clear_auth_token');
  }

  async getAndResetInputCounts(): Promise<InputCounts> {
    const counts = await this.invoke('get_and_reset_input_counts');
    if (counts === null || typeof counts !== 'object') throw new Error('Expected input counts from the host');
    return counts as InputCounts;
  }

  async getActiveWindowInfo(): Promise<ActiveWindowInfo> {
    return toActiveWindowInfo(await this.invoke('get_active_window_info'));
  }

  async captureScreenshot(): Promise<Uint8Array> {
    return toBytes(await this.invoke('capture_screenshot'));
  }

  /** The frame at full size, or shrunk by the host to fit `box` (the canvas's size rule). */
  async captureLiveFrame(box?: { width: number; height: number }): Promise<Uint8Array> {
    const args = box ? { max_width: box.width, max_height: box.height } : undefined;
    return toBytes(await this.invoke('capture_live_frame', args));
  }

  /**
   * The frame as a raw I420 picture fitted to `box` (ui/live/raw_frame.ts reads it), or
   * 'unchanged' when the screen still shows the frame whose serial is `since`.
   */
  async captureLiveRawFrame(box: { width: number; height: number }, since: number | null): Promise<Uint8Array | 'unchanged'> {
    const args: Record<string, unknown> = { max_width: box.width, max_height: box.height, format: 'i420' };
    if (since !== null) args.since = since;
    const value = await this.invoke('capture_live_frame', args);
    return value === 'unchanged' ? value : toBytes(value);
  }

  /** Tells the host the view has ended: it lets go of what it keeps for the next raw frame. */
  async releaseLiveRawFrames(): Promise<void> {
    await this.invoke('capture_live_frame', { format: 'i420', release: true });
  }

  async checkForUpdate(): Promise<UpdateDescription | null> {
    const update = await this.invoke('plugin:updater|check');
    if (update === null || update === undefined) return null;
    if (typeof update !== 'object') throw new Error('Unexpected update description');
    return update as UpdateDescription;
  }

  async downloadAndInstallUpdate(handle: number): Promise<void> {
    await this.invoke('plugin:updater|download_and_install', { handle });
  }

  async restartApp(): Promise<void> {
    await this.invoke('plugin:process|restart');
  }

  async appVersion(): Promise<string> {
    const version = await this.invoke('plugin:app|version');
    if (typeof version !== 'string') throw new Error('Unexpected version value');
    return version;
  }

  async closeWindow(): Promise<void> {
    await this.invoke('plugin:window|close');
  }

  async minimizeWindow(): Promise<void> {
    await this.invoke('plugin:window|minimize');
  }

  async openUrl(url: string): Promise<void> {
    await this.invoke('plugin:opener|open_url', { url });
  }
}
