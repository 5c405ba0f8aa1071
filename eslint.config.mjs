// ESLint's rules for our own JavaScript: the page (web/), its tests
// (tests/web/) and the page's tools (tools/web/*.mjs). tools/web/check.sh runs
// it on those folders. The rules look for faults (undefined or unused names,
// loose comparisons, unreachable or discarded code); Prettier owns the layout.
import js from '@eslint/js';
import globals from 'globals';

// Names the browser defines on window that code tends to use by mistake for
// an undeclared local (`name`, `event`, `length` ...): with the browser's
// globals allowed, no-undef would not see the missing declaration.
const mistakableBrowserGlobals = [
  'blur',
  'close',
  'closed',
  'event',
  'find',
  'focus',
  'length',
  'name',
  'open',
  'opener',
  'origin',
  'parent',
  'print',
  'scroll',
  'status',
  'stop',
  'top',
].map((name) => ({ name, message: `Use window.${name} if the window's own is meant.` }));

export default [
  {
    // Written by tools/web/vendor.mjs from npm packages, kept as they come.
    ignores: ['web/lib/js/lit.min.js', 'web/lib/js/stackBlur.js'],
  },
  js.configs.recommended,
  {
    languageOptions: {
      ecmaVersion: 2024,
      sourceType: 'module',
    },
    linterOptions: {
      reportUnusedDisableDirectives: 'error',
    },
    rules: {
      // `x == null` stays the one test for both null and undefined.
      eqeqeq: ['error', 'always', { null: 'ignore' }],
      'array-callback-return': 'error',
      'no-constructor-return': 'error',
      'no-self-compare': 'error',
      'no-sequences': 'error',
      'no-throw-literal': 'error',
      'no-template-curly-in-string': 'error',
      'no-unmodified-loop-condition': 'error',
      'no-unreachable-loop': 'error',
      'no-unused-expressions': 'error',
      // A name read before its declaration in the same scope throws.
      'no-use-before-define': ['error', { functions: false, classes: false, variables: false }],
      // Parameters name the contract of hooks and handlers even when unused.
      'no-unused-vars': ['error', { args: 'none' }],
      // The rest of ESLint 10's recommended set, which ESLint 9 (the newest
      // that runs on Debian 12's Node 18) leaves out or sets looser.
      'no-unassigned-vars': 'error',
      'no-useless-assignment': 'error',
      'preserve-caught-error': 'error',
      'no-shadow-restricted-names': ['error', { reportGlobalThis: true }],
    },
  },
  {
    // The page and its fixtures run in the browser.
    files: ['web/**/*.js', 'tests/web/fixtures/**/*.js'],
    languageOptions: { globals: globals.browser },
    rules: { 'no-restricted-globals': ['error', ...mistakableBrowserGlobals] },
  },
  {
    // The editor's content security policy refuses eval in the page: code
    // compiled from a string would throw there.
    files: ['web/**/*.js'],
    rules: { 'no-eval': 'error', 'no-implied-eval': 'error', 'no-new-func': 'error' },
  },
  {
    // Classic scripts: the page's loader and the fake plug-in the tests inject
    // into the page after the bridge's backend script.
    files: ['web/lib/js/load.js', 'tests/web/support/fakeplugin.js'],
    languageOptions: {
      sourceType: 'script',
      globals: { ...globals.browser, vrbCreateJuceBackend: 'readonly' },
    },
    rules: { 'no-restricted-globals': ['error', ...mistakableBrowserGlobals] },
  },
  {
    // Node scripts; the tests' functions passed to page.evaluate run in the
    // page, so the tests see the browser's names too.
    files: ['tests/web/**/*.mjs'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
    rules: { 'no-restricted-globals': ['error', ...mistakableBrowserGlobals] },
  },
  {
    files: ['tools/web/*.mjs', 'eslint.config.mjs'],
    languageOptions: { globals: globals.node },
  },
];
