// Vite plug-in: `import text from 'some/file?deflated'` gives the file's bytes compressed
// with raw deflate, as base64 text. WebKitGTK hands a custom-scheme response to the page in
// 8 KB pieces, one main-loop turn of the window each, so every byte the module script does
// not carry at start-up is time the window does not wait.
import { readFileSync } from 'node:fs';
import { deflateRawSync, constants } from 'node:zlib';

const suffix = '?deflated';

export function deflatedText(bytes) {
  return deflateRawSync(bytes, { level: constants.Z_BEST_COMPRESSION }).toString('base64');
}

export function deflatedTextPlugin() {
  const prefix = '\0deflated:';
  return {
    name: 'deflated-text',
    enforce: 'pre',
    // A module of its own, so that neither the build nor the tests take the file itself.
    async resolveId(id, importer) {
      if (!id.endsWith(suffix)) return null;
      const file = await this.resolve(id.slice(0, -suffix.length), importer, { skipSelf: true });
      // Encoded, so that no test runner mistakes it for a package file to load by itself.
      return file ? prefix + encodeURIComponent(file.id) : null;
    },
    load(id) {
      if (!id.startsWith(prefix)) return null;
      const file = decodeURIComponent(id.slice(prefix.length));
      this.addWatchFile(file);
      return `export default ${JSON.stringify(deflatedText(readFileSync(file)))};`;
    },
  };
}
