// The development backend (devbackend/) in-process on a free loopback port, with a forwarding
// proxy in front of it. The agent's backend addresses are fixed at build time (the loopback
// default port); started with `proxy: backend.proxyUrl`, every request of its page, whatever
// host and port it names, reaches this backend instead, so tests never depend on a fixed port
// and nothing leaves the machine. The proxy names the backend in the Host header, as the
// backend accepts only its own loopback addresses there.
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { listenOnLoopback } from './loopback_server.mjs';
import { REPO_ROOT } from './paths.mjs';

// Gives the first request head that passes through a tunnel (a WebSocket upgrade) the
// backend's own Host header, then passes everything on unchanged. Anything that is not an
// HTTP request (TLS, say) passes unchanged from the start.
function rewriteFirstHost(client, upstream, hostHeader, head) {
  let pending = head;
  const passOn = (bytes) => {
    client.off('data', onData);
    upstream.write(bytes);
    client.pipe(upstream);
  };
  function onData(chunk) {
    pending = Buffer.concat([pending, chunk]);
    if (!/^[A-Z]{0,16}( |$)/.test(pending.subarray(0, 17).toString('latin1'))) return passOn(pending);
    const end = pending.indexOf('\r\n\r\n');
    if (end < 0) return pending.length > 64 * 1024 ? passOn(pending) : undefined;
    const lines = pending.subarray(0, end).toString('latin1').split('\r\n');
    const rewritten = lines.map((line) => (/^host:/i.test(line) ? `Host: ${hostHeader}` : line)).join('\r\n');
    passOn(Buffer.concat([Buffer.from(rewritten, 'latin1'), pending.subarray(end)]));
  }
  client.on('data', onData);
  if (head.length) onData(Buffer.alloc(0));
}

async function forwardingProxy(targetPort) {
  const hostHeader = `127.0.0.1:${targetPort}`;
  const listener = await listenOnLoopback((req, res) => {
    let target;
    try {
      target = new URL(req.url);
    } catch {
      res.writeHead(400).end();
      return;
    }
    const upstream = http.request(
      { host: '127.0.0.1', port: targetPort, method: req.method, path: target.pathname + target.search, headers: { ...req.headers, host: hostHeader } },
      (answer) => {
        res.writeHead(answer.statusCode, answer.headers);
        answer.pipe(res);
      },
    );
    upstream.on('error', () => res.destroy());
    req.pipe(upstream);
  });
  // WebSocket (Socket.IO) connections arrive as CONNECT tunnels.
  listener.server.on('connect', (req, client, head) => {
    const upstream = net.connect(targetPort, '127.0.0.1', () => {
      client.write('HTTP/1.1 200 Connection Established\r\n\r\n');
      upstream.pipe(client);
      rewriteFirstHost(client, upstream, hostHeader, head);
    });
    for (const s of [client, upstream]) {
      listener.track(s);
      s.on('error', () => {
        client.destroy();
        upstream.destroy();
      });
    }
  });
  return { url: listener.url, close: listener.close };
}

/**
 * Starts devbackend on port 0 with a fresh data folder. Resolves with
 * { server, url, port, proxyUrl, dataDir, halt(), resume(), stop() }; `server` is devbackend's
 * handle (createAccount, requests, setFeedMode, setGeo, feed, store, ...), a new one after each
 * resume(). Options go to devbackend's startServer.
 */
export async function startBackend(options = {}) {
  const serverModule = path.join(REPO_ROOT, 'devbackend', 'server.mjs');
  if (!fs.existsSync(path.join(REPO_ROOT, 'devbackend', 'node_modules'))) {
    throw new Error('devbackend/node_modules is missing: run scripts/bootstrap');
  }
  const { startServer } = await import(serverModule);
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'marivane-e2e-backend-'));
  let server = await startServer({ port: 0, dataDir, quiet: true, ...options });
  const port = server.port;
  let proxy;
  try {
    proxy = await forwardingProxy(port);
  } catch (e) {
    await server.close();
    throw e;
  }
  let halted = false;
  return {
    get server() {
      return server;
    },
    url: server.url,
    port,
    proxyUrl: proxy.url,
    dataDir,
    /** Stops the backend (the proxy stays: the agent's requests then fail to connect). */
    async halt() {
      if (halted) return;
      halted = true;
      await server.close();
    },
    /** Starts the backend again on the same port and the same data. */
    async resume() {
      if (!halted) return;
      server = await startServer({ port, dataDir, quiet: true, ...options });
      halted = false;
    },
    async stop() {
      await proxy.close();
      if (!halted) await server.close();
      fs.rmSync(dataDir, { recursive: true, force: true });
    },
  };
}
