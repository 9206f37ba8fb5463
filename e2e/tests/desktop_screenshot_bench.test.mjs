// The desktop screenshot benchmark's table: what the report reads from the native program.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { desktopScreenshotRows, parseDesktopScreenshotTable } from '../bench/desktop_screenshot.mjs';

describe('desktop screenshot benchmark', () => {
  it('reads both layouts and reports two monitors against one', () => {
    const output = [
      'desktop screenshot, medians of 45 captures per layout (wall clock)',
      'layout   desktop    capture_ms  encode_ms    png_kib',
      'monitors-one 1920x1080        4.00      80.00      700.5',
      'monitors-two 3200x1080        6.00     130.00     1200.0',
      'two/one  capture 1.50x  encode 1.63x',
    ].join('\n');
    const rows = parseDesktopScreenshotTable(output);
    assert.deepEqual(rows, [
      { layout: 'one', desktop: '1920x1080', captureMs: 4, encodeMs: 80, pngKiB: 700.5 },
      { layout: 'two', desktop: '3200x1080', captureMs: 6, encodeMs: 130, pngKiB: 1200 },
    ]);
    const table = desktopScreenshotRows(rows, { num: String, fixed: (v, d) => v.toFixed(d), ratio: (a, b) => a / b });
    assert.deepEqual(table[0], ['screenshot, two monitors vs one: capture ms (3200x1080 vs 1920x1080)', '6', '4', '1.50', '']);
    assert.equal(table.length, 3);
    assert.deepEqual(desktopScreenshotRows(null, {}), []);
  });
});
