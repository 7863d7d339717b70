// The page files' formatting, as they were written by hand: single quotes in
// scripts, double quotes in styles, lines up to 120 columns. Markup inside
// html`` templates is left as written: reflowing it would add whitespace to
// what the page shows.
export default {
  singleQuote: true,
  printWidth: 120,
  trailingComma: 'all',
  embeddedLanguageFormatting: 'off',
  overrides: [{ files: '*.css', options: { singleQuote: false } }],
};
