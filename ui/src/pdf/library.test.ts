// @vitest-environment node
// The library travels raw-deflated in base64 (made by the build) and is inflated in the page.
import { readFileSync } from 'node:fs';
import { describe, expect, test } from 'vitest';
import { deflatedText } from '../../scripts/deflated-text.mjs';
import { inflate } from './library';

describe('the packed library text', () => {
  test.each([
    ['empty', new Uint8Array()],
    ['UTF-8 text', new TextEncoder().encode('const s = "Ä – ∑";\n'.repeat(50))],
    ['every byte value', Uint8Array.from({ length: 256 * 40 }, (_, i) => (i * 7919) % 256)],
  ])('%s comes back byte for byte', async (_, bytes) => {
    expect(await inflate(deflatedText(bytes))).toEqual(bytes);
  });

  test('the real library comes back whole, and smaller than it was', async () => {
    const bytes = readFileSync(new URL('../../node_modules/pdfjs-dist/build/pdf.min.mjs', import.meta.url));
    const packed = deflatedText(bytes);
    expect(packed.length).toBeLessThan(bytes.length / 2);
    expect(Buffer.from(await inflate(packed)).equals(bytes)).toBe(true);
  });

  test('text that is not deflate data is refused', async () => {
    await expect(inflate(btoa('not deflate data at all'))).rejects.toThrow();
  });
});
