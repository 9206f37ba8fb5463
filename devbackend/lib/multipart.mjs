// A strict multipart/form-data reader (RFC 7578): it returns the parts in the
// order they were sent, so callers can check the order as well as the names.

export function boundaryOf(contentType) {
  if (typeof contentType !== 'string') return null;
  const [type, ...params] = contentType.split(';').map((s) => s.trim());
  if (type.toLowerCase() !== 'multipart/form-data') return null;
  for (const p of params) {
    const m = /^boundary=(?:"([^"]{1,70})"|([^\s";]{1,70}))$/i.exec(p);
    if (m) return m[1] ?? m[2];
  }
  return null;
}

function parseHeaders(text) {
  const headers = {};
  for (const line of text.split('\r\n')) {
    const colon = line.indexOf(':');
    if (colon <= 0) throw new Error(`Malformed part header line: ${JSON.stringify(line)}`);
    const name = line.slice(0, colon).trim().toLowerCase();
    if (Object.hasOwn(headers, name)) throw new Error(`Repeated part header ${name}`);
    headers[name] = line.slice(colon + 1).trim();
  }
  return headers;
}

function parseDisposition(value) {
  if (value == null) throw new Error('A part has no Content-Disposition header');
  const [kind, ...rest] = value.split(';');
  if (kind.trim().toLowerCase() !== 'form-data') throw new Error('A part is not form-data');
  const params = {};
  const tail = rest.join(';');
  const re = /\s*([A-Za-z*]+)="((?:[^"\\]|\\.)*)"\s*(?:;|$)/y;
  let m;
  let pos = 0;
  while (pos < tail.length && (m = re.exec(tail))) {
    params[m[1].toLowerCase()] = m[2];
    pos = re.lastIndex;
  }
  if (pos !== tail.length) throw new Error(`Malformed Content-Disposition: ${value}`);
  if (params.name == null) throw new Error('A part has no name');
  return params;
}

// Returns [{ name, filename?, contentType?, data: Buffer }]; throws on any
// deviation from the format.
export function parseMultipart(body, boundary) {
  const dash = Buffer.from(`--${boundary}`);
  const delimiter = Buffer.from(`\r\n--${boundary}`);
  if (!body.subarray(0, dash.length).equals(dash)) throw new Error('The body does not start with the boundary');
  let pos = dash.length;
  const parts = [];
  for (;;) {
    const after = body.subarray(pos, pos + 2).toString('latin1');
    if (after === '--') {
      const rest = body.subarray(pos + 2).toString('latin1');
      if (rest !== '' && rest !== '\r\n') throw new Error('Unexpected data after the closing boundary');
      break;
    }
    if (after !== '\r\n') throw new Error('Malformed boundary line');
    pos += 2;
    const end = body.indexOf(delimiter, pos);
    if (end < 0) throw new Error('The body has no closing boundary');
    const part = body.subarray(pos, end);
    const split = part.indexOf('\r\n\r\n');
    if (split < 0) throw new Error('A part has no header block');
    const headers = parseHeaders(part.subarray(0, split).toString('utf8'));
    const disposition = parseDisposition(headers['content-disposition']);
    parts.push({
      name: disposition.name,
      filename: disposition.filename,
      contentType: headers['content-type'],
      data: part.subarray(split + 4),
    });
    pos = end + delimiter.length;
  }
  return parts;
}
