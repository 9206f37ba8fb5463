// Refuses every request whose Host header is not one of this server's own
// loopback addresses. A page on another site can point its own name at
// 127.0.0.1 (DNS rebinding) and then reach the server as a "same-origin"
// page; its requests still carry that foreign name in Host.
import { sendJson } from './http_util.mjs';

export const HOST_REFUSED = 'The Host header must name this server on loopback (127.0.0.1, localhost or [::1] with its port)';
const LOOPBACK_NAMES = ['127.0.0.1', 'localhost', '[::1]'];

export function loopbackHosts(port) {
  const hosts = LOOPBACK_NAMES.map((name) => `${name}:${port}`);
  // Clients leave out the default port.
  if (port === 80) hosts.push(...LOOPBACK_NAMES);
  return hosts;
}

export function isOwnHost(hostHeader, port) {
  return typeof hostHeader === 'string' && loopbackHosts(port).includes(hostHeader.toLowerCase());
}

// Puts the check in front of every 'request' and 'upgrade' listener the
// server has (our routes and Socket.IO's, which installs its own), so no
// route can be reached without it. Call it after everything is attached;
// `port()` gives the port the server listens on.
export function guardHost(server, port) {
  const requestListeners = server.listeners('request');
  server.removeAllListeners('request');
  server.on('request', (req, res) => {
    if (!isOwnHost(req.headers.host, port())) {
      res.devMessage = HOST_REFUSED;
      return sendJson(res, 403, { success: false, data: null, message: HOST_REFUSED }, { Connection: 'close' });
    }
    for (const listener of requestListeners) listener.call(server, req, res);
  });

  const upgradeListeners = server.listeners('upgrade');
  server.removeAllListeners('upgrade');
  server.on('upgrade', (req, socket, head) => {
    if (!isOwnHost(req.headers.host, port())) {
      socket.end('HTTP/1.1 403 Forbidden\r\nConnection: close\r\nContent-Length: 0\r\n\r\n');
      return;
    }
    for (const listener of upgradeListeners) listener.call(server, req, socket, head);
  });
}
