(message) => new Promise((resolve, reject) => {
  // Replies can be megabytes (frames): an XMLHttpRequest to the app's own scheme carries them
  // fastest. The call travels in the query string (this engine gives the handler no body).
  const request = new XMLHttpRequest();
  request.open('GET', 'marivane://app/__marivane/ipc?m=' + encodeURIComponent(message));
  request.onload = () => resolve(request.responseText);
  request.onerror = () => reject('The host did not answer the call');
  request.send();
})
