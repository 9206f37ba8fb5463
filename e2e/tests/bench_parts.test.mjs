// The benchmark's pure parts: the time barcode, the summaries, and what it reads from /proc and
// from the native benchmarks' output.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import vm from 'node:vm';
import { BARCODE, barcodeAge, barcodePlace, decodeBarcode, encodeBarcode, pageSource } from '../bench/barcode.mjs';
import { parseCaptureFramesTable, parseGdiTable, parseJsonBytes, parseOutboxStore } from '../bench/capture_benches.mjs';
import { parseSmapsRollup, parseStatTicks, processKind, ticksBetween, treeMemory, treeTicks } from '../bench/proc_usage.mjs';
import { summarizeRounds } from '../bench/report.mjs';
import { percentile, spread } from '../bench/stats.mjs';

const lumasOf = (cells, white = 235, black = 16) => cells.map((c) => (c ? white : black));

describe('time barcode', () => {
  it('reads back every value, also through the blur and noise of a video frame', () => {
    const noisy = (cells) => cells.map((c, i) => (c ? 200 : 60) + ((i * 37) % 41) - 20);
    for (const value of [0, 1, 0x800000, BARCODE.modulus - 1, 1797383626824 % BARCODE.modulus]) {
      assert.equal(decodeBarcode(lumasOf(encodeBarcode(value))), value);
      assert.equal(decodeBarcode(noisy(encodeBarcode(value))), value);
    }
  });

  it('rejects damaged reads', () => {
    const value = 0x5a3c96;
    const cells = lumasOf(encodeBarcode(value));
    const cases = {
      'a bit inverted (both of its cells)': () => {
        const c = [...cells];
        [c[10], c[11]] = [c[11], c[10]];
        return c;
      },
      'a bit washed out (its cells both grey)': () => cells.map((l, i) => (i === 6 ? 140 : i === 7 ? 110 : l)),
      'a flat grey strip': () => cells.map(() => 128),
      'a frame torn between two values': () => [...lumasOf(encodeBarcode(0x000000)).slice(0, 32), ...cells.slice(32)],
      'a strip cut short': () => cells.slice(2),
      'a sample missing (NaN)': () => cells.map((l, i) => (i === 3 ? NaN : l)),
    };
    for (const [name, damaged] of Object.entries(cases)) assert.equal(decodeBarcode(damaged()), null, name);
  });

  it('refuses to encode values outside its range', () => {
    for (const bad of [-1, BARCODE.modulus, 1.5, NaN]) assert.throws(() => encodeBarcode(bad), RangeError);
  });

  it('measures the age across the wrap-around', () => {
    assert.equal(barcodeAge(1000, BARCODE.modulus * 7 + 1250), 250);
    assert.equal(barcodeAge(BARCODE.modulus - 100, BARCODE.modulus * 3 + 50), 150);
  });

  it('works as page source on its own (the painter and the probe get it as text)', () => {
    const page = vm.createContext({});
    vm.runInContext(pageSource(), page);
    const value = 0x123456;
    assert.equal(vm.runInContext(`decodeBarcode(encodeBarcode(${value}).map((c) => c * 255))`, page), value);
  });

  it("places the strip where the agent's window leaves it visible", () => {
    const width = BARCODE.cells * BARCODE.cellWidth;
    const visible = (p, w) => p.x + width <= w.x || w.x + w.width <= p.x || p.y + BARCODE.height <= w.y || w.y + w.height <= p.y;
    for (const agent of [
      { x: 1540, y: 340, width: 360, height: 720 }, // bottom right
      { x: 0, y: 0, width: 360, height: 720 }, // top left
      { x: 780, y: 0, width: 360, height: 720 }, // top middle: above is taken, beside is too narrow
    ]) {
      const place = barcodePlace([1920, 1080], agent);
      assert.ok(visible(place, agent), JSON.stringify({ agent, place }));
      assert.ok(place.x >= 0 && place.y >= 0 && place.x + width <= 1920 && place.y + BARCODE.height <= 1080);
    }
    assert.throws(() => barcodePlace([1920, 1080], { x: 0, y: 0, width: 1920, height: 1080 }), /no room/);
  });
});

describe('summaries', () => {
  it('interpolates percentiles and leaves missing values out', () => {
    assert.equal(percentile([40, 10, 30, 20], 50), 25);
    assert.equal(percentile([10, 20, 30, 40, 50], 95), 48);
    assert.equal(percentile([], 50), null);
    assert.deepEqual(spread([3, null, 1, NaN, 2]), { median: 2, min: 1, max: 3, n: 3 });
    assert.deepEqual(spread([null]), { median: null, min: null, max: null, n: 0 });
  });

  it('compares the medians of each side, rounds alternating', () => {
    const rounds = [
      { side: 'agent', viewerFps: 4, cpuPercent: 90 },
      { side: 'engine', viewerFps: 8, cpuPercent: 10 },
      { side: 'engine', viewerFps: 7, cpuPercent: 30 },
      { side: 'agent', viewerFps: 5, cpuPercent: 80 },
      { side: 'agent', viewerFps: 3, cpuPercent: 100 },
    ];
    const s = summarizeRounds(rounds);
    assert.deepEqual(s.viewerFps.agent, { median: 4, min: 3, max: 5, n: 3 });
    assert.equal(s.viewerFps.ratio, 4 / 7.5);
    assert.equal(s.cpuPercent.ratio, 90 / 20);
    assert.equal(s.latencyP50.ratio, null, 'no figures, no ratio');
  });
});

describe('/proc readings', () => {
  it('takes CPU ticks from a stat line whose command name holds spaces and parentheses', () => {
    const line = '4242 (Web Content (x)) S 1 4242 4242 0 -1 4194560 500 0 0 0 1234 567 0 0 20 0 12 0 100 0 0';
    assert.equal(parseStatTicks(line), 1234 + 567);
    assert.throws(() => parseStatTicks('garbage'), /stat/);
  });

  it('takes Pss and Rss from smaps_rollup, not the Pss_ breakdown lines', () => {
    const text = [
      '55d0c0000000-7ffd5e3fe000 ---p 00000000 00:00 0                          [rollup]',
      'Rss:              204800 kB',
      'Pss:              102400 kB',
      'Pss_Dirty:         51200 kB',
      'Pss_Anon:          40960 kB',
      'Shared_Clean:       1664 kB',
    ].join('\n');
    assert.deepEqual(parseSmapsRollup(text), { pssKiB: 102400, rssKiB: 204800 });
    assert.throws(() => parseSmapsRollup('Rss: 1 kB'), /Pss/);
  });

  it('reads a live process tree, and counts processes born in a window whole', () => {
    const memory = treeMemory(process.pid);
    assert.ok(memory.processes >= 1 && memory.pssMiB > 1 && memory.rssMiB >= memory.pssMiB);
    assert.ok(treeTicks(process.pid).has(process.pid));
    const before = new Map([[1, 100], [2, 50]]);
    const after = new Map([[1, 130], [3, 20]]); // 2 ended, 3 started
    assert.equal(ticksBetween(before, after), (30 + 20) * 10);
    assert.equal(memory.pssMiBByKind.host, memory.pssMiB);
  });

  it('names each process of the tree by its part', () => {
    const cases = [
      ['/opt/agent\0--remote-debugging-port=9\0', true, 'host'],
      ['/usr/lib/QtWebEngineProcess\0--type=renderer\0--lang=en\0', false, 'renderer'],
      ['/usr/lib/QtWebEngineProcess\0--type=gpu-process\0', false, 'gpu-process'],
      ['/usr/lib/QtWebEngineProcess\0--type=zygote\0', false, 'zygote'],
      ['/usr/lib/QtWebEngineProcess\0--enable-x=--type=fake\0', false, 'other'],
      ['', false, 'other'],
    ];
    for (const [cmdline, isRoot, kind] of cases) assert.equal(processKind(cmdline.replaceAll('\\0', '\0'), isRoot), kind, cmdline);
  });
});

describe('native benchmark output', () => {
  it('reads the capture frame table and the GDI table, skipping the library lines', () => {
    const captureOutput = [
      'live/photo/reference/host_median             413 ms          290 ms            5',
      'setting    frame    part      project ms reference ms   ratio  project KiB      ref KiB',
      'live       desktop  encode         29.82        57.65   1.93x        967.4       1085.9',
      'screenshot flat     host           25.38        89.14   3.51x         10.6         10.3',
      'ratio = reference time / project time; encode = conversion + PNG; host = encode + JSON byte array',
      '',
      'Against libpng writing the same RGB pixels (encode only):',
      'reference  setting    frame    part      project ms   rgb ref ms   ratio  project KiB  rgb ref KiB',
      'rgb-ref    live       desktop  encode         29.82        45.40   1.52x        967.4        978.6',
      'rgb-ref    screenshot flat     encode         14.00        46.92   3.35x          8.6          8.4',
    ].join('\n');
    assert.deepEqual(parseCaptureFramesTable(captureOutput), [
      {
        setting: 'live', frame: 'desktop', part: 'encode', projectMs: 29.82, referenceMs: 57.65, projectKiB: 967.4, referenceKiB: 1085.9,
        rgbReferenceMs: 45.4, rgbReferenceKiB: 978.6,
      },
      // An RGB reference row with no encode row to join is dropped; host rows never get one.
      { setting: 'screenshot', frame: 'flat', part: 'host', projectMs: 25.38, referenceMs: 89.14, projectKiB: 10.6, referenceKiB: 10.3 },
    ]);
    const gdiOutput = 'frame        GDI ms    live ms GDI/live  screenshot ms GDI/shot\ndesktop       12.50      30.00    0.42x          95.00    0.13x\n';
    assert.deepEqual(parseGdiTable(gdiOutput), [{ frame: 'desktop', gdiMs: 12.5, liveMs: 30, screenshotMs: 95 }]);
  });

  it('pairs the JSON writer medians by input size', () => {
    const report = {
      benchmarks: [
        { run_name: 'BM_NaivePerByte/61440', aggregate_name: 'mean', cpu_time: 999 },
        { run_name: 'BM_NaivePerByte/61440', aggregate_name: 'median', cpu_time: 880 },
        { run_name: 'BM_TableWriter/61440', aggregate_name: 'median', cpu_time: 44 },
        { run_name: 'BM_TableWriter/409600', aggregate_name: 'median', cpu_time: 300 },
      ],
    };
    assert.deepEqual(parseJsonBytes(report), [{ bytes: 61440, naiveUs: 880, tableUs: 44 }]);
  });

  it('reads the outbox store medians by benchmark', () => {
    const report = {
      benchmarks: [
        { run_name: 'BM_AddThenDelivered_Full/min_time:3.000/real_time', aggregate_name: 'mean', real_time: 99, cpu_time: 9 },
        { run_name: 'BM_AddThenDelivered_Full/min_time:3.000/real_time', aggregate_name: 'median', real_time: 15.4, cpu_time: 0.86 },
        { run_name: 'BM_AddThenDelivered_Normal/min_time:3.000/real_time', aggregate_name: 'median', real_time: 0.74, cpu_time: 0.12 },
        { run_name: 'BM_DrainHundred_Full/min_time:3.000/real_time', aggregate_name: 'median', real_time: 9.1, cpu_time: 2 },
      ],
    };
    assert.deepEqual(parseOutboxStore(report), { fullMs: 15.4, fullCpuMs: 0.86, normalMs: 0.74, normalCpuMs: 0.12, drainHundredMs: 9.1 });
  });
});
