// The benchmark's summary (medians with spread) and its one table, in Markdown so the README
// can carry it as printed.
import { desktopScreenshotRows } from './desktop_screenshot.mjs';
import { ratio, spread } from './stats.mjs';

export const LIVE_MEASURES = [
  ['viewerFps', 'viewer fps'],
  ['latencyP50', 'latency p50, ms'],
  ['latencyP95', 'latency p95, ms'],
  ['cpuPercent', 'sender CPU, % of a core'],
  ['cpuMsPerFrame', 'CPU ms per delivered frame'],
  ['pssMiB', 'sender PSS, MiB'],
  ['rssMiB', 'sender RSS, MiB'],
];

/** Per live measure: { agent: spread, engine: spread, ratio of the medians (agent ÷ engine) }. */
export function summarizeRounds(rounds) {
  const summary = {};
  for (const [key] of LIVE_MEASURES) {
    const agent = spread(rounds.filter((r) => r.side === 'agent').map((r) => r[key]));
    const engine = spread(rounds.filter((r) => r.side === 'engine').map((r) => r[key]));
    summary[key] = { agent, engine, ratio: ratio(agent.median, engine.median) };
  }
  return summary;
}

const fixed = (v, digits) => (v === null || v === undefined || !Number.isFinite(v) ? '–' : v.toFixed(digits));
const digitsFor = (v) => (Math.abs(v) >= 100 ? 0 : Math.abs(v) >= 10 ? 1 : 2);
const num = (v) => (Number.isFinite(v) ? fixed(v, digitsFor(v)) : '–');
const range = (s) => (s.n ? `${num(s.min)}–${num(s.max)}` : '–');

/** The table's rows: [measure, this agent, baseline, ratio, spread]. */
export function tableRows(report) {
  const rows = [];
  const { live, states, startupMs, capture } = report;
  for (const { scene, rounds, summary } of live?.scenes ?? []) {
    for (const [key, label] of LIVE_MEASURES) {
      const s = summary[key];
      rows.push([`live view, ${scene}: ${label}`, num(s.agent.median), num(s.engine.median), fixed(s.ratio, 2), `${range(s.agent)} / ${range(s.engine)}`]);
    }
    const read = (side) => rounds.filter((r) => r.side === side).reduce((a, r) => [a[0] + r.barcodesRead, a[1] + r.barcodesDamaged], [0, 0]);
    const [ar, ad] = read('agent');
    const [er, ed] = read('engine');
    rows.push([`live view, ${scene}: barcodes read (damaged)`, `${ar} (${ad})`, `${er} (${ed})`, '', '']);
  }
  for (const s of states ?? []) rows.push([`agent ${s.state}: CPU % of a core / PSS MiB`, `${num(s.cpuPercent)} / ${num(s.pssMiB)}`, '', '', '']);
  if (startupMs?.length) {
    const s = spread(startupMs);
    rows.push([`start-up to the sign-in screen, ms (${s.n} launches)`, num(s.median), '', '', range(s)]);
  }
  for (const c of capture?.captureFrames ?? []) {
    rows.push([`capture ${c.setting} ${c.frame}: ${c.part} ms (libpng reference)`, num(c.projectMs), num(c.referenceMs), fixed(ratio(c.projectMs, c.referenceMs), 2), '']);
    if (c.part === 'encode') rows.push([`capture ${c.setting} ${c.frame}: PNG KiB`, num(c.projectKiB), num(c.referenceKiB), fixed(ratio(c.projectKiB, c.referenceKiB), 2), '']);
    if (c.rgbReferenceMs != null) {
      rows.push([`capture ${c.setting} ${c.frame}: encode ms (libpng RGB reference)`, num(c.projectMs), num(c.rgbReferenceMs), fixed(ratio(c.projectMs, c.rgbReferenceMs), 2), '']);
      rows.push([`capture ${c.setting} ${c.frame}: PNG KiB (libpng RGB reference)`, num(c.projectKiB), num(c.rgbReferenceKiB), fixed(ratio(c.projectKiB, c.rgbReferenceKiB), 2), '']);
    }
  }
  rows.push(...desktopScreenshotRows(capture?.desktopScreenshot, { num, fixed, ratio }));
  for (const j of capture?.jsonBytes ?? []) {
    rows.push([`JSON byte array ${Math.round(j.bytes / 1024)} KiB: µs (per-byte reference)`, num(j.tableUs), num(j.naiveUs), fixed(ratio(j.tableUs, j.naiveUs), 2), '']);
  }
  const o = report.outbox;
  if (o) {
    rows.push([`outbox: commit through the bridge, ms per record (${o.records} records)`, num(o.addMsPerRecord), '', '', '']);
    rows.push(['outbox: agent CPU ms per committed record', num(o.addCpuMsPerRecord), '', '', '']);
    rows.push([`outbox: capture and commit a screenshot, ms (${o.screenshots})`, num(o.screenshotAddMs), '', '', '']);
    rows.push([
      `outbox drain: records a second (${o.records + o.screenshots} in ${num(o.drainSeconds)} s; ${o.pacedRecordsDuringDrain} paced) vs the backend's own rate`,
      num(o.recordsPerSecond),
      num(o.baselineRecordsPerSecond),
      fixed(ratio(o.recordsPerSecond, o.baselineRecordsPerSecond), 2),
      '',
    ]);
  }
  const st = capture?.outboxStore;
  if (st?.fullMs != null) {
    rows.push(['outbox store: add + delivered per record, ms wall (synchronous NORMAL reference)', num(st.fullMs), num(st.normalMs), fixed(ratio(st.fullMs, st.normalMs), 2), '']);
    rows.push(['outbox store: add + delivered per record, CPU ms (NORMAL reference)', num(st.fullCpuMs), num(st.normalCpuMs), fixed(ratio(st.fullCpuMs, st.normalCpuMs), 2), '']);
    if (st.drainHundredMs != null) rows.push(['outbox store: list + remove 100 records, ms', num(st.drainHundredMs), '', '', '']);
  }
  for (const g of capture?.gdi ?? []) {
    rows.push([`GDI capture ${g.frame} under wine: ms (vs live frame encode)`, num(g.gdiMs), num(g.liveMs), fixed(ratio(g.gdiMs, g.liveMs), 2), '']);
  }
  return rows;
}

/** The Markdown table with its heading line and notes. */
export function renderTable(report) {
  const header = ['measure', 'this agent', "baseline (engine's own share / reference)", 'ratio', 'spread (min–max) agent / baseline'];
  const rows = tableRows(report);
  const lines = [
    `Benchmark of ${report.date} · ${report.machine.cores} cores · load average ${report.machine.loadAverage.start} at the start, ${report.machine.loadAverage.end} at the end`,
    '',
    `| ${header.join(' | ')} |`,
    `| ${header.map(() => '---').join(' | ')} |`,
    ...rows.map((r) => `| ${r.join(' | ')} |`),
    '',
    'ratio = this agent ÷ baseline (for times, costs and sizes lower is better; for fps higher is better).',
  ];
  if (report.live) {
    const o = report.options;
    lines.push(`Live view: per scene (${o.scenes.join(', ')}) medians of ${o.rounds} alternating rounds of ${o.seconds} s, screen ${report.live.screen}, stream ${report.live.stream.width}×${report.live.stream.height} at ≤ ${report.live.stream.fps} fps; agent states over ${o.stateSeconds} s each.`);
  }
  return lines.join('\n');
}
