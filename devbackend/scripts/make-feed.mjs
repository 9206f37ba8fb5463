#!/usr/bin/env node
// Publishes a signed update into the development backend's feed folder.
//
//   node devbackend/scripts/make-feed.mjs --package FILE --version 0.2.0
//        [--platform linux-x86_64] [--notes TEXT] [--pub-date ISO]
//        [--out DIR] [--base-url URL] [--key SECRET.key --pubkey PUBLIC.pub | --key-dir DIR]
//
// The package is copied to OUT/files/, signed with minisign, and OUT/latest.json
// gets an entry for the platform (entries of other platforms of the same
// version are kept). Without --key a password-less key pair is made (once) in
// --key-dir, by default OUT/keys, which the backend does not serve. The script
// prints the public key as the agent is built with it: the Base64 of the
// .pub file's text.
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const DEFAULT_OUT = path.join(HERE, '..', 'data', 'updates');
const DEFAULT_BASE_URL = 'http://127.0.0.1:47800';
const SEMVER = /^\d+\.\d+\.\d+(?:-[0-9A-Za-z.-]+)?(?:\+[0-9A-Za-z.-]+)?$/;
export const PLATFORM_KEYS = ['linux-x86_64', 'windows-x86_64'];

function minisign(args) {
  execFileSync('minisign', args, { stdio: ['ignore', 'pipe', 'pipe'] });
}

// Makes a key pair without a password unless one exists already.
export function ensureKeyPair(dir) {
  fs.mkdirSync(dir, { recursive: true });
  const secretKey = path.join(dir, 'feed.key');
  const publicKey = path.join(dir, 'feed.pub');
  if (!fs.existsSync(secretKey) || !fs.existsSync(publicKey)) {
    minisign(['-G', '-W', '-f', '-p', publicKey, '-s', secretKey]);
  }
  return { secretKey, publicKey };
}

export function publicKeyBase64(publicKeyFile) {
  return fs.readFileSync(publicKeyFile).toString('base64');
}

export function makeFeed({
  packageFile, version, platform = 'linux-x86_64', notes = `Release ${version}`, pubDate = new Date().toISOString(),
  out = DEFAULT_OUT, baseUrl = DEFAULT_BASE_URL, secretKey = null, publicKey = null, keyDir = null,
}) {
  if (!packageFile || !fs.statSync(packageFile).isFile()) throw new Error('--package must name a file');
  if (!SEMVER.test(version ?? '')) throw new Error('--version must be a semantic version such as 1.2.3');
  if (!PLATFORM_KEYS.includes(platform)) throw new Error(`--platform must be one of ${PLATFORM_KEYS.join(', ')}`);
  if (Number.isNaN(Date.parse(pubDate))) throw new Error('--pub-date must be a date');
  if ((secretKey == null) !== (publicKey == null)) throw new Error('--key and --pubkey go together');
  if (secretKey == null) ({ secretKey, publicKey } = ensureKeyPair(keyDir ?? path.join(out, 'keys')));

  const filesDir = path.join(out, 'files');
  fs.mkdirSync(filesDir, { recursive: true });
  const name = path.basename(packageFile);
  if (!/^[A-Za-z0-9_][A-Za-z0-9._-]*$/.test(name)) throw new Error('the package file name must be plain (letters, digits, . _ -)');
  const target = path.join(filesDir, name);
  if (path.resolve(packageFile) !== path.resolve(target)) fs.copyFileSync(packageFile, target);
  const sigFile = `${target}.minisig`;
  minisign(['-S', '-s', secretKey, '-m', target, '-x', sigFile, '-t', `marivane ${version} ${platform}`]);
  const signature = fs.readFileSync(sigFile).toString('base64');

  const manifestFile = path.join(out, 'latest.json');
  let manifest = null;
  try {
    manifest = JSON.parse(fs.readFileSync(manifestFile, 'utf8'));
  } catch {
    manifest = null;
  }
  const platforms = manifest?.version === version ? { ...manifest.platforms } : {};
  platforms[platform] = { url: `${baseUrl.replace(/\/$/, '')}/updates/files/${encodeURIComponent(name)}`, signature };
  manifest = { version, notes, pub_date: new Date(pubDate).toISOString(), platforms };
  fs.writeFileSync(`${manifestFile}.tmp`, `${JSON.stringify(manifest, null, 2)}\n`);
  fs.renameSync(`${manifestFile}.tmp`, manifestFile);
  return { manifest, manifestFile, packagePath: target, signatureFile: sigFile, secretKey, publicKey, pubkey: publicKeyBase64(publicKey) };
}

function parseArgs(argv) {
  const names = {
    '--package': 'packageFile', '--version': 'version', '--platform': 'platform', '--notes': 'notes',
    '--pub-date': 'pubDate', '--out': 'out', '--base-url': 'baseUrl', '--key': 'secretKey', '--pubkey': 'publicKey',
    '--key-dir': 'keyDir',
  };
  const opts = {};
  for (let i = 0; i < argv.length; i++) {
    const key = names[argv[i]];
    if (!key) throw new Error(`unknown option ${argv[i]}`);
    if (i + 1 >= argv.length) throw new Error(`${argv[i]} needs a value`);
    opts[key] = argv[++i];
  }
  return opts;
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  try {
    const result = makeFeed(parseArgs(process.argv.slice(2)));
    console.log(`manifest: ${result.manifestFile}`);
    console.log(`package: ${result.packagePath}`);
    console.log(`public key file: ${result.publicKey}`);
    console.log(`pubkey: ${result.pubkey}`);
  } catch (e) {
    console.error(`make-feed: ${e.message}`);
    process.exit(1);
  }
}
