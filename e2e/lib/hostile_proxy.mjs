// A hostile network in front of the agent's page: an HTTP proxy on loopback that answers
// chosen paths on any host as an attacker would (a style sheet of its own, a redirect to the
// agent's bridge) and cuts every other request off, so nothing reaches a real backend.
// Start the agent with `proxy: hostile.url`.
import { listenOnLoopback } from './loopback_server.mjs';

/**
 * Starts the proxy. `routes` maps a path (any host) to an answer:
 * { status, headers, body }. Resolves with { url, requests, hits(path), stop() };
 * `requests` lists every request seen as { method, url }.
 */
export async function startHostileProxy(routes) {
  const requests = [];
  const listener = await listenOnLoopback((req, res) => {
    requests.push({ method: req.method, url: req.url });
    let path;
    try {
      path = new URL(req.url).pathname;
    } catch {
      path = req.url;
    }
    const answer = routes[path];
    if (!answer) {
      req.socket.destroy();
      return;
    }
    res.writeHead(answer.status ?? 200, answer.headers ?? {});
    res.end(answer.body ?? '');
  });
  // Tunnels (WebSocket, https) are cut off too.
  listener.server.on('connect', (req, socket) => {
    requests.push({ method: req.method, url: req.url });
    socket.destroy();
  });
  return {
    url: listener.url,
    requests,
    hits: (path) => requests.filter((r) => r.url.includes(path)).length,
    stop: listener.close,
  };
}
