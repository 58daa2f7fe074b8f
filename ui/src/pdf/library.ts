// pdf.js is nine tenths of the page's script, and parsing it before the first paint held the
// window up by about a tenth of its start-up. The module script therefore carries the
// library as text, compressed because the web view receives the module in 8 KB pieces (as
// plain text it delayed the first frame by another 25 ms), and evaluates it the first time
// the preview asks for it (after start-up, or at the first compile). Its worker is one of the
// packed files: the library is pointed at it once, before anything can use it.
import { decodeBase64 } from '../base64';
import workerUrl from 'pdfjs-dist/build/pdf.worker.min.mjs?url';
import packed from 'pdfjs-dist/build/pdf.min.mjs?deflated';

export type PdfLibrary = typeof import('pdfjs-dist');

const WORKER_SRC = new URL(workerUrl, import.meta.url).href;

// What every document is opened with.
// - No offscreen canvases: WebKitGTK's structured clone of an ImageBitmap from an accelerated
//   canvas gives back other pixels (blank, or a piece of another canvas), and the library
//   clones a decoded image that way when a second page uses it (an image with a soft mask, or
//   a large one): every later page showed a piece of page one instead of the image. Without
//   offscreen canvases the worker sends decoded images as plain bytes, which clone right.
// - No font faces: text drawn through the browser's fonts came out about a quarter lighter
//   than the glyphs' outlines, and thin bars ("+", "=") faded; filled as paths, glyphs get
//   the same ink as the other renderers a TeX user trusts.
export const DOCUMENT_OPTIONS = { isOffscreenCanvasSupported: false, disableFontFace: true } as const;

let library: Promise<PdfLibrary> | null = null;

export function pdfLibrary(): Promise<PdfLibrary> {
  library ??= evaluate();
  return library;
}

export async function inflate(base64: string): Promise<Uint8Array<ArrayBuffer>> {
  const deflated = new Blob([decodeBase64(base64)]).stream();
  const inflated = deflated.pipeThrough(new DecompressionStream('deflate-raw'));
  return new Uint8Array(await new Response(inflated).arrayBuffer());
}

async function evaluate(): Promise<PdfLibrary> {
  const source = await inflate(packed);
  const url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
  try {
    const lib = (await import(/* @vite-ignore */ url)) as PdfLibrary;
    lib.GlobalWorkerOptions.workerSrc = WORKER_SRC;
    return lib;
  } finally {
    URL.revokeObjectURL(url);
  }
}
