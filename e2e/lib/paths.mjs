// Where the harness finds the agent builds and the development backend.
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const REPO_ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');

function existing(file, hint) {
  if (!fs.existsSync(file)) throw new Error(`${file} does not exist: ${hint}`);
  return file;
}

/** The test build (debugging port allowed): $MARIVANE_AGENT_BIN or build/linux/bin/marivane-agent-test. */
export function agentTestBinary() {
  return existing(
    process.env.MARIVANE_AGENT_BIN || path.join(REPO_ROOT, 'build/linux/bin/marivane-agent-test'),
    'build it with -DMARIVANE_TEST_BUILD=ON (scripts/test does) or set MARIVANE_AGENT_BIN',
  );
}

/** The release build: $MARIVANE_AGENT_RELEASE_BIN, else marivane-agent beside the test build. */
export function agentReleaseBinary() {
  const beside = () => path.join(path.dirname(agentTestBinary()), 'marivane-agent');
  return existing(process.env.MARIVANE_AGENT_RELEASE_BIN || beside(), 'build the marivane-agent target or set MARIVANE_AGENT_RELEASE_BIN');
}

/** A TCP port that was free on loopback a moment ago. */
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}
