// Opening documents while the PDF library is still being evaluated, with a fake library.
import { expect, test, vi } from 'vitest';
import type { PdfLibrary } from '../pdf/library';
import { DocumentOpener } from './document-opener';

vi.mock('./warm-worker', () => import('../testing/cold-worker-standin'));

function fakeLibrary() {
  const workers: { destroyed: boolean }[] = [];
  const documents: { worker: unknown; destroyed: boolean }[] = [];
  const lib = {
    PDFWorker: class {
      destroyed = false;
      constructor() {
        workers.push(this);
      }
      destroy() {
        this.destroyed = true;
      }
    },
    getDocument: ({ worker }: { worker: unknown }) => {
      const doc = { worker, destroyed: false };
      documents.push(doc);
      return { promise: Promise.resolve({ numPages: 1 }), destroy: async () => void (doc.destroyed = true) };
    },
  } as unknown as PdfLibrary;
  let resolve!: (l: PdfLibrary) => void;
  const ready = new Promise<PdfLibrary>((r) => (resolve = r));
  return { workers, documents, load: () => ready, finish: () => resolve(lib) };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

test('a document closed before the library is ready never opens and takes no worker', async () => {
  const lib = fakeLibrary();
  const opener = new DocumentOpener(lib.load);
  const load = opener.open(new Uint8Array([1]));
  const closed = load.destroy();
  lib.finish();
  await closed;
  await expect(load.promise).rejects.toThrow('closed before it was opened');
  expect(lib.documents).toHaveLength(0);
  // The spare list was made, but nothing was taken from it or left running.
  expect(lib.workers.filter((w) => !w.destroyed)).toHaveLength(0);
});

test('a document opened while the library loads gets its own worker, ended with it', async () => {
  const lib = fakeLibrary();
  const opener = new DocumentOpener(lib.load);
  opener.prepare();
  const load = opener.open(new Uint8Array([1]));
  lib.finish();
  await expect(load.promise).resolves.toEqual({ numPages: 1 });
  // The spare asked for before the document was the one it got.
  expect(lib.workers).toHaveLength(1);
  expect(lib.documents[0].worker).toBe(lib.workers[0]);
  await load.destroy();
  expect([lib.documents[0].destroyed, lib.workers[0].destroyed]).toEqual([true, true]);
});

test('stopping while the library loads starts no worker, and none runs afterwards', async () => {
  const lib = fakeLibrary();
  const opener = new DocumentOpener(lib.load);
  opener.prepare();
  opener.stop();
  opener.prepare();
  lib.finish();
  await settle();
  // A spare asked for before the stop is not started only to be ended.
  expect(lib.workers).toHaveLength(0);
});
