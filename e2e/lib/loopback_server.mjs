// An HTTP server of the harness listening on a free loopback port. Every connection it accepts
// (a tunnel's too) is kept, so closing it ends them all at once instead of waiting for the
// agent's keep-alive connections to time out.
import http from 'node:http';

/**
 * Starts an http.Server with `handler` on 127.0.0.1, port 0. Resolves with
 * { server, url, track(socket), close() }: `track` adds a socket the server did not accept
 * itself (the upstream end of a tunnel), to be ended by close() as well.
 */
export function listenOnLoopback(handler) {
  const sockets = new Set();
  const track = (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  };
  const server = http.createServer(handler);
  server.on('connection', track);
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      resolve({
        server,
        url: `http://127.0.0.1:${server.address().port}`,
        track,
        close: () =>
          new Promise((done) => {
            for (const socket of sockets) socket.destroy();
            server.close(() => done());
          }),
      });
    });
  });
}
