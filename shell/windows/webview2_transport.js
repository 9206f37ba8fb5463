// The page script's transport on WebView2: calls and replies travel as web messages (text).
// Replies start with {"id":N, so they are matched to their calls without parsing them twice.
// A byte-array value (a frame) is not in the message: the reply
//   {"id":N,"ok":true,"frame":"/__marivane/frame/<32 hex digits>"}
// names an address of the app's origin that serves the bytes once; the call resolves with them
// as a Uint8Array. What this path uses is taken now, before any page script runs, so a page
// cannot wrap it to see the addresses.
(() => {
  const webview = window.chrome && window.chrome.webview;
  const pending = new Map();
  const FRAME_REPLY = /^\{"id":\d+,"ok":true,"frame":"(\/__marivane\/frame\/[0-9a-f]{32})"\}$/;
  const FRAME_FAILED = 'The host did not deliver the frame';
  const origin = window.location.origin;
  const load = window.fetch;
  const bodyOf = Response.prototype.arrayBuffer;
  const okOf = Object.getOwnPropertyDescriptor(Response.prototype, 'ok').get;
  const exec = RegExp.prototype.exec;
  const Bytes = Uint8Array;
  const apply = Reflect.apply;
  const fetchFrame = (path, resolve, reject) => {
    let answer;
    try {
      answer = apply(load, window, [origin + path, { method: 'GET', cache: 'no-store', redirect: 'error' }]);
    } catch (e) {
      reject(FRAME_FAILED);
      return;
    }
    Promise.resolve(answer)
      .then((response) => {
        if (!apply(okOf, response, [])) throw new Error(FRAME_FAILED);
        return apply(bodyOf, response, []);
      })
      .then(
        (body) => resolve(new Bytes(body)),
        () => reject(FRAME_FAILED),
      );
  };
  if (webview) {
    webview.addEventListener('message', (event) => {
      if (typeof event.data !== 'string') return;
      const match = apply(exec, /^\{"id":(\d+)/, [event.data]);
      const call = match && pending.get(Number(match[1]));
      if (!call) return;
      pending.delete(Number(match[1]));
      const frame = apply(exec, FRAME_REPLY, [event.data]);
      if (frame) fetchFrame(frame[1], call.resolve, call.reject);
      else call.resolve(event.data);
    });
  }
  return (message) =>
    new Promise((resolve, reject) => {
      if (!webview) {
        reject('The host bridge is not available');
        return;
      }
      pending.set(JSON.parse(message).id, { resolve, reject });
      webview.postMessage(message);
    });
})()
