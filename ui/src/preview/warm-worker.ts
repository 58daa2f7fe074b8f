// A new PDF worker runs its code cold, and the page's side of the library is cold again for
// each new worker's fonts: a compiled document's first page came noticeably later in a
// fresh worker than in one that had drawn a page before. A spare worker therefore first
// opens and draws a small page of the program's own (warm-up.tex, set in the fonts a
// compiled document uses), off screen while the window is idle. That document is ended
// before the worker is handed over, so a user's document still gets a worker that has seen
// no other user document.
import type { PDFDocumentLoadingTask, PDFWorker, RenderTask } from 'pdfjs-dist';
import { DOCUMENT_OPTIONS, type PdfLibrary } from '../pdf/library';
import { decodeBase64 } from '../base64';
import warmUpPdf from './warm-up.pdf?inline';

// Small enough that the drawing costs little, large enough to draw every glyph.
export const WARM_UP_SCALE = 0.25;

export interface WarmWorker {
  // Ends the warm-up, if still under way; the worker is the caller's from now on.
  handOver(): PDFWorker;
  // Ends the warm-up and the worker.
  destroy(): void;
}

// The library may take the bytes it is given, so every warm-up gets its own.
export function warmUpBytes() {
  return decodeBase64(warmUpPdf.slice(warmUpPdf.indexOf(',') + 1));
}

export function startWarmWorker(lib: PdfLibrary): WarmWorker {
  const worker = new lib.PDFWorker();
  const task: PDFDocumentLoadingTask = lib.getDocument({
    ...DOCUMENT_OPTIONS,
    data: warmUpBytes(),
    worker,
  });
  let drawing: RenderTask | null = null;
  let ended = false;
  let canvas: HTMLCanvasElement | null = null;

  const end = () => {
    if (ended) return;
    ended = true;
    drawing?.cancel();
    if (canvas !== null) canvas.width = canvas.height = 0;
    // Ending the document leaves a worker that was given to the library running.
    task.destroy().catch(() => {});
  };

  const draw = async () => {
    const doc = await task.promise;
    const page = await doc.getPage(1);
    if (ended) return;
    const viewport = page.getViewport({ scale: WARM_UP_SCALE });
    canvas = document.createElement('canvas');
    canvas.width = Math.floor(viewport.width);
    canvas.height = Math.floor(viewport.height);
    const context = canvas.getContext('2d');
    if (context === null) return;
    drawing = page.render({ canvasContext: context, viewport, canvas });
    await drawing.promise;
  };
  // A warm-up that fails only leaves the code cold.
  draw()
    .catch(() => {})
    .finally(end);

  return {
    handOver() {
      end();
      return worker;
    },
    destroy() {
      end();
      worker.destroy();
    },
  };
}
