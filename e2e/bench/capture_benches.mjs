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

/**
 * { fullMs, fullCpuMs, normalMs, normalCpuMs, drainHundredMs } from bench_outbox_store's JSON output
 * (median aggregates): a record's add + delivered commits with synchronous=FULL (the store's) and
 * NORMAL (the reference), and the list + remove of 100 records.
 */
export function parseOutboxStore(report) {
  const out = {};
  for (const b of report.benchmarks ?? []) {
    if (b.aggregate_name !== 'median') continue;
    const name = b.run_name.split('/')[0];
    if (name === 'BM_AddThenDelivered_Full') Object.assign(out, { fullMs: b.real_time, fullCpuMs: b.cpu_time });
    if (name === 'BM_AddThenDelivered_Normal') Object.assign(out, { normalMs: b.real_time, normalCpuMs: b.cpu_time });
    if (name === 'BM_DrainHundred_Full') out.drainHundredMs = b.real_time;
  }
  return out;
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
export function runCaptureBenches({ captureFramesBin, jsonBytesBin, outboxStoreBin, gdiExe, wine, log }) {
  const result = { captureFrames: null, jsonBytes: null, outboxStore: null, gdi: null, desktopScreenshot: null };
  if (outboxStoreBin && fs.existsSync(outboxStoreBin)) {
    log('outbox store benchmark');
    const { stdout } = run(outboxStoreBin, ['--benchmark_repetitions=3', '--benchmark_report_aggregates_only=true', '--benchmark_format=json'], 'bench_outbox_store');
    result.outboxStore = parseOutboxStore(JSON.parse(stdout));
  }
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
