// The update feed: the release manifest and the package files, served from
// the data folder's updates/ folder. Tests can switch the manifest's answer
// to the failure forms the updater has to cope with.
import fs from 'node:fs';
import path from 'node:path';
import { sendJson } from './http_util.mjs';

export const FEED_MODES = ['normal', 'no-update', 'error', 'not-json', 'missing-url', 'missing-signature'];
const FILE_NAME = /^[A-Za-z0-9_][A-Za-z0-9._-]*$/;

export class UpdateFeed {
  constructor(dir) {
    this.dir = dir;
    this.mode = 'normal';
  }

  manifest() {
    try {
      return JSON.parse(fs.readFileSync(path.join(this.dir, 'latest.json'), 'utf8'));
    } catch (e) {
      if (e.code === 'ENOENT') return null;
      throw e;
    }
  }

  // Answers GET /updates/latest.json according to the current mode.
  serveManifest(res) {
    switch (this.mode) {
      case 'no-update':
        res.writeHead(204).end();
        return 204;
      case 'error':
        sendJson(res, 500, { error: 'update feed failure (dev switch)' });
        return 500;
      case 'not-json':
        res.writeHead(200, { 'Content-Type': 'text/html' }).end('<html><body>not a manifest</body></html>');
        return 200;
    }
    const manifest = this.manifest();
    if (!manifest) {
      // No release published: the updater reads 204 as "no update".
      res.writeHead(204).end();
      return 204;
    }
    if (this.mode === 'missing-url' || this.mode === 'missing-signature') {
      const drop = this.mode === 'missing-url' ? 'url' : 'signature';
      delete manifest[drop];
      for (const entry of Object.values(manifest.platforms ?? {})) delete entry[drop];
    }
    sendJson(res, 200, manifest);
    return 200;
  }

  // Answers GET /updates/files/NAME; only plain file names are served.
  serveFile(res, name) {
    if (!FILE_NAME.test(name)) {
      sendJson(res, 404, { error: 'not found' });
      return 404;
    }
    const file = path.join(this.dir, 'files', name);
    let data;
    try {
      data = fs.readFileSync(file);
    } catch {
      sendJson(res, 404, { error: 'not found' });
      return 404;
    }
    res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': data.length });
    res.end(data);
    return 200;
  }
}
