// One render run: load the PDF, then draw every page in order into the page container.
// A run changes the screen only while it is the newest; once superseded or finished it
// releases its document, its worker and any page render still under way.
import type { PDFDocumentProxy, RenderTask } from 'pdfjs-dist';
import { decodeBase64 } from '../base64';

export const PAGE_SCALE = 1.5;

// A document being loaded; destroying it ends the document and the worker that parses it.
export interface DocumentLoad {
  promise: Promise<PDFDocumentProxy>;
  destroy(): Promise<void>;
}

export type LoadDocument = (bytes: Uint8Array) => DocumentLoad;

export interface RunScreen {
  // False from the moment a newer text has arrived.
  isCurrent(): boolean;
  setError(error: string | null): void;
  setPageCount(count: number): void;
  container(): HTMLElement | null;
}

export interface RenderRun {
  done: Promise<void>;
  cancel(): void;
}

export function startRenderRun(text: string, load: LoadDocument, screen: RunScreen): RenderRun {
  let task: DocumentLoad | null = null;
  let drawing: RenderTask | null = null;
  let cancelled = false;
  const current = () => !cancelled && screen.isCurrent();

  const release = () => {
    drawing?.cancel();
    drawing = null;
    const t = task;
    task = null;
    t?.destroy().catch(() => {});
  };

  const run = async () => {
    screen.setError(null);
    task = load(decodeBase64(text));
    const doc = await task.promise;
    if (!current()) return;
    screen.setPageCount(doc.numPages);
    const container = screen.container();
    if (container === null) return;
    const scroll = new ScrollKeeper(container);
    // A page's pixels live outside the script heap and go only when the collector runs:
    // free them now, or every recompile adds the old document's canvases to the process.
    for (const old of container.querySelectorAll('canvas')) {
      old.width = 0;
      old.height = 0;
    }
    container.replaceChildren();
    for (let n = 1; n <= doc.numPages; ++n) {
      const page = await doc.getPage(n);
      if (!current()) return;
      const viewport = page.getViewport({ scale: PAGE_SCALE });
      const canvas = document.createElement('canvas');
      canvas.width = Math.floor(viewport.width);
      canvas.height = Math.floor(viewport.height);
      canvas.className = 'pdf-page';
      container.appendChild(canvas);
      scroll.restore();
      const context = canvas.getContext('2d');
      if (context === null) throw new Error('no 2D drawing context for the page canvas');
      drawing = page.render({ canvasContext: context, viewport, canvas });
      await drawing.promise;
      drawing = null;
      if (!current()) return;
    }
  };

  const done = run()
    .catch((error: unknown) => {
      if (current()) screen.setError(`Failed to render PDF: ${String(error)}`);
    })
    .finally(release);

  return {
    done,
    cancel() {
      cancelled = true;
      release();
    },
  };
}

// A recompile empties the container, which scrolls it to the top; bring the reader back to
// where they were once the new pages are tall enough, unless they have scrolled themselves.
class ScrollKeeper {
  private readonly top: number;
  private readonly left: number;
  private expected: number;
  private active: boolean;

  constructor(private readonly container: HTMLElement) {
    this.top = container.scrollTop;
    this.left = container.scrollLeft;
    this.expected = 0;
    this.active = this.top > 0 || this.left > 0;
  }

  restore() {
    if (!this.active) return;
    const c = this.container;
    if (c.scrollTop !== this.expected) {
      this.active = false;
      return;
    }
    c.scrollLeft = this.left;
    c.scrollTop = this.top;
    this.expected = c.scrollTop;
    if (this.expected >= this.top) this.active = false;
  }
}
