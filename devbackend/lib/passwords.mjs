// Password and token hashing. Passwords use scrypt with a per-password salt;
// session tokens are random and only their SHA-256 digest is stored.
import crypto from 'node:crypto';
import { promisify } from 'node:util';

const scrypt = promisify(crypto.scrypt);
const PARAMS = { N: 16384, r: 8, p: 1 };
const KEY_LENGTH = 32;

export async function hashPassword(password) {
  const salt = crypto.randomBytes(16);
  const key = await scrypt(password, salt, KEY_LENGTH, PARAMS);
  return ['scrypt', PARAMS.N, PARAMS.r, PARAMS.p, salt.toString('base64'), key.toString('base64')].join('$');
}

// A fixed hash to compare against when the account does not exist, so that an
// unknown e-mail address costs as much time as a wrong password.
let dummyHash;
async function dummy() {
  dummyHash ??= await hashPassword(crypto.randomBytes(12).toString('hex'));
  return dummyHash;
}

export async function verifyPassword(password, stored) {
  const encoded = stored ?? (await dummy());
  const [scheme, N, r, p, saltText, keyText] = encoded.split('$');
  if (scheme !== 'scrypt') return false;
  const expected = Buffer.from(keyText, 'base64');
  const key = await scrypt(password, Buffer.from(saltText, 'base64'), expected.length, {
    N: Number(N), r: Number(r), p: Number(p),
  });
  return crypto.timingSafeEqual(key, expected) && stored != null;
}

export function newToken() {
  return crypto.randomBytes(32).toString('base64url');
}

export function tokenDigest(token) {
  return crypto.createHash('sha256').update(token, 'utf8').digest('hex');
}
