(key) => {
  // Replies can be megabytes (frames): an XMLHttpRequest to the app's own scheme carries them
  // fastest. The call and the launch's bridge key travel in request headers, which the engine
  // neither logs nor lets an image, style sheet, frame or beacon load set (this engine gives
  // the handler no request body). The request methods are taken now, before any page script
  // runs, so a page cannot wrap them to read the key.
  // A byte-array value (a frame) comes back as the raw bytes, typed application/octet-stream,
  // and resolves as a Uint8Array; every other reply is the JSON reply text.
  const Request = XMLHttpRequest;
  const { open, setRequestHeader, send, getResponseHeader } = Request.prototype;
  const responseOf = Object.getOwnPropertyDescriptor(Request.prototype, 'response').get;
  const setResponseType = Object.getOwnPropertyDescriptor(Request.prototype, 'responseType').set;
  const text = new TextDecoder();
  const decode = TextDecoder.prototype.decode;
  const Bytes = Uint8Array;
  const apply = Reflect.apply;
  return (message) =>
    new Promise((resolve, reject) => {
      const request = new Request();
      apply(open, request, ['POST', 'marivane://app/__marivane/ipc']);
      apply(setResponseType, request, ['arraybuffer']);
      apply(setRequestHeader, request, ['X-Marivane-Key', key]);
      apply(setRequestHeader, request, ['X-Marivane-Call', encodeURIComponent(message)]);
      request.onload = () => {
        const body = apply(responseOf, request, []);
        if (apply(getResponseHeader, request, ['Content-Type']) === 'application/octet-stream') {
          resolve(new Bytes(body));
        } else {
          resolve(apply(decode, text, [body]));
        }
      };
      request.onerror = () => reject('The host did not answer the call');
      apply(send, request, []);
    });
}
