// Spare workers without the warm-up, for tests that count the documents a fake library opens.
import type { PdfLibrary } from '../pdf/library';
import type { WarmWorker } from '../preview/warm-worker';

export function startWarmWorker(lib: PdfLibrary): WarmWorker {
  const worker = new lib.PDFWorker();
  return { handOver: () => worker, destroy: () => worker.destroy() };
}
