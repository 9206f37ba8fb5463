import { resolve } from 'node:path';
import { defineConfig } from 'vitest/config';

const here = import.meta.dirname;

export default defineConfig({
  root: resolve(here, 'assets'),
  // Build-time settings (API, dashboard and IP-lookup origins, STUN server) arrive as MARIVANE_* variables.
  envPrefix: 'MARIVANE_',
  envDir: here,
  base: '/',
  build: {
    // The page runs in Chromium 102 (Qt WebEngine 6.4) and WebView2.
    target: 'chrome102',
    outDir: resolve(here, 'dist'),
    emptyOutDir: true,
    assetsInlineLimit: 0,
  },
  test: {
    root: here,
    include: ['tests/**/*.test.ts', 'tests/**/*.test.tsx'],
    environment: 'node',
    setupFiles: ['tests/support/setup.ts'],
    testTimeout: 20000,
  },
});
