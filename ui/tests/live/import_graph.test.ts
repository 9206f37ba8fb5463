import { readdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { describe, expect, it } from 'vitest';

const LIVE = resolve(__dirname, '../../live');

/** Each live module's imports of other live modules (type imports included). */
function liveImports(): Map<string, string[]> {
  const graph = new Map<string, string[]>();
  for (const file of readdirSync(LIVE).filter((name) => name.endsWith('.ts'))) {
    const text = readFileSync(join(LIVE, file), 'utf8');
    const targets = [...text.matchAll(/(?:import|export)[^;]*?from '\.\/([\w]+)'/g)].map((m) => `${m[1]}.ts`);
    graph.set(file, targets);
  }
  return graph;
}

describe('ui/live imports', () => {
  it('form no circle', () => {
    const graph = liveImports();
    const circles: string[] = [];
    const state = new Map<string, 'open' | 'done'>();
    const visit = (file: string, path: string[]) => {
      if (state.get(file) === 'done') return;
      if (state.get(file) === 'open') {
        circles.push([...path.slice(path.indexOf(file)), file].join(' -> '));
        return;
      }
      state.set(file, 'open');
      for (const next of graph.get(file) ?? []) visit(next, [...path, file]);
      state.set(file, 'done');
    };
    for (const file of graph.keys()) visit(file, []);
    expect(graph.get('live_canvas.ts')).toContain('frame_writer.ts');
    expect(circles).toEqual([]);
  });
});
