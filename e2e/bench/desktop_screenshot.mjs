// The whole-desktop screenshot with one and with two monitors: runs bench_desktop_screenshot
// (bench/desktop_screenshot_bench.cpp, which starts its own split Xvfb) and turns its table into
// report rows. Kept apart from the other capture benchmarks so the two can change independently.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';

const NUMBER = '(\\d+(?:\\.\\d+)?)';

/** Rows of the program's table: { layout: 'one'|'two', desktop: 'WxH', captureMs, encodeMs, pngKiB }. */
export function parseDesktopScreenshotTable(text) {
  const row = new RegExp(`^monitors-(one|two)\\s+(\\d+x\\d+)\\s+${NUMBER}\\s+${NUMBER}\\s+${NUMBER}\\s*$`);
  return text.split('\n').flatMap((line) => {
    const m = row.exec(line);
    return m ? [{ layout: m[1], desktop: m[2], captureMs: +m[3], encodeMs: +m[4], pngKiB: +m[5] }] : [];
  });
}

/** Runs the program when it was built; null otherwise. */
export function runDesktopScreenshotBench({ bin, log }) {
  if (!fs.existsSync(bin)) return null;
  log('desktop screenshot benchmark (one and two monitors)');
  const out = spawnSync(bin, [], { encoding: 'utf8', maxBuffer: 16 << 20 });
  if (out.status !== 0) throw new Error(`bench_desktop_screenshot failed (${out.error?.message ?? `status ${out.status}`}):\n${out.stderr}`);
  return parseDesktopScreenshotTable(out.stdout);
}

/** Table rows [measure, value, baseline, ratio, spread]: two monitors against one in the same run. */
export function desktopScreenshotRows(rows, { num, fixed, ratio }) {
  const one = rows?.find((r) => r.layout === 'one');
  const two = rows?.find((r) => r.layout === 'two');
  if (!one || !two) return [];
  const label = `(${two.desktop} vs ${one.desktop})`;
  return [
    [`screenshot, two monitors vs one: capture ms ${label}`, num(two.captureMs), num(one.captureMs), fixed(ratio(two.captureMs, one.captureMs), 2), ''],
    [`screenshot, two monitors vs one: encode ms ${label}`, num(two.encodeMs), num(one.encodeMs), fixed(ratio(two.encodeMs, one.encodeMs), 2), ''],
    [`screenshot, two monitors vs one: PNG KiB ${label}`, num(two.pngKiB), num(one.pngKiB), fixed(ratio(two.pngKiB, one.pngKiB), 2), ''],
  ];
}
