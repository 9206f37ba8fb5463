#!/usr/bin/env node
// Test fixture: a local backend serving a signed update feed, for the updater's feed tests.
//
//   node feed_fixture.mjs start DIR PLATFORM [--windows-paths] [--package FILE] [--port N] [--test-key]
//        starts the backend (on loopback port N, default any free one), signs FILE (default: a
//        small stand-in) as version 0.2.0 (with the repository's throwaway test key when asked,
//        else with a key made for DIR), writes DIR/info.json
//   node feed_fixture.mjs stop DIR                               ends the backend started for DIR
//
// Packages are signed with the minisign tool through the backend's feed script. The manifest
// variants the tests switch between are written to DIR/manifests/; a test copies one of them
// over the feed's latest.json (the backend reads it at every request).
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync, spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const ROOT = path.resolve(HERE, '../../..');
const { makeFeed, ensureKeyPair } = await import(path.join(ROOT, 'devbackend/scripts/make-feed.mjs'));
const VERSION = '0.2.0';

// Signs as the release tooling does: the trusted comment names the version and the platform.
function sign(secretKey, file, { legacy = false, version = VERSION, platform }) {
  execFileSync('minisign', ['-S', ...(legacy ? ['-l'] : []), '-s', secretKey, '-m', file, '-x', `${file}.minisig`,
    '-t', `marivane ${version} ${platform}`], { stdio: 'ignore' });
  return fs.readFileSync(`${file}.minisig`).toString('base64');
}

// The backend's address and the secret of its /__dev/ routes, both printed at start.
async function waitForStart(logFile, child) {
  for (let i = 0; i < 300; i++) {
    const text = fs.existsSync(logFile) ? fs.readFileSync(logFile, 'utf8') : '';
    const m = text.match(/listening: (http:\/\/127\.0\.0\.1:\d+)/);
    const secret = text.match(/^dev-secret: (\S+)$/m);
    if (m && secret) return { url: m[1], devSecret: secret[1] };
    if (child.exitCode !== null) throw new Error(`backend ended early:\n${text}`);
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error('backend did not start within 30 s');
}

async function start(dir, platform, windowsPaths, packageSource, port, testKey) {
  stop(dir);
  fs.rmSync(dir, { recursive: true, force: true });
  const dataDir = path.join(dir, 'data');
  const updatesDir = path.join(dataDir, 'updates');
  const manifestsDir = path.join(dir, 'manifests');
  fs.mkdirSync(manifestsDir, { recursive: true });
  const logFile = path.join(dir, 'backend.log');
  const log = fs.openSync(logFile, 'w');
  // `timeout` ends the backend even if the stop step never runs.
  const child = spawn('timeout', ['900', process.execPath, path.join(ROOT, 'devbackend/server.mjs'), '--port', String(port), '--data', dataDir],
    { detached: true, stdio: ['ignore', log, log] });
  fs.writeFileSync(path.join(dir, 'backend.pid'), String(child.pid));
  const { url, devSecret } = await waitForStart(logFile, child);
  child.unref();

  const packageFile = path.join(dir, `agent-${VERSION}`);
  if (packageSource) fs.copyFileSync(packageSource, packageFile);
  else fs.writeFileSync(packageFile, platform.startsWith('windows')
    ? 'MZ stand-in installer for the feed tests\n'
    // Padded past 64 KiB, the size where whole-message signature checks need more than one buffer.
    : `#!/bin/sh\necho "marivane ${VERSION} started as $$:" "$@"\nexit 0\n# ${'x'.repeat(100_000)}\n`, { mode: 0o755 });
  const keys = testKey
    ? { secretKey: path.join(HERE, 'keys/feed-test.key'), publicKey: path.join(HERE, 'keys/feed-test.pub') }
    : { keyDir: path.join(dir, 'keys') };
  const feed = makeFeed({ packageFile, version: VERSION, platform, out: updatesDir, baseUrl: url, ...keys, notes: 'Feed test release' });
  const newer = feed.manifest;
  const entry = newer.platforms[platform];
  const filesDir = path.join(updatesDir, 'files');
  const bytes = fs.readFileSync(packageFile);
  const copy = (name, data) => { const f = path.join(filesDir, name); fs.writeFileSync(f, data); return f; };
  const withEntry = (changes) => ({ ...newer, platforms: { [platform]: { ...entry, ...changes } } });

  const legacyFile = copy(`agent-${VERSION}-legacy`, bytes);
  const tampered = Buffer.from(bytes);
  tampered[tampered.length - 2] ^= 0x20;
  copy(`agent-${VERSION}-tampered`, tampered);
  const other = ensureKeyPair(path.join(dir, 'other-keys'));
  const otherFile = copy(`agent-${VERSION}-other`, bytes);
  // An older release's package, correctly signed as what it is.
  const oldFile = copy('agent-0.1.0', bytes);
  const otherPlatform = platform.startsWith('windows') ? 'linux-x86_64' : 'windows-x86_64';
  const otherPlatformFile = copy(`agent-${VERSION}-${otherPlatform}`, bytes);
  const fileUrl = (file) => `${url}/updates/files/${path.basename(file)}`;
  const variants = {
    newer,
    same: { ...newer, version: '0.1.2' },
    direct: { version: VERSION, notes: null, pub_date: newer.pub_date, url: entry.url, signature: entry.signature },
    legacy: withEntry({ url: fileUrl(legacyFile), signature: sign(feed.secretKey, legacyFile, { legacy: true, platform }) }),
    tampered: withEntry({ url: `${url}/updates/files/agent-${VERSION}-tampered` }),
    'other-key': withEntry({ url: fileUrl(otherFile), signature: sign(other.secretKey, otherFile, { platform }) }),
    // Attacks on the version check: an old package advertised as a far newer version, and
    // another platform's package.
    rollback: { ...withEntry({ url: fileUrl(oldFile), signature: sign(feed.secretKey, oldFile, { version: '0.1.0', platform }) }), version: '99.0.0' },
    'other-platform': withEntry({ url: fileUrl(otherPlatformFile), signature: sign(feed.secretKey, otherPlatformFile, { platform: otherPlatform }) }),
  };
  for (const [name, manifest] of Object.entries(variants)) {
    fs.writeFileSync(path.join(manifestsDir, `${name}.json`), JSON.stringify(manifest, null, 2));
  }

  const native = (p) => (windowsPaths ? `Z:${p.replaceAll('/', '\\')}` : p);
  const info = {
    url, devSecret, pubkey: feed.pubkey, platform, version: VERSION,
    updatesDir: native(updatesDir), manifestsDir: native(manifestsDir), packageFile: native(packageFile),
  };
  fs.writeFileSync(path.join(dir, 'info.json'), JSON.stringify(info, null, 2));
  console.log(`feed: ${url} (${dir})`);
}

function stop(dir) {
  const pidFile = path.join(dir, 'backend.pid');
  if (!fs.existsSync(pidFile)) return;
  const pid = Number(fs.readFileSync(pidFile, 'utf8'));
  try {
    process.kill(-pid, 'SIGTERM');
  } catch {
    // already gone
  }
  fs.rmSync(pidFile);
}

const [command, dir, platform, ...flags] = process.argv.slice(2);
const option = (name) => (flags.indexOf(name) >= 0 ? flags[flags.indexOf(name) + 1] : null);
if (command === 'start' && dir && platform) {
  await start(path.resolve(dir), platform, flags.includes('--windows-paths'), option('--package'), Number(option('--port') ?? 0),
    flags.includes('--test-key'));
} else if (command === 'stop' && dir) {
  stop(path.resolve(dir));
} else {
  console.error('usage: feed_fixture.mjs start DIR PLATFORM [--windows-paths] [--package FILE] [--port N] [--test-key] | stop DIR');
  process.exit(64);
}
