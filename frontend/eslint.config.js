import js from '@eslint/js';
import prettier from 'eslint-config-prettier/flat';
import reactHooks from 'eslint-plugin-react-hooks';
import { defineConfig, globalIgnores } from 'eslint/config';
import globals from 'globals';

// Faults, not taste:
// - ESLint's recommended rules: undefined and unused names, unreachable code, duplicate keys
//   and cases, assignments where a comparison was meant.
// - The hooks plugin's recommended rules: hooks called conditionally or outside a component,
//   effects that miss a value they read (an error here, not the plugin's warning: the effect
//   would keep running with a stale value), and its render checks (refs read while rendering,
//   state set during render or straight from an effect body, impure render).
// - eslint-config-prettier last: layout is Prettier's, and it turns off any rule that would
//   argue with it.
// ESLint counts a JSX tag as a use of its name, so no React plugin is needed to keep
// no-unused-vars honest about components.
export default defineConfig([
  globalIgnores(['dist/', 'screenshots/']),
  js.configs.recommended,
  {
    files: ['**/*.{js,jsx,mjs}'],
    languageOptions: {
      ecmaVersion: 'latest',
      sourceType: 'module',
      parserOptions: { ecmaFeatures: { jsx: true } },
    },
  },
  {
    // The page, and its component tests under jsdom (which also read files through Node).
    files: ['src/**', 'test/**'],
    extends: [reactHooks.configs.flat['recommended-latest']],
    languageOptions: { globals: globals.browser },
    rules: { 'react-hooks/exhaustive-deps': 'error' },
  },
  {
    files: ['test/**'],
    languageOptions: { globals: globals.node },
  },
  {
    // Node scripts. The browser tests also hand functions to the page, which run there, and
    // the stand-in runtime is serialised into the page.
    files: ['art/**', 'e2e/**', '*.js'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
  prettier,
]);
