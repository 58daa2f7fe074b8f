/// <reference types="vitest/config" />
import { defineConfig } from 'vite';
import preact from '@preact/preset-vite';
import { monacoIntegrityPlugin } from './scripts/monaco-integrity.mjs';
import { deflatedTextPlugin } from './scripts/deflated-text.mjs';

// The shell packs dist/ at the repository root into the executable; every file there is served.
export default defineConfig({
  plugins: [preact(), monacoIntegrityPlugin(), deflatedTextPlugin()],
  build: {
    outDir: '../dist',
    emptyOutDir: true,
    // Small files stay separate files: the packed table expects exactly these names.
    assetsInlineLimit: 0,
    // The worker and the module script must stay plain files, not source-map companions.
    sourcemap: false,
    // The packed table holds no chunks: anything imported on demand stays in the module script.
    rolldownOptions: { output: { codeSplitting: false } },
    // With no chunks there is nothing to preload, so no preload helper either.
    modulePreload: false,
  },
  server: { port: 1421, strictPort: true },
  test: {
    environment: 'happy-dom',
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
    watch: false,
  },
});
