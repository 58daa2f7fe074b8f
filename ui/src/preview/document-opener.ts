// Opens PDF documents with pdf.js. Each document is parsed by a fresh worker of its own,
// started and warmed up ahead of time and ended together with the document. The library
// itself is evaluated the first time a worker or a document needs it.
import type { PDFDocumentLoadingTask, PDFWorker } from 'pdfjs-dist';
import type { PdfLibrary } from '../pdf/library';
import type { DocumentLoad } from './render-run';
import { SpareWorker } from './spare-worker';
import { startWarmWorker, type WarmWorker } from './warm-worker';

export class DocumentOpener {
  private workers: Promise<SpareWorker<WarmWorker>> | null = null;
  private stopped = false;

  constructor(private readonly library: () => Promise<PdfLibrary>) {}

  // Starts the next document's worker, unless one already waits.
  prepare(): void {
    if (this.stopped) return;
    this.spare()
      .then((workers) => workers.prepare())
      .catch(() => {});
  }

  // Ends the waiting worker; documents already open end with their own runs.
  stop(): void {
    this.stopped = true;
    void this.workers?.then((workers) => workers.stop()).catch(() => {});
  }

  open = (data: Uint8Array): DocumentLoad => {
    let task: PDFDocumentLoadingTask | null = null;
    let worker: PDFWorker | null = null;
    let closed = false;
    const ready = Promise.all([this.library(), this.spare()]).then(([lib, workers]) => {
      if (closed) return;
      // With none waiting there is nothing to gain from a warm-up.
      worker = workers.take()?.handOver() ?? new lib.PDFWorker();
      task = lib.getDocument({ data, worker });
    });
    return {
      promise: ready.then(() => {
        if (task === null) throw new Error('the document was closed before it was opened');
        return task.promise;
      }),
      destroy: async () => {
        closed = true;
        await ready.catch(() => {});
        try {
          await task?.destroy();
        } finally {
          worker?.destroy();
        }
      },
    };
  };

  private spare() {
    this.workers ??= this.library().then((lib) => new SpareWorker(() => startWarmWorker(lib)));
    return this.workers;
  }
}
