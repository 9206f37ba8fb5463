import { describe, expect, it } from 'vitest';
import { BRIDGE_MISSING, hostInvoke, NativeBridge, toActiveWindowInfo } from '../agent/native_bridge';
import { randomUuid } from '../agent/random_uuid';

describe('NativeBridge', () => {
  it('passes commands and arguments to the injected invoke and turns byte arrays into bytes', async () => {
    const calls: unknown[] = [];
    const bridge = new NativeBridge(async (cmd, args) => {
      calls.push([cmd, args]);
      // A binary transport hands over a Uint8Array, a JSON one an array of numbers.
      return cmd === 'capture_live_frame' ? Uint8Array.from([0, 127, 255]) : [137, 80];
    });
    const shot = await bridge.captureScreenshot();
    const frame = await bridge.captureLiveFrame();
    await bridge.captureLiveFrame({ width: 1280, height: 720 });
    await bridge.setAuthToken('t');
    expect(shot).toBeInstanceOf(Uint8Array);
    expect([...shot]).toEqual([137, 80]);
    expect([...frame]).toEqual([0, 127, 255]);
    expect(calls).toEqual([
      ['capture_screenshot', undefined],
      ['capture_live_frame', undefined],
      ['capture_live_frame', { max_width: 1280, max_height: 720 }],
      ['set_auth_token', { token: 't' }],
    ]);
  });

  it('asks for raw frames with the box, the format and the serial of the last frame; "unchanged" passes through', async () => {
    const calls: [string, unknown][] = [];
    const answers: unknown[] = [Uint8Array.from([73, 52, 50, 48]), 'unchanged', [73, 52], 'something else'];
    const bridge = new NativeBridge(async (cmd, args) => {
      calls.push([cmd, args]);
      return answers.shift();
    });
    const box = { width: 1280, height: 720 };
    expect([...((await bridge.captureLiveRawFrame(box, null)) as Uint8Array)]).toEqual([73, 52, 50, 48]);
    expect(await bridge.captureLiveRawFrame(box, 7)).toBe('unchanged');
    expect([...((await bridge.captureLiveRawFrame(box, 0)) as Uint8Array)]).toEqual([73, 52]);
    await expect(bridge.captureLiveRawFrame(box, 7)).rejects.toThrow('Expected a byte array');
    expect(calls.slice(0, 3)).toEqual([
      ['capture_live_frame', { max_width: 1280, max_height: 720, format: 'i420' }],
      ['capture_live_frame', { max_width: 1280, max_height: 720, format: 'i420', since: 7 }],
      ['capture_live_frame', { max_width: 1280, max_height: 720, format: 'i420', since: 0 }],
    ]);
  });

  it('rejects a capture answer that is not a byte array', async () => {
    const bridge = new NativeBridge(async () => 'not bytes');
    await expect(bridge.captureScreenshot()).rejects.toThrow('Expected a byte array');
  });

  it('passes the host\'s error text through as the rejection', async () => {
    const bridge = new NativeBridge(() => Promise.reject('Failed to create capturer: permission denied'));
    await expect(bridge.captureScreenshot()).rejects.toBe('Failed to create capturer: permission denied');
  });

  it.each([
    [null, null],
    ['', null],
  ])('reads a stored token %j as none', async (stored, expected) => {
    expect(await new NativeBridge(async () => stored).getAuthToken()).toBe(expected);
  });

  it('uses window.__marivane when the host injected it, and rejects without it', async () => {
    const seen: unknown[] = [];
    const invoke = hostInvoke({ __marivane: { invoke: async (cmd, args) => seen.push([cmd, args]) } });
    await invoke('get_auth_token');
    expect(seen).toEqual([['get_auth_token', {}]]);
    await expect(hostInvoke({})('get_auth_token')).rejects.toBe(BRIDGE_MISSING);
  });
});

describe('toActiveWindowInfo', () => {
  it('keeps the four fields and fills missing texts', () => {
    expect(toActiveWindowInfo({ app_name: 'Code', window_title: 7, browser_url: 'https://a.test' })).toEqual({
      app_name: 'Code',
      window_title: '',
      process_path: '',
      browser_url: 'https://a.test',
    });
    expect(() => toActiveWindowInfo(null)).toThrow();
  });
});

describe('randomUuid', () => {
  const V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

  it('makes version-4 UUIDs, also where randomUUID is missing', () => {
    expect(randomUuid()).toMatch(V4);
    const original = globalThis.crypto.randomUUID;
    try {
      Object.defineProperty(globalThis.crypto, 'randomUUID', { value: undefined, configurable: true });
      const ids = new Set(Array.from({ length: 50 }, () => randomUuid()));
      expect(ids.size).toBe(50);
      for (const id of ids) expect(id).toMatch(V4);
    } finally {
      Object.defineProperty(globalThis.crypto, 'randomUUID', { value: original, configurable: true });
    }
  });
});
