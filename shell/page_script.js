// Injected before any script of the app's pages runs. Gives the page window.__marivane.invoke,
// sends qualifying link clicks to the default browser, and turns a primary-button press on a
// drag region into a window drag. `transport(messageText)` comes from the engine backend and
// resolves with the reply's text, or with a Uint8Array: a byte-array value sent as binary.
'use strict';
if (window.__marivane) return;

let nextId = 1;
function invoke(cmd, args) {
  return new Promise((resolve, reject) => {
    let message;
    try {
      message = JSON.stringify({ id: nextId++, cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (e) {
      reject(String(e));
      return;
    }
    transport(message).then(
      (text) => {
        if (text instanceof Uint8Array) {
          resolve(text);
          return;
        }
        let reply;
        try {
          reply = JSON.parse(text);
        } catch (e) {
          reject('Malformed reply from the host');
          return;
        }
        if (reply.ok) resolve(reply.value);
        else reject(reply.error);
      },
      (e) => reject(String(e)),
    );
  });
}
Object.defineProperty(window, '__marivane', {
  value: Object.freeze({ invoke }),
  writable: false,
  enumerable: false,
  configurable: false,
});

// A primary click on a link with target "_blank", or with Ctrl or Shift held, opens web,
// mail and phone addresses in the default browser; every other click is left alone.
const OPENED_SCHEMES = ['http:', 'https:', 'mailto:', 'tel:'];
window.addEventListener('click', (event) => {
  if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
  const link = event.composedPath().find((node) => node instanceof Element && node.localName === 'a' && node.href);
  if (!link) return;
  const href = typeof link.href === 'string' ? link.href : link.href.baseVal;
  if (!(link.target === '_blank' || event.ctrlKey || event.shiftKey)) return;
  let url;
  try {
    url = new URL(href, document.baseURI);
  } catch (e) {
    return;
  }
  if (!OPENED_SCHEMES.includes(url.protocol)) return;
  event.preventDefault();
  invoke('plugin:opener|open_url', { url: url.href }).catch(() => {});
});

// Elements marked with data-drag-region move the window; interactive children keep their clicks.
const INTERACTIVE = 'a, button, input, textarea, select, option, label, summary, [contenteditable], [role="button"], [data-no-drag]';
document.addEventListener('mousedown', (event) => {
  if (event.button !== 0 || event.defaultPrevented) return;
  for (const node of event.composedPath()) {
    if (!(node instanceof Element)) continue;
    if (node.matches(INTERACTIVE)) return;
    if (node.hasAttribute('data-drag-region')) {
      event.preventDefault();
      invoke('plugin:window|start_dragging').catch(() => {});
      return;
    }
  }
});
