import { isAbsolute, resolve } from 'node:path';
import { loadEnv } from 'vite';
import { defineConfig, type Plugin } from 'vitest/config';
import { contentSecurityPolicyPlugin } from './bundle/content_security_policy.ts';
import { woff2OnlyPlugin } from './bundle/woff2_only.ts';

const here = import.meta.dirname;

// The page's root is assets/, but an output folder given on the command line
// (`npm run build -- --outDir DIR`) is meant relative to where the build runs.
const outDirFromCwd: Plugin = {
  name: 'marivane-out-dir-from-cwd',
  config(config) {
    const outDir = config.build?.outDir;
    if (outDir && !isAbsolute(outDir)) return { build: { outDir: resolve(process.cwd(), outDir) } };
    return undefined;
  },
};

export default defineConfig(({ mode }) => ({
  root: resolve(here, 'assets'),
  // Build-time settings (API, dashboard and IP-lookup origins, STUN server) arrive as MARIVANE_* variables.
  envPrefix: 'MARIVANE_',
  envDir: here,
  base: '/',
  plugins: [outDirFromCwd, woff2OnlyPlugin(), contentSecurityPolicyPlugin(loadEnv(mode, here, 'MARIVANE_'))],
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
}));
