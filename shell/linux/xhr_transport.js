(key) => {
  // Replies can be megabytes (frames): an XMLHttpRequest to the app's own scheme carries them
  // fastest. The call and the launch's bridge key travel in request headers, which the engine
  // neither logs nor lets an image, style sheet, frame or beacon load set (this engine gives
  // the handler no request body). The request methods are taken now, before any page script
  // runs, so a page cannot wrap them to read the key.
  const Request = XMLHttpRequest;
  const { open, setRequestHeader, send } = Request.prototype;
  const apply = Reflect.apply;
  return (message) =>
    new Promise((resolve, reject) => {
      const request = new Request();
      apply(open, request, ['POST', 'marivane://app/__marivane/ipc']);
      apply(setRequestHeader, request, ['X-Marivane-Key', key]);
      apply(setRequestHeader, request, ['X-Marivane-Call', encodeURIComponent(message)]);
      request.onload = () => resolve(request.responseText);
      request.onerror = () => reject('The host did not answer the call');
      apply(send, request, []);
    });
}
