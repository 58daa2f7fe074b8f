// Checks that the build produced exactly the six files the shell packs, and the page's shape.
// Run after `vite build`; any mismatch fails the build.
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join, relative, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const dist = resolve(process.argv[2] ?? join(fileURLToPath(new URL('.', import.meta.url)), '../../dist'));
const problems = [];

function walk(dir) {
  return readdirSync(dir).flatMap((name) => {
    const full = join(dir, name);
    return statSync(full).isDirectory() ? walk(full) : [relative(dist, full).split(sep).join('/')];
  });
}

let files = [];
try {
  files = walk(dist).sort();
} catch (e) {
  console.error(`verify-dist: cannot read ${dist}: ${e.message}`);
  process.exit(1);
}

const tag = '[A-Za-z0-9_-]{8}';
const kinds = {
  page: /^index\.html$/,
  script: new RegExp(`^assets/index-${tag}\\.js$`),
  style: new RegExp(`^assets/index-${tag}\\.css$`),
  worker: new RegExp(`^assets/pdf\\.worker\\.min-${tag}\\.mjs$`),
  logo: /^[^/]+\.svg$/,
};
const found = Object.fromEntries(Object.keys(kinds).map((k) => [k, []]));
for (const f of files) {
  const kind = Object.keys(kinds).find((k) => kinds[k].test(f));
  if (kind) found[kind].push(f);
  else problems.push(`unexpected file ${f}`);
}
for (const [kind, want] of Object.entries({ page: 1, script: 1, style: 1, worker: 1, logo: 2 })) {
  if (found[kind].length !== want) {
    problems.push(`expected ${want} ${kind} file(s), found ${found[kind].length}: ${found[kind].join(', ')}`);
  }
}
if (files.length !== 6) problems.push(`expected 6 files, found ${files.length}`);

const html = found.page.length === 1 ? readFileSync(join(dist, 'index.html'), 'utf8') : '';
if (html.includes('\r')) problems.push('index.html must use line-feed line ends only');
if (!html.endsWith('\n')) problems.push('index.html must end with a line feed');

const q = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
const esc = (f) => (f ? q(f) : '\\0never');
const [script] = found.script;
const [style] = found.style;
const iconPattern = '/([^"/]+\\.svg)';
// The page, line by line, as the shell serves it.
const template = [
  '<!doctype html>',
  '<html lang="en">',
  '  <head>',
  '    <meta charset="UTF-8" />',
  `    <link rel="icon" type="image/svg\\+xml" href="${iconPattern}" />`,
  '    <meta name="viewport" content="width=device-width, initial-scale=1\\.0" />',
  '    <title>Pendrake</title>',
  `    <script type="module" crossorigin src="/${esc(script)}"></script>`,
  `    <link rel="stylesheet" crossorigin href="/${esc(style)}">`,
  '  </head>',
  '  <body>',
  '    <div id="root"></div>',
  '  </body>',
  '</html>',
  '',
];
const lines = html.split('\n');
if (html && lines.length !== template.length) {
  problems.push(`index.html has ${lines.length} line-feed separated pieces, expected ${template.length}`);
}
let icon;
template.forEach((pattern, i) => {
  if (!html) return;
  const m = new RegExp(`^${pattern}$`).exec(lines[i] ?? '');
  if (!m) problems.push(`index.html line ${i + 1} is ${JSON.stringify(lines[i])}, expected /${pattern}/`);
  else if (m[1]) icon = m[1];
});

if (icon && !found.logo.includes(icon)) problems.push(`the page icon /${icon} is not a file of dist/`);
const unreferenced = found.logo.filter((l) => l !== icon);
if (found.logo.length === 2 && unreferenced.length !== 1) problems.push('exactly one logo must be left unreferenced');

if (script && found.worker.length === 1) {
  const js = readFileSync(join(dist, script), 'utf8');
  const workerName = found.worker[0].slice('assets/'.length);
  if (!js.includes(workerName)) problems.push(`the module script does not name the worker ${workerName}`);
  for (const l of unreferenced) {
    if (js.includes(l) || html.includes(l)) problems.push(`the spare logo ${l} must stay unreferenced`);
  }
}

if (problems.length > 0) {
  console.error(`verify-dist: ${dist} is not what the shell packs:`);
  for (const p of problems) console.error(`  - ${p}`);
  process.exit(1);
}
console.log(`verify-dist: ${dist} holds the six packed files (${files.join(', ')})`);
