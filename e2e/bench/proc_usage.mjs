// CPU time and memory of a process tree, read from /proc.
import fs from 'node:fs';
import { processTree } from '../lib/index.mjs';

// Kernel clock ticks per second for utime/stime (USER_HZ, 100 on Linux builds for x86 and arm).
export const CLOCK_TICKS_PER_SECOND = 100;

/** utime + stime in ticks from the text of /proc/PID/stat. */
export function parseStatTicks(text) {
  // The fields after the command name, which sits in parentheses and may hold spaces or ')'.
  const close = text.lastIndexOf(')');
  if (close < 0) throw new Error('not a /proc stat line');
  const fields = text.slice(close + 2).trim().split(/\s+/);
  // fields[0] is field 3 (state): utime and stime are fields 14 and 15.
  const utime = Number(fields[11]);
  const stime = Number(fields[12]);
  if (!Number.isFinite(utime) || !Number.isFinite(stime)) throw new Error('stat line without CPU times');
  return utime + stime;
}

/** { pssKiB, rssKiB } from the text of /proc/PID/smaps_rollup. */
export function parseSmapsRollup(text) {
  const field = (name) => {
    const match = new RegExp(`^${name}:\\s+(\\d+) kB$`, 'm').exec(text);
    if (!match) throw new Error(`smaps_rollup without ${name}`);
    return Number(match[1]);
  };
  return { pssKiB: field('Pss'), rssKiB: field('Rss') };
}

function readOr(file, fallback, parse) {
  try {
    return parse(fs.readFileSync(file, 'utf8'));
  } catch {
    return fallback; // ended meanwhile, or not ours to read
  }
}

/**
 * Which part of the agent a process is: "host" for the tree's root, else the engine's process
 * type from its command line ("renderer", "gpu-process", "utility", "zygote"), else "other".
 */
export function processKind(cmdline, isRoot) {
  if (isRoot) return 'host';
  const match = /(?:^|[\0 ])--type=([^\0 ]+)/.exec(cmdline);
  return match ? match[1] : 'other';
}

function kindOf(pid, root) {
  return readOr(`/proc/${pid}/cmdline`, 'other', (text) => processKind(text, pid === root));
}

/** Map pid → CPU ticks for `pid` and its descendants. */
export function treeTicks(pid) {
  const ticks = new Map();
  for (const member of processTree(pid)) {
    const t = readOr(`/proc/${member}/stat`, null, parseStatTicks);
    if (t !== null) ticks.set(member, t);
  }
  return ticks;
}

/** CPU milliseconds the tree spent between two treeTicks() samples (processes born between count whole). */
export function ticksBetween(before, after) {
  let total = 0;
  for (const [pid, t] of after) total += Math.max(0, t - (before.get(pid) ?? 0));
  return (total * 1000) / CLOCK_TICKS_PER_SECOND;
}

/** Like ticksBetween, split by kindOf(pid): { kind: milliseconds }. */
function ticksBetweenByKind(before, after, kinds) {
  const byKind = {};
  for (const [pid, t] of after) {
    const kind = kinds.get(pid) ?? 'other';
    byKind[kind] = (byKind[kind] ?? 0) + (Math.max(0, t - (before.get(pid) ?? 0)) * 1000) / CLOCK_TICKS_PER_SECOND;
  }
  return byKind;
}

/** { pssMiB, rssMiB, processes, pssMiBByKind } summed over `pid` and its descendants. */
export function treeMemory(pid) {
  let pss = 0;
  let rss = 0;
  let processes = 0;
  const pssMiBByKind = {};
  for (const member of processTree(pid)) {
    const m = readOr(`/proc/${member}/smaps_rollup`, null, parseSmapsRollup);
    if (!m) continue;
    pss += m.pssKiB;
    rss += m.rssKiB;
    processes++;
    const kind = kindOf(member, pid);
    pssMiBByKind[kind] = (pssMiBByKind[kind] ?? 0) + m.pssKiB / 1024;
  }
  return { pssMiB: pss / 1024, rssMiB: rss / 1024, processes, pssMiBByKind };
}

/**
 * Starts a CPU window on the tree of `pid`; stop() gives { cpuMs, seconds, cpuPercent,
 * cpuPercentByKind } (the last split by processKind).
 */
export function cpuWindow(pid) {
  const start = treeTicks(pid);
  const t0 = performance.now();
  return {
    stop() {
      const end = treeTicks(pid);
      const seconds = (performance.now() - t0) / 1000;
      const cpuMs = ticksBetween(start, end);
      const kinds = new Map([...end.keys()].map((member) => [member, kindOf(member, pid)]));
      const cpuPercentByKind = {};
      for (const [kind, ms] of Object.entries(ticksBetweenByKind(start, end, kinds))) cpuPercentByKind[kind] = ms / 10 / seconds;
      return { cpuMs, seconds, cpuPercent: cpuMs / 10 / seconds, cpuPercentByKind };
    },
  };
}
