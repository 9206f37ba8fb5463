// Runs the native capture benchmarks (bench/) and reads their results: each already compares the
// project's path with a reference path in the same run.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { runDesktopScreenshotBench } from './desktop_screenshot.mjs';

const NUMBER = '(\\d+(?:\\.\\d+)?)';

/**
 * Rows of bench_capture_frames' closing table: { setting, frame, part, projectMs, referenceMs, projectKiB, referenceKiB },
 * and on encode rows, from its second table, rgbReferenceMs and rgbReferenceKiB (libpng writing the same RGB pixels).
 */
export function parseCaptureFramesTable(text) {
  const row = new RegExp(`^(live|screenshot)\\s+(\\S+)\\s+(encode|host)\\s+${NUMBER}\\s+${NUMBER}\\s+${NUMBER}x\\s+${NUMBER}\\s+${NUMBER}\\s*$`);
  const rgbRow = new RegExp(`^rgb-ref\\s+(live|screenshot)\\s+(\\S+)\\s+encode\\s+${NUMBER}\\s+${NUMBER}\\s+${NUMBER}x\\s+${NUMBER}\\s+${NUMBER}\\s*$`);
  const lines = text.split('\n');
  const rows = lines.flatMap((line) => {
    const m = row.exec(line);
    if (!m) return [];
    const [, setting, frame, part, projectMs, referenceMs, , projectKiB, referenceKiB] = m;
    return [{ setting, frame, part, projectMs: +projectMs, referenceMs: +referenceMs, projectKiB: +projectKiB, referenceKiB: +referenceKiB }];
  });
  for (const line of lines) {
    const m = rgbRow.exec(line);
    if (!m) continue;
    const [, setting, frame, , rgbReferenceMs, , , rgbReferenceKiB] = m;
    const encode = rows.find((r) => r.setting === setting && r.frame === frame && r.part === 'encode');
    if (encode) Object.assign(encode, { rgbReferenceMs: +rgbReferenceMs, rgbReferenceKiB: +rgbReferenceKiB });
  }
  return rows;
}

/** Rows of bench_gdi_capture's closing table: { frame, gdiMs, liveMs, screenshotMs }. */
export function parseGdiTable(text) {
  const row = new RegExp(`^(\\S+)\\s+${NUMBER}\\s+${NUMBER}\\s+${NUMBER}x\\s+${NUMBER}\\s+${NUMBER}x\\s*$`);
  return text.split('\n').flatMap((line) => {
    const m = row.exec(line);
    return m ? [{ frame: m[1], gdiMs: +m[2], liveMs: +m[3], screenshotMs: +m[5] }] : [];
  });
}

/** { bytes, tableUs, naiveUs } per input size from bench_json_bytes' JSON output (median aggregates). */
export function parseJsonBytes(report) {
  const medians = new Map();
  for (const b of report.benchmarks ?? []) {
    if (b.aggregate_name !== 'median') continue;
    const [name, bytes] = b.run_name.split('/');
    if (!medians.has(bytes)) medians.set(bytes, { bytes: Number(bytes) });
    medians.get(bytes)[name === 'BM_TableWriter' ? 'tableUs' : 'naiveUs'] = b.cpu_time;
  }
  return [...medians.values()].filter((r) => r.tableUs && r.naiveUs);
}

function run(command, args, what) {
  const started = performance.now();
  const out = spawnSync(command, args, { encoding: 'utf8', maxBuffer: 64 << 20 });
  if (out.status !== 0) throw new Error(`${what} failed (${out.error?.message ?? `status ${out.status}`}):\n${out.stderr}`);
  return { stdout: out.stdout, seconds: (performance.now() - started) / 1000 };
}

/**
 * Runs the benchmarks found: { captureFrames, jsonBytes, gdi, desktopScreenshot } (null for one not built or not
 * asked for). `wine`: the wine command for the Windows GDI bench, or null to skip it.
 */
export function runCaptureBenches({ captureFramesBin, jsonBytesBin, gdiExe, wine, log }) {
  const result = { captureFrames: null, jsonBytes: null, gdi: null, desktopScreenshot: null };
  if (fs.existsSync(captureFramesBin)) {
    log('capture frame benchmark');
    result.captureFrames = parseCaptureFramesTable(run(captureFramesBin, [], 'bench_capture_frames').stdout);
  }
  if (fs.existsSync(jsonBytesBin)) {
    log('JSON byte array benchmark');
    const { stdout } = run(jsonBytesBin, ['--benchmark_repetitions=5', '--benchmark_report_aggregates_only=true', '--benchmark_format=json'], 'bench_json_bytes');
    result.jsonBytes = parseJsonBytes(JSON.parse(stdout));
  }
  result.desktopScreenshot = runDesktopScreenshotBench({ bin: path.join(path.dirname(captureFramesBin), 'bench_desktop_screenshot'), log });
  if (wine && fs.existsSync(gdiExe)) {
    log('GDI capture benchmark under wine');
    result.gdi = parseGdiTable(run(wine, [gdiExe], 'bench_gdi_capture').stdout);
  }
  return result;
}
