// Opens PDF documents with pdf.js. A worker takes a few hundred milliseconds to start, so
// one is started and warmed up ahead, while the window is idle, and handed to the next
// document. Every document still gets a fresh worker of its own, ended together with the
// document. The library itself is evaluated the first time a worker or a document needs it.
import type { PDFDocumentLoadingTask, PDFWorker } from 'pdfjs-dist';
import { DOCUMENT_OPTIONS, type PdfLibrary } from '../pdf/library';
import type { DocumentLoad } from './render-run';
import { startWarmWorker, type WarmWorker } from './warm-worker';

export class DocumentOpener {
  private waiting: WarmWorker | null = null;
  private stopped = false;

  constructor(private readonly library: () => Promise<PdfLibrary>) {}

  // Starts the next document's worker, unless one already waits or the owner has gone.
  prepare(): void {
    this.library()
      .then((lib) => {
        if (this.stopped || this.waiting !== null) return;
        this.waiting = startWarmWorker(lib);
      })
      .catch(() => {});
  }

  // Ends the waiting worker; documents already open end with their own runs.
  stop(): void {
    this.stopped = true;
    this.waiting?.destroy();
    this.waiting = null;
  }

  open = (data: Uint8Array): DocumentLoad => {
    let task: PDFDocumentLoadingTask | null = null;
    let worker: PDFWorker | null = null;
    let closed = false;
    const ready = this.library().then((lib) => {
      if (closed) return;
      // With none waiting there is nothing to gain from a warm-up.
      worker = this.takeWaiting()?.handOver() ?? new lib.PDFWorker();
      task = lib.getDocument({ ...DOCUMENT_OPTIONS, data, worker });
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

  private takeWaiting() {
    const spare = this.waiting;
    this.waiting = null;
    return spare;
  }
}
