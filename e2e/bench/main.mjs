// The benchmark command (scripts/bench runs it in a virtual display session): the native capture
// benchmarks, then the live part in a loopback-only network namespace (WebRTC gathers candidates
// on every interface; there only loopback exists). Prints one table and writes the JSON report.
//
// node e2e/bench/main.mjs [--rounds N] [--seconds S] [--state-seconds S] [--launches N]
//                         [--scenes LIST] [--out FILE] [--skip-capture] [--skip-live] [--skip-outbox]
//                         [--outbox-records N] [--wine COMMAND] [--frame-paths] [--frames N]
// --scenes: a comma-separated choice of the live scenes (page_scripts.mjs), all four by default.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { REPO_ROOT } from '../lib/index.mjs';
import { runCaptureBenches } from './capture_benches.mjs';
import { framePathLines, runFramePaths } from './frame_paths.mjs';
import { runLiveScenario } from './live_scenario.mjs';
import { SCENES } from './page_scripts.mjs';
import { runOutboxDrain } from './outbox_drain.mjs';
import { renderTable, summarizeRounds } from './report.mjs';

const SELF = fileURLToPath(import.meta.url);
const INSIDE_ENV = 'MARIVANE_BENCH_LIVE_OUT';
const log = (line) => process.stderr.write(`bench: ${line}\n`);

const USAGE = `usage: scripts/bench [--rounds N] [--seconds S] [--state-seconds S] [--launches N] [--scenes ${SCENES.join(',')}] [--out FILE] [--skip-capture] [--skip-live] [--skip-outbox] [--outbox-records N] [--wine] [--frame-paths] [--frames N]`;

const FLAGS = {
  rounds: { type: 'string', default: '5' },
  seconds: { type: 'string', default: '20' },
  'state-seconds': { type: 'string', default: '20' },
  launches: { type: 'string', default: '3' },
  scenes: { type: 'string', default: SCENES.join(',') },
  out: { type: 'string', default: path.join(REPO_ROOT, 'build/bench/latest.json') },
  'skip-capture': { type: 'boolean', default: false },
  'skip-live': { type: 'boolean', default: false },
  'skip-outbox': { type: 'boolean', default: false },
  'outbox-records': { type: 'string', default: '3000' },
  wine: { type: 'string' },
  'frame-paths': { type: 'boolean', default: false },
  frames: { type: 'string', default: '40' },
};

function parseFlags() {
  try {
    return parseArgs({ options: FLAGS }).values;
  } catch (e) {
    console.error(`bench: ${e.message}\n${USAGE}`);
    process.exit(2);
  }
}

const flags = parseFlags();

function positive(name, min) {
  const value = Number(flags[name]);
  if (!Number.isInteger(value) || value < min) {
    console.error(`bench: --${name} needs a whole number ≥ ${min} (got ${flags[name]})\n${USAGE}`);
    process.exit(2);
  }
  return value;
}
const options = {
  rounds: positive('rounds', 1),
  seconds: positive('seconds', 5),
  stateSeconds: positive('state-seconds', 5),
  launches: positive('launches', 1),
  scenes: flags.scenes.split(',').map((scene) => scene.trim()),
  outboxRecords: positive('outbox-records', 10),
  frames: positive('frames', 1),
};
for (const scene of options.scenes) {
  if (!SCENES.includes(scene)) {
    console.error(`bench: unknown scene "${scene}"\n${USAGE}`);
    process.exit(2);
  }
}

/** Runs this file again inside `unshare -n` with loopback up; resolves with the live results. */
async function liveInNamespace() {
  const outFile = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'marivane-bench-')), 'live.json');
  const child = spawn('unshare', ['-n', 'sh', '-c', 'ip link set lo up && exec "$0" "$@"', process.execPath, SELF, ...process.argv.slice(2)], {
    env: { ...process.env, [INSIDE_ENV]: outFile },
    stdio: ['ignore', 'inherit', 'inherit'],
  });
  const code = await new Promise((resolve) => child.once('exit', (c, signal) => resolve(c ?? signal)));
  try {
    if (code !== 0) throw new Error(`the live part failed (${code}); needs unshare -n and ip (iproute2) and a DISPLAY`);
    return JSON.parse(fs.readFileSync(outFile, 'utf8'));
  } finally {
    fs.rmSync(path.dirname(outFile), { recursive: true, force: true });
  }
}

async function main() {
  if (process.env[INSIDE_ENV]) {
    fs.writeFileSync(process.env[INSIDE_ENV], JSON.stringify(await runLiveScenario(options)));
    return;
  }
  if ((!flags['skip-live'] || !flags['skip-outbox'] || flags['frame-paths']) && !process.env.DISPLAY) throw new Error('no DISPLAY: run scripts/bench, which starts a virtual display');
  const started = performance.now();
  const loadStart = +os.loadavg()[0].toFixed(2);
  const build = path.join(REPO_ROOT, 'build');
  const capture = flags['skip-capture']
    ? null
    : runCaptureBenches({
        captureFramesBin: path.join(build, 'linux/bench/bench_capture_frames'),
        jsonBytesBin: path.join(build, 'linux/bench/bench_json_bytes'),
        outboxStoreBin: path.join(build, 'linux/bench/bench_outbox_store'),
        gdiExe: path.join(build, 'windows/bench/bench_gdi_capture.exe'),
        wine: flags.wine ?? null,
        log,
      });
  let live = null;
  let states = null;
  let startupMs = null;
  if (!flags['skip-live']) {
    const inner = await liveInNamespace();
    ({ states, startupMs } = inner);
    live = {
      screen: inner.screen,
      stream: inner.stream,
      engineSource: inner.engineSource,
      barcode: inner.barcode,
      scenes: inner.scenes.map(({ scene, rounds }) => ({ scene, rounds, summary: summarizeRounds(rounds) })),
    };
  }
  const outbox = flags['skip-outbox'] ? null : await runOutboxDrain({ records: options.outboxRecords, log });
  const framePaths = flags['frame-paths'] ? await runFramePaths({ frames: options.frames, log }) : null;
  const report = {
    date: new Date().toISOString().slice(0, 16).replace('T', ' ') + ' UTC',
    machine: { cores: os.cpus().length, cpu: os.cpus()[0]?.model, kernel: os.release(), loadAverage: { start: loadStart, end: +os.loadavg()[0].toFixed(2) } },
    options,
    runSeconds: Math.round((performance.now() - started) / 1000),
    capture,
    live,
    states,
    startupMs,
    outbox,
    framePaths,
  };
  fs.mkdirSync(path.dirname(flags.out), { recursive: true });
  fs.writeFileSync(flags.out, `${JSON.stringify(report, null, 2)}\n`);
  console.log(renderTable(report));
  if (framePaths) console.log(framePathLines(framePaths).join('\n'));
  log(`report written to ${flags.out} (run took ${report.runSeconds} s)`);
}

main().catch((e) => {
  console.error(`bench: ${e.stack ?? e}`);
  process.exit(1);
});
