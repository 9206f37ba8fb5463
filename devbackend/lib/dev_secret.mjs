// The secret that opens the /__dev/* switches. A new one is made at every
// start and printed to the console, so only whoever started the server (or can
// read its output) can read the request log, create accounts or expire tokens.
import crypto from 'node:crypto';

export const DEV_SECRET_HEADER = 'x-dev-secret';
export const DEV_SECRET_LINE = 'dev-secret: ';
export const DEV_SECRET_REFUSED = 'The X-Dev-Secret header must carry the secret this server printed at start';

export function makeDevSecret() {
  return crypto.randomBytes(32).toString('base64url');
}

const digest = (text) => crypto.createHash('sha256').update(text, 'utf8').digest();

export function hasDevSecret(req, secret) {
  const given = req.headers[DEV_SECRET_HEADER];
  // Comparing digests keeps the time taken independent of where the texts differ.
  return typeof given === 'string' && crypto.timingSafeEqual(digest(given), digest(secret));
}
