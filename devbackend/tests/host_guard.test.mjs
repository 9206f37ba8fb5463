// DNS rebinding: a foreign site that points its own name at 127.0.0.1 reaches
// the server with that name in Host. Every route refuses it, Socket.IO's
// included; the server's own loopback names pass.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { startTestServer } from './harness.mjs';
import { HOST_REFUSED } from '../lib/host_guard.mjs';

let t;
let port;
before(async () => {
  t = await startTestServer();
  port = t.srv.port;
});
after(() => t.close());

// A plain request with the given Host header (null: none at all).
function requestWithHost(host, path, headers = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request(
      { host: '127.0.0.1', port, path, setHost: false, headers: { ...(host == null ? {} : { Host: host }), ...headers } },
      (res) => {
        let body = '';
        res.setEncoding('utf8');
        res.on('data', (d) => (body += d));
        res.on('end', () => resolve({ status: res.statusCode, body }));
      },
    );
    // An upgrade that is let through answers 101 and hands over the socket.
    req.on('upgrade', (res, socket) => {
      socket.destroy();
      resolve({ status: res.statusCode, body: '' });
    });
    req.on('error', reject);
    req.end();
  });
}

const WEBSOCKET = { Connection: 'Upgrade', Upgrade: 'websocket', 'Sec-WebSocket-Version': '13', 'Sec-WebSocket-Key': 'dGhlIHNhbXBsZSBub25jZQ==' };
const ROUTES = [
  ['supervisor page', '/', {}, 200],
  ['agent endpoint', '/api/web/auth/me', {}, 401],
  ['geolocation', '/json/', {}, 200],
  ['update feed', '/updates/latest.json', {}, 204],
  ['dev route', '/__dev/info', null, 200],
  ['Socket.IO client script', '/socket.io/socket.io.min.js', {}, 200],
  ['Socket.IO polling handshake', '/socket.io/?EIO=4&transport=polling', {}, 200],
  ['Socket.IO WebSocket upgrade', '/socket.io/?EIO=4&transport=websocket', WEBSOCKET, 101],
];

test('requests naming a foreign or wrong host are refused on every route', async () => {
  const foreign = [
    `rebind.example:${port}`, 'rebind.example', `127.0.0.1.rebind.example:${port}`, `localhost.:${port}`,
    '127.0.0.1', `127.0.0.1:${port + 1}`, `localhost:${port}0`, `0.0.0.0:${port}`, `[::ffff:127.0.0.1]:${port}`,
  ];
  for (const [label, path, headers, status] of ROUTES) {
    const extra = headers ?? { 'X-Dev-Secret': t.srv.devSecret };
    for (const host of foreign) {
      const r = await requestWithHost(host, path, extra);
      assert.equal(r.status, 403, `${label} with Host ${host}`);
      if (status !== 101) assert.equal(JSON.parse(r.body).message, HOST_REFUSED);
    }
    // Without any Host header: Node's own parser refuses plain requests (400), the guard upgrades (403).
    assert.ok([400, 403].includes((await requestWithHost(null, path, extra)).status), `${label} without Host`);
    for (const host of [`127.0.0.1:${port}`, `localhost:${port}`, `LocalHost:${port}`, `[::1]:${port}`]) {
      assert.equal((await requestWithHost(host, path, extra)).status, status, `${label} with Host ${host}`);
    }
  }
});
