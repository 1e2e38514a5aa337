import { defineConfig } from 'vite';

// JSX goes through esbuild's automatic runtime: the page needs no fast refresh or
// Babel transforms, so no React plugin is pulled in.
export default defineConfig({
  base: '/',
  esbuild: { jsx: 'automatic', jsxImportSource: 'react' },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // One script, one stylesheet, one picture: nothing is split, so the preload
    // polyfill would be dead weight.
    modulePreload: { polyfill: false },
    cssCodeSplit: false,
    assetsInlineLimit: 0,
    target: 'es2020',
  },
  test: {
    environment: 'jsdom',
    include: ['test/**/*.test.{js,jsx}'],
    setupFiles: ['test/setup.js'],
    restoreMocks: true,
    // CI shares two cores with the C++ builds; no test here measures speed.
    testTimeout: 30000,
  },
});
