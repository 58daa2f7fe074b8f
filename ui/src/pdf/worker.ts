// The PDF library's worker is one of the packed files; point the library at it once.
import { GlobalWorkerOptions } from 'pdfjs-dist';
import workerUrl from 'pdfjs-dist/build/pdf.worker.min.mjs?url';

export const PDF_WORKER_SRC = new URL(workerUrl, import.meta.url).href;

if (GlobalWorkerOptions.workerSrc !== PDF_WORKER_SRC) {
  GlobalWorkerOptions.workerSrc = PDF_WORKER_SRC;
}
