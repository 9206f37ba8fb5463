// Nothing recorded is lost while the backend is away (short outage; the full one is
// long/offline_outbox.mjs): see lib/offline_scenario.mjs. Runs inside a loopback-only network
// namespace (lib/loopback_namespace.mjs).
import { spawnSync } from 'node:child_process';
import { it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { missingLoopbackNamespace, testInLoopbackNamespace } from '../lib/loopback_namespace.mjs';
import { OFFLINE_RESULT_PREFIX, runOfflineScenario } from '../lib/offline_scenario.mjs';

const OUTAGE_MS = 50_000;
const missing = missingLoopbackNamespace() ?? (spawnSync('xdotool', ['version']).status !== 0 ? 'xdotool is not installed' : null);
if (missing) console.warn(`Skipping the offline outbox end-to-end test: ${missing}`);

testInLoopbackNamespace({
  file: fileURLToPath(import.meta.url),
  resultPrefix: OFFLINE_RESULT_PREFIX,
  suite: 'backend away for 50 s, agent killed and restarted meanwhile (loopback-only network namespace)',
  test: 'every period, the clock-out at the press, nothing twice, back clocked in by itself',
  timeout: 420_000,
  missing,
  scenario: () => {
    it('keeps and delivers everything across an outage, a kill and a restart', { timeout: 400_000 }, async () => {
      const result = await runOfflineScenario({ outageMs: OUTAGE_MS, log: (line) => console.error(`offline: ${line}`) });
      console.log(`${OFFLINE_RESULT_PREFIX}${JSON.stringify(result)}`);
    });
  },
});
