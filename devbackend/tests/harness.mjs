// Shared helpers for the backend's tests: an in-process server on port 0 with
// a throwaway data folder, a small JSON client, time helpers and PNG bytes.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { startServer, DEFAULT_ACCOUNTS } from '../server.mjs';

export const EMPLOYEE = DEFAULT_ACCOUNTS.find((a) => a.role === 'EMPLOYEE');
export const SUPERVISOR = DEFAULT_ACCOUNTS.find((a) => a.role === 'SUPERVISOR');

export function tempDir(prefix = 'devbackend-test-') {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

export async function startTestServer(options = {}) {
  const dataDir = tempDir();
  const srv = await startServer({ port: 0, dataDir, quiet: true, ...options });
  // Requests to /__dev/ carry the server's secret unless `devSecret` says otherwise (null: none).
  const api = async (method, urlPath, { token, body, headers = {}, rawBody, devSecret = srv.devSecret } = {}) => {
    const h = { ...headers };
    if (token) h.Authorization = `Bearer ${token}`;
    if (urlPath.startsWith('/__dev/') && devSecret != null) h['X-Dev-Secret'] = devSecret;
    let payload = rawBody;
    if (body !== undefined) {
      payload = JSON.stringify(body);
      h['Content-Type'] ??= 'application/json';
    }
    const res = await fetch(srv.url + urlPath, { method, headers: h, body: payload });
    const text = await res.text();
    let json = null;
    try {
      json = JSON.parse(text);
    } catch {
      json = null;
    }
    return { status: res.status, json, text, headers: res.headers };
  };
  const login = async (account = EMPLOYEE) => {
    const r = await api('POST', '/api/agent/auth/login', {
      body: { email: account.email, password: account.password, deviceLabel: 'Desktop Agent' },
    });
    if (r.status !== 200) throw new Error(`login failed: ${r.text}`);
    return r.json.data;
  };
  return {
    srv,
    api,
    login,
    async close() {
      await srv.close();
      fs.rmSync(dataDir, { recursive: true, force: true });
    },
  };
}

export const iso = (ms) => new Date(ms).toISOString();

export function todayRange(now = new Date()) {
  const start = new Date(now);
  start.setHours(0, 0, 0, 0);
  const end = new Date(now);
  end.setHours(23, 59, 59, 999);
  return { start: start.toISOString(), end: end.toISOString() };
}

export const formQuery = (pairs) => new URLSearchParams(pairs).toString();

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(zlib.crc32(data, zlib.crc32(type)));
  return Buffer.concat([head, data, crc]);
}

// An RGBA PNG of the given size, filled with one colour.
export function makePng(width, height, rgba = [40, 80, 160, 255]) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8;
  ihdr[9] = 6;
  const row = Buffer.alloc(1 + width * 4);
  for (let x = 0; x < width; x++) row.set(rgba, 1 + x * 4);
  const raw = Buffer.concat(Array.from({ length: height }, () => row));
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', zlib.deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

// A hand-built multipart body, for the forms a browser would never send.
// parts: [{ name, value } | { name, filename, contentType, data }]
export function multipart(parts, boundary = '----devbackendTestBoundary7MA4YWxk') {
  const chunks = [];
  for (const p of parts) {
    let head = `--${boundary}\r\nContent-Disposition: form-data; name="${p.name}"`;
    if (p.filename != null) head += `; filename="${p.filename}"`;
    head += '\r\n';
    if (p.contentType != null) head += `Content-Type: ${p.contentType}\r\n`;
    chunks.push(Buffer.from(`${head}\r\n`), Buffer.isBuffer(p.data) ? p.data : Buffer.from(p.value ?? p.data ?? ''), Buffer.from('\r\n'));
  }
  chunks.push(Buffer.from(`--${boundary}--\r\n`));
  return { body: Buffer.concat(chunks), contentType: `multipart/form-data; boundary=${boundary}` };
}
