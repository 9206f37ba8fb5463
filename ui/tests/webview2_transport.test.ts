// The Windows page script's transport, run against a fake web-message channel and a fake fetch:
// a reply naming a frame address resolves with the bytes fetched from the app's origin.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';

const SOURCE = readFileSync(resolve(import.meta.dirname, '../../shell/windows/webview2_transport.js'), 'utf8');
const ORIGIN = 'http://marivane.localhost';
const FRAME_PATH = '/__marivane/frame/0123456789abcdef0123456789abcdef';
const FRAME_FAILED = 'The host did not deliver the frame';
// Every byte value, so a text round trip anywhere would show.
const FRAME_BYTES = Uint8Array.from({ length: 512 }, (_, i) => (i * 7) % 256);

type Fetch = (url: string, init?: RequestInit) => Promise<Response>;
type Transport = (message: string) => Promise<string | Uint8Array>;

function startTransport(fetch: Fetch) {
  const listeners: ((event: { data: unknown }) => void)[] = [];
  const posted: string[] = [];
  const fetched: [string, RequestInit | undefined][] = [];
  const window = {
    location: { origin: ORIGIN },
    chrome: {
      webview: {
        addEventListener: (_type: string, listener: (event: { data: unknown }) => void) => listeners.push(listener),
        postMessage: (text: string) => posted.push(text),
      },
    },
    fetch: (url: string, init?: RequestInit) => {
      fetched.push([url, init]);
      return fetch(url, init);
    },
  };
  const transport = new Function('window', `return (\n${SOURCE}\n);`)(window) as Transport;
  const reply = (text: string) => listeners.forEach((listener) => listener({ data: text }));
  return { transport, reply, posted, fetched, window };
}

function frameReply(id: number, path = FRAME_PATH) {
  return `{"id":${id},"ok":true,"frame":"${path}"}`;
}

describe('the WebView2 transport', () => {
  const originalArrayBuffer = Response.prototype.arrayBuffer;
  afterEach(() => {
    Response.prototype.arrayBuffer = originalArrayBuffer;
  });

  it('resolves a frame reply with the exact bytes fetched once from the app origin', async () => {
    const { transport, reply, posted, fetched } = startTransport(async () => new Response(FRAME_BYTES));
    const call = transport('{"id":7,"cmd":"capture_live_frame","args":{}}');
    expect(posted).toEqual(['{"id":7,"cmd":"capture_live_frame","args":{}}']);
    reply(frameReply(7));
    const result = await call;
    expect(result).toBeInstanceOf(Uint8Array);
    expect([...(result as Uint8Array)]).toEqual([...FRAME_BYTES]);
    expect(fetched).toHaveLength(1);
    expect(fetched[0]?.[0]).toBe(ORIGIN + FRAME_PATH);
    expect(fetched[0]?.[1]).toMatchObject({ method: 'GET', cache: 'no-store' });
  });

  it.each<[string, Fetch]>([
    ['a 404', async () => new Response('Not Found', { status: 404 })],
    ['a network error', () => Promise.reject(new TypeError('Failed to fetch'))],
    ['a fetch that throws', () => {
      throw new TypeError('blocked');
    }],
    ['a body that cannot be read', async () => {
      const response = new Response(FRAME_BYTES);
      await response.arrayBuffer();
      return response;
    }],
  ])('rejects the call with a clear text after %s', async (_name, fetch) => {
    const { transport, reply } = startTransport(fetch);
    const call = transport('{"id":1,"cmd":"capture_live_frame"}');
    reply(frameReply(1));
    await expect(call).rejects.toBe(FRAME_FAILED);
  });

  it.each([
    ['a value', '{"id":3,"ok":true,"value":[137,80,78,71]}'],
    ['an error', '{"id":3,"ok":false,"error":"Failed to create capturer: other error"}'],
    ['a frame address inside a value', `{"id":3,"ok":true,"value":{"frame":"${FRAME_PATH}"}}`],
    ['an address of another shape', frameReply(3, '/__marivane/frame/0123456789ABCDEF0123456789ABCDEF')],
    ['an address elsewhere', frameReply(3, '/index.html')],
  ])('resolves %s as the reply text, fetching nothing', async (_name, text) => {
    const { transport, reply, fetched } = startTransport(async () => new Response(FRAME_BYTES));
    const call = transport('{"id":3,"cmd":"capture_live_frame"}');
    reply('{"id":4,"ok":true,"value":null}'); // another call's: not this one's answer
    reply(text);
    await expect(call).resolves.toBe(text);
    expect(fetched).toEqual([]);
  });

  it('keeps the frame address from functions a page script puts in place afterwards', async () => {
    const { transport, reply, window } = startTransport(async () => new Response(FRAME_BYTES));
    const seen: unknown[] = [];
    window.fetch = (url: string) => {
      seen.push(url);
      return Promise.reject(new Error('wrapped'));
    };
    Response.prototype.arrayBuffer = function () {
      seen.push('arrayBuffer');
      return Promise.resolve(new ArrayBuffer(0));
    };
    const call = transport('{"id":9,"cmd":"capture_live_frame"}');
    reply(frameReply(9));
    expect([...((await call) as Uint8Array)]).toEqual([...FRAME_BYTES]);
    expect(seen).toEqual([]);
  });
});
