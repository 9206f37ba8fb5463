#!/usr/bin/env node
// Test fixture: a loopback HTTP server that answers as a hostile update host would, for the
// updater's HTTP client tests (both platforms' clients, the Windows one under wine).
//
//   node hostile_http_server.mjs start DIR    starts the server, writes DIR/info.json ({url})
//   node hostile_http_server.mjs stop DIR     ends it
//
// Routes:
//   GET  /endless             200 with a chunked body that does not end (up to STREAM_CAP)
//   GET  /announced-huge      200 announcing a 400 MB body, streamed until the client leaves
//   GET  /small               200 with a short text
//   GET  /redirect?to=A[&status=N]   a redirect (302 unless N) to A
//   GET  /stats               {requests: {path: count}, streamed: {path: body bytes handed to the
//                             socket}, open: streams not yet ended}
//   POST /reset               clears the stats
// A client that stops reading at its limit makes the server's writes stall once the socket
// buffers are full, so `streamed` bounds what the client could have read.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';

const STREAM_CAP = 256 * 1024 * 1024; // so that a client without a limit fails the test instead of the machine
const CHUNK = Buffer.alloc(64 * 1024, 'x');
const SMALL = 'small answer\n';

function serve(dir) {
  let stats = { requests: {}, streamed: {}, open: 0 };
  const stream = (req, res, pathName) => {
    stats.open += 1;
    stats.streamed[pathName] ??= 0;
    let ended = false;
    const end = () => {
      if (ended) return;
      ended = true;
      stats.open -= 1;
    };
    res.on('close', end);
    const pump = () => {
      while (!ended) {
        if (stats.streamed[pathName] >= STREAM_CAP) {
          res.destroy();
          return;
        }
        stats.streamed[pathName] += CHUNK.length;
        if (!res.write(CHUNK)) {
          res.once('drain', pump);
          return;
        }
      }
    };
    pump();
  };

  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    stats.requests[url.pathname] = (stats.requests[url.pathname] ?? 0) + 1;
    if (req.method === 'POST' && url.pathname === '/reset') {
      stats = { requests: {}, streamed: {}, open: stats.open };
      res.writeHead(204).end();
    } else if (url.pathname === '/stats') {
      res.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify(stats));
    } else if (url.pathname === '/endless') {
      res.writeHead(200, { 'Content-Type': 'application/octet-stream' });
      stream(req, res, url.pathname);
    } else if (url.pathname === '/announced-huge') {
      res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': '400000000' });
      stream(req, res, url.pathname);
    } else if (url.pathname === '/small') {
      res.writeHead(200, { 'Content-Type': 'text/plain' }).end(SMALL);
    } else if (url.pathname === '/redirect') {
      res.writeHead(Number(url.searchParams.get('status') ?? 302), { Location: url.searchParams.get('to') ?? '' }).end();
    } else {
      res.writeHead(404).end();
    }
  });
  server.listen(0, '127.0.0.1', () => {
    const info = { url: `http://127.0.0.1:${server.address().port}` };
    fs.writeFileSync(path.join(dir, 'info.json.tmp'), JSON.stringify(info));
    fs.renameSync(path.join(dir, 'info.json.tmp'), path.join(dir, 'info.json'));
  });
}

async function start(dir) {
  stop(dir);
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  // `timeout` ends the server even if the stop step never runs.
  const child = spawn('timeout', ['900', process.execPath, fileURLToPath(import.meta.url), 'serve', dir],
    { detached: true, stdio: 'ignore' });
  fs.writeFileSync(path.join(dir, 'server.pid'), String(child.pid));
  child.unref();
  for (let i = 0; i < 100; i++) {
    if (fs.existsSync(path.join(dir, 'info.json'))) {
      console.log(`hostile server: ${JSON.parse(fs.readFileSync(path.join(dir, 'info.json'), 'utf8')).url}`);
      return;
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error('the server did not start within 10 s');
}

function stop(dir) {
  const pidFile = path.join(dir, 'server.pid');
  if (!fs.existsSync(pidFile)) return;
  try {
    process.kill(-Number(fs.readFileSync(pidFile, 'utf8')), 'SIGTERM');
  } catch {
    // already gone
  }
  fs.rmSync(pidFile);
}

const [command, dir] = process.argv.slice(2);
if (command === 'start' && dir) await start(path.resolve(dir));
else if (command === 'serve' && dir) serve(path.resolve(dir));
else if (command === 'stop' && dir) stop(path.resolve(dir));
else {
  console.error('usage: hostile_http_server.mjs start DIR | stop DIR');
  process.exit(64);
}
