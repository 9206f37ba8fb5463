import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { startTestServer, tempDir } from './harness.mjs';

const SCRIPT = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'scripts', 'make-feed.mjs');
let t;
let work;
before(async () => {
  t = await startTestServer();
  work = tempDir('devbackend-feed-');
});
after(async () => {
  await t.close();
  fs.rmSync(work, { recursive: true, force: true });
});

function makeFeed(args) {
  return execFileSync(process.execPath, [SCRIPT, ...args], { encoding: 'utf8' });
}

function verify(publicKey, file, signatureBase64) {
  const sig = path.join(work, `check-${Date.now()}.minisig`);
  fs.writeFileSync(sig, Buffer.from(signatureBase64, 'base64'));
  return execFileSync('minisign', ['-V', '-p', publicKey, '-m', file, '-x', sig], { encoding: 'utf8' });
}

test('the script signs a package with a throwaway key and the signature verifies with minisign', async () => {
  const pkg = path.join(work, 'marivane_0.2.0_amd64.tar.gz');
  fs.writeFileSync(pkg, Buffer.from('package bytes '.repeat(1000)));
  const out = t.srv.feed.dir;
  const printed = makeFeed(['--package', pkg, '--version', '0.2.0', '--out', out, '--base-url', t.srv.url, '--notes', 'Fixes']);
  const pubkey = /^pubkey: (\S+)$/m.exec(printed)[1];
  const pubText = Buffer.from(pubkey, 'base64').toString('utf8');
  assert.equal(Buffer.from(pubText, 'utf8').toString('base64'), pubkey);
  // minisign prints the key id without leading zeros, so it can be shorter than 16 digits.
  assert.match(pubText, /^untrusted comment: minisign public key [0-9A-F]{1,16}\nRW[A-Za-z0-9+/]{54}\n$/);
  const publicKey = path.join(out, 'keys', 'feed.pub');
  assert.equal(fs.readFileSync(publicKey, 'utf8'), pubText);

  makeFeed(['--package', pkg, '--version', '0.2.0', '--out', out, '--base-url', t.srv.url, '--platform', 'windows-x86_64']);
  const manifest = (await t.api('GET', '/updates/latest.json')).json;
  assert.deepEqual(Object.keys(manifest), ['version', 'notes', 'pub_date', 'platforms']);
  assert.equal(manifest.version, '0.2.0');
  assert.match(manifest.pub_date, /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/);
  assert.deepEqual(Object.keys(manifest.platforms).sort(), ['linux-x86_64', 'windows-x86_64']);

  for (const [platform, entry] of Object.entries(manifest.platforms)) {
    const res = await fetch(entry.url);
    assert.equal(res.status, 200);
    const served = path.join(work, 'served.bin');
    fs.writeFileSync(served, Buffer.from(await res.arrayBuffer()));
    assert.deepEqual(fs.readFileSync(served), fs.readFileSync(pkg));
    const verified = verify(publicKey, served, entry.signature);
    assert.match(verified, /Signature and comment signature verified/);
    // The agent accepts a package only when the signed comment names its version and platform.
    assert.match(verified, new RegExp(`^Trusted comment: marivane 0\\.2\\.0 ${platform}$`, 'm'));
  }

  // A different key must not verify it: the check is real.
  const otherKeys = path.join(work, 'other-keys');
  fs.mkdirSync(otherKeys);
  execFileSync('minisign', ['-G', '-W', '-p', path.join(otherKeys, 'o.pub'), '-s', path.join(otherKeys, 'o.key')], { stdio: 'ignore' });
  assert.throws(() => verify(path.join(otherKeys, 'o.pub'), pkg, manifest.platforms['linux-x86_64'].signature));
});

test('the feed switches answer the failure forms the updater must handle', async () => {
  const cases = [
    ['no-update', 204, null],
    ['error', 500, null],
    ['not-json', 200, (text) => assert.throws(() => JSON.parse(text))],
    ['missing-url', 200, (text) => assert.ok(Object.values(JSON.parse(text).platforms).every((p) => !('url' in p) && p.signature))],
    ['missing-signature', 200, (text) => assert.ok(Object.values(JSON.parse(text).platforms).every((p) => !('signature' in p) && p.url))],
    ['normal', 200, (text) => assert.equal(JSON.parse(text).version, '0.2.0')],
  ];
  for (const [mode, status, check] of cases) {
    const set = await t.api('POST', '/__dev/feed-mode', { body: { mode } });
    assert.equal(set.status, 200);
    const r = await t.api('GET', '/updates/latest.json');
    assert.equal(r.status, status, mode);
    check?.(r.text);
  }
  assert.equal((await t.api('POST', '/__dev/feed-mode', { body: { mode: 'later' } })).status, 400);
});

test('without a published release the manifest answers 204; files outside the feed are not served', async () => {
  const empty = await startTestServer();
  try {
    assert.equal((await empty.api('GET', '/updates/latest.json')).status, 204);
  } finally {
    await empty.close();
  }
  for (const name of ['..%2Flatest.json', '..%2F..%2Fdevbackend.sqlite', '.hidden', 'missing.bin']) {
    assert.equal((await t.api('GET', `/updates/files/${name}`)).status, 404, name);
  }
});

test('the script refuses bad arguments', () => {
  const pkg = path.join(work, 'p.bin');
  fs.writeFileSync(pkg, 'x');
  const bad = [
    ['--package', pkg, '--version', 'v1', '--out', work],
    ['--package', pkg, '--version', '1.0.0', '--platform', 'darwin-aarch64', '--out', work],
    ['--package', path.join(work, 'absent.bin'), '--version', '1.0.0', '--out', work],
    ['--version', '1.0.0', '--out', work],
  ];
  for (const args of bad) assert.throws(() => execFileSync(process.execPath, [SCRIPT, ...args], { stdio: 'pipe' }), args.join(' '));
});
