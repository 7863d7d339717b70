// Lint rules of the page scripts (ui/**/*.js): ES modules in a browser.
// Markup reaches the page only through ui/js/dom.js, whose template escapes
// every value; everywhere else, writing markup directly is an error.
import js from '@eslint/js';
import globals from 'globals';

const rawMarkup = [
  {
    selector: "AssignmentExpression[left.property.name=/^(innerHTML|outerHTML)$/]",
    message: 'Build markup with html`` and setHtml from js/dom.js, or set textContent.',
  },
  {
    selector: "CallExpression[callee.property.name=/^(insertAdjacentHTML|write|writeln)$/]",
    message: 'Build markup with html`` and appendHtml from js/dom.js.',
  },
];

export default [
  js.configs.recommended,
  {
    files: ['ui/**/*.js'],
    languageOptions: {
      ecmaVersion: 2022,
      sourceType: 'module',
      globals: globals.browser,
    },
    rules: {
      eqeqeq: ['error', 'smart'],
      'no-var': 'error',
      'prefer-const': 'error',
      'no-implicit-globals': 'error',
      'no-restricted-syntax': ['error', ...rawMarkup],
    },
  },
  {
    files: ['ui/js/dom.js'],
    rules: { 'no-restricted-syntax': 'off' },
  },
];
