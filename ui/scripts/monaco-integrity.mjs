// Makes the SHA-384 table of the code editor's files from the pinned npm package, the same
// bytes the CDN serves under .../monaco-editor@<version>/min/vs. Nothing of the package is
// bundled: the page fetches it at run time and checks each file against this table.
// Run directly, it prints the table as JSON.
import { createHash } from 'node:crypto';
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join, relative, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

export const MONACO_VERSION = '0.55.1';

const packageRoot = fileURLToPath(new URL('../node_modules/monaco-editor/', import.meta.url));

function walk(dir) {
  return readdirSync(dir).flatMap((name) => {
    const full = join(dir, name);
    return statSync(full).isDirectory() ? walk(full) : [full];
  });
}

// Keys are paths below min/vs; only code and style sheets run, so only they are listed.
export function monacoIntegrity(root = packageRoot) {
  const { version } = JSON.parse(readFileSync(join(root, 'package.json'), 'utf8'));
  if (version !== MONACO_VERSION) {
    throw new Error(`monaco-editor ${version} is installed, the page loads ${MONACO_VERSION}`);
  }
  const vs = join(root, 'min', 'vs');
  const table = {};
  for (const file of walk(vs).sort()) {
    if (!/\.(js|css)$/.test(file)) continue;
    const key = relative(vs, file).split(sep).join('/');
    table[key] = `sha384-${createHash('sha384').update(readFileSync(file)).digest('base64')}`;
  }
  return table;
}

const virtualId = 'virtual:monaco-integrity';

// Vite plug-in: `import table from 'virtual:monaco-integrity'` gives the table, made at build time.
export function monacoIntegrityPlugin() {
  return {
    name: 'monaco-integrity',
    resolveId: (id) => (id === virtualId ? `\0${virtualId}` : null),
    load: (id) => (id === `\0${virtualId}` ? `export default ${JSON.stringify(monacoIntegrity())};` : null),
  };
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  process.stdout.write(`${JSON.stringify(monacoIntegrity(), null, 2)}\n`);
}
