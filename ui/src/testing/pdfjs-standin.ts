// pdf.js needs a newer engine than the test runner's. This stand-in's documents never finish
// loading, for tests that need a preview but draw nothing.
import type { PdfLibrary } from '../pdf/library';

const standin = {
  GlobalWorkerOptions: { workerSrc: '' },
  PDFWorker: class {
    destroy() {}
  },
  getDocument: () => ({ promise: new Promise(() => {}), destroy: async () => {} }),
};

export const pdfLibrary = async () => standin as unknown as PdfLibrary;
