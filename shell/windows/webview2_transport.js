// The page script's transport on WebView2: calls and replies travel as web messages (text).
// Replies start with {"id":N, so they are matched to their calls without parsing them twice.
(() => {
  const webview = window.chrome && window.chrome.webview;
  const pending = new Map();
  if (webview) {
    webview.addEventListener('message', (event) => {
      if (typeof event.data !== 'string') return;
      const match = /^\{"id":(\d+)/.exec(event.data);
      const resolve = match && pending.get(Number(match[1]));
      if (!resolve) return;
      pending.delete(Number(match[1]));
      resolve(event.data);
    });
  }
  return (message) =>
    new Promise((resolve, reject) => {
      if (!webview) {
        reject('The host bridge is not available');
        return;
      }
      pending.set(JSON.parse(message).id, resolve);
      webview.postMessage(message);
    });
})()
