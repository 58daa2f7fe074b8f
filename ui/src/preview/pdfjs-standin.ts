// pdf.js needs a newer engine than the test runner's. This stand-in's documents never finish
// loading, for tests that need a preview but draw nothing.
export const getDocument = () => ({ promise: new Promise(() => {}), destroy: async () => {} });

export class PDFWorker {
  destroy() {}
}
