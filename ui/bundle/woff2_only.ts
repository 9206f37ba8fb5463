// The typeface's style sheets name a WOFF2 file and a WOFF fallback for every face. Both
// engines the page runs in read WOFF2, so the fallbacks are dropped before the bundle is
// built and never embedded.

import type { Plugin } from 'vite';

const WOFF_FALLBACK = /,\s*url\([^)]*\.woff\)\s*format\(['"]woff['"]\)/g;

export function dropWoffFallbacks(css: string): string {
  return css.replace(WOFF_FALLBACK, '');
}

export function woff2OnlyPlugin(): Plugin {
  return {
    name: 'marivane-woff2-only',
    enforce: 'pre',
    transform(code, id) {
      if (!/[\\/]@fontsource[\\/].*\.css$/.test(id)) return undefined;
      return { code: dropWoffFallbacks(code), map: null };
    },
  };
}
