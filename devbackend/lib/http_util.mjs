// Small HTTP helpers shared by the route modules.

export class HttpError extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

export function sendJson(res, status, payload, extraHeaders = {}) {
  const body = JSON.stringify(payload);
  res.writeHead(status, {
    'Content-Type': 'application/json; charset=utf-8',
    'Content-Length': Buffer.byteLength(body),
    'Cache-Control': 'no-store',
    ...extraHeaders,
  });
  res.end(body);
}

// The answer envelope every backend endpoint uses.
export function envelope(res, status, data, message) {
  res.devMessage = message;
  sendJson(res, status, { success: status >= 200 && status < 300, data: data ?? null, message });
}

// Reads the whole body, at most `limit` bytes. A body declared or found to be
// larger is refused without reading the rest.
export function readBody(req, limit) {
  const tooLarge = () => new HttpError(413, `The body is larger than ${limit} bytes`);
  if (Number(req.headers['content-length']) > limit) return Promise.reject(tooLarge());
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    const onData = (chunk) => {
      size += chunk.length;
      if (size <= limit) return chunks.push(chunk);
      req.off('data', onData);
      req.pause();
      reject(tooLarge());
    };
    req.on('data', onData);
    req.on('end', () => resolve(Buffer.concat(chunks)));
    req.on('error', reject);
  });
}

// An answer sent before the request body was read ends the connection, so
// that the rest of the body is never read (Node would otherwise read and
// discard it to keep the connection open).
export function closeIfBodyUnread(req, res) {
  const hasBody = Number(req.headers['content-length']) > 0 || req.headers['transfer-encoding'] != null;
  if (hasBody && !req.complete && !res.headersSent) res.setHeader('Connection', 'close');
}

export function mediaType(contentType) {
  return typeof contentType === 'string' ? contentType.split(';')[0].trim().toLowerCase() : '';
}
