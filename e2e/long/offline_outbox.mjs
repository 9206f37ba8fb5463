// Nothing recorded is lost while the backend is away: the full case, a 150-second outage with
// the agent killed (whole tree, SIGKILL) and started again in the middle and Clock Out pressed
// near its end; see lib/offline_scenario.mjs. About four minutes: run by `npm run test:long`.
import { spawnSync } from 'node:child_process';
import { it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { missingLoopbackNamespace, testInLoopbackNamespace } from '../lib/loopback_namespace.mjs';
import { OFFLINE_RESULT_PREFIX, runOfflineScenario } from '../lib/offline_scenario.mjs';

const OUTAGE_MS = 150_000;
const missing = missingLoopbackNamespace() ?? (spawnSync('xdotool', ['version']).status !== 0 ? 'xdotool is not installed' : null);
if (missing) console.warn(`Skipping the long offline outbox end-to-end test: ${missing}`);

testInLoopbackNamespace({
  file: fileURLToPath(import.meta.url),
  resultPrefix: OFFLINE_RESULT_PREFIX,
  suite: 'backend away for 150 s, agent killed and restarted meanwhile (loopback-only network namespace)',
  test: 'every period, the clock-out at the press, nothing twice, back clocked in by itself',
  timeout: 720_000,
  missing,
  scenario: () => {
    it('keeps and delivers everything across a long outage, a kill and a restart', { timeout: 700_000 }, async () => {
      const result = await runOfflineScenario({ outageMs: OUTAGE_MS, onlineMs: 20_000, log: (line) => console.error(`offline: ${line}`) });
      console.log(`${OFFLINE_RESULT_PREFIX}${JSON.stringify(result)}`);
    });
  },
});
