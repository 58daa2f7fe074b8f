// The PDF library's worker is one of the packed files: point the library at it, once, when the
// page's script starts (a module runs only once).
import { GlobalWorkerOptions } from 'pdfjs-dist';
import workerUrl from 'pdfjs-dist/build/pdf.worker.min.mjs?url';

export const PDF_WORKER_SRC = new URL(workerUrl, import.meta.url).href;

GlobalWorkerOptions.workerSrc = PDF_WORKER_SRC;
