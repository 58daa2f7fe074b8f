// One render run: load the PDF, then draw every page in order into the page container.
// A run changes the screen only while it is the newest; once superseded or finished it
// releases its document, its worker and any page render still under way.
import type { PDFDocumentProxy, RenderTask } from 'pdfjs-dist';
import { decodeBase64 } from '../base64';

// The largest a page is shown, in CSS pixels per PDF unit; a narrower pane shows it smaller.
export const PAGE_SCALE = 1.5;

// A page is drawn at the size it is shown, in device pixels: a canvas the browser has to
// scale down loses one-pixel strokes (the bar of a "+", a minus sign).
export interface PageSize {
  // The canvas's pixels, and the CSS pixels it is shown at: exactly those pixels, so the
  // compositor copies them as they are.
  width: number;
  height: number;
  cssWidth: number;
  cssHeight: number;
  scale: number;
}

// A page's size in PDF units (its viewport at scale 1).
export interface NaturalSize {
  width: number;
  height: number;
}

// `room` is the width the container gives a page, in CSS pixels.
export function pageSize(natural: NaturalSize, room: number, pixelRatio: number): PageSize {
  let shown = Math.max(1, Math.floor(Math.min(room, natural.width * PAGE_SCALE)));
  // Centred in the room, the page then starts on a whole pixel.
  if (shown < Math.floor(room) && (Math.floor(room) - shown) % 2 === 1) shown -= 1;
  const width = Math.round(shown * pixelRatio);
  const scale = width / natural.width;
  const height = Math.max(1, Math.floor(natural.height * scale));
  return { width, height, cssWidth: width / pixelRatio, cssHeight: height / pixelRatio, scale };
}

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
  // The width a page may take, in CSS pixels, and the device-pixel ratio.
  room(): { width: number; pixelRatio: number };
}

export interface RenderRun {
  done: Promise<void>;
  cancel(): void;
}

// `inPlace`: the container already holds this document's pages, drawn for another width;
// each is drawn again off screen and then put in its place, so nothing flickers or moves.
export function startRenderRun(
  text: string,
  load: LoadDocument,
  screen: RunScreen,
  inPlace = false,
): RenderRun {
  let task: DocumentLoad | null = null;
  let drawing: RenderTask | null = null;
  // A page drawn in place that has not taken its old canvas's place yet: an abandoned run
  // frees its pixels, as the collector would only some time later.
  let offScreen: HTMLCanvasElement | null = null;
  let cancelled = false;
  const current = () => !cancelled && screen.isCurrent();

  const release = () => {
    drawing?.cancel();
    drawing = null;
    if (offScreen !== null) freeCanvas(offScreen);
    offScreen = null;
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
    const scroll = inPlace ? null : new ScrollKeeper(container);
    if (!inPlace) {
      // A page's pixels live outside the script heap and go only when the collector runs:
      // free them now, or every recompile adds the old document's canvases to the process.
      for (const old of container.querySelectorAll('canvas')) freeCanvas(old);
      container.replaceChildren();
    }
    for (let n = 1; n <= doc.numPages; ++n) {
      const page = await doc.getPage(n);
      if (!current()) return;
      const { width: room, pixelRatio } = screen.room();
      const natural = page.getViewport({ scale: 1 });
      const size = pageSize(natural, room, pixelRatio);
      const shown = inPlace ? pagesOf(container)[n - 1] : undefined;
      if (shown !== undefined && fits(shown, size)) continue;
      const canvas = document.createElement('canvas');
      canvas.width = size.width;
      canvas.height = size.height;
      showAt(canvas, size);
      naturalSizes.set(canvas, { width: natural.width, height: natural.height });
      canvas.className = 'pdf-page';
      if (shown === undefined) {
        container.appendChild(canvas);
        scroll?.restore();
      } else {
        offScreen = canvas;
      }
      const context = canvas.getContext('2d');
      if (context === null) throw new Error('no 2D drawing context for the page canvas');
      const viewport = page.getViewport({ scale: size.scale });
      drawing = page.render({ canvasContext: context, viewport, canvas });
      await drawing.promise;
      drawing = null;
      if (!current()) return;
      if (shown !== undefined) {
        keepingAnchor(container, () => shown.replaceWith(canvas));
        offScreen = null;
        freeCanvas(shown);
      }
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

function freeCanvas(canvas: HTMLCanvasElement) {
  canvas.width = 0;
  canvas.height = 0;
}

const naturalSizes = new WeakMap<HTMLCanvasElement, NaturalSize>();

function showAt(canvas: HTMLCanvasElement, size: PageSize) {
  canvas.style.width = `${size.cssWidth}px`;
  canvas.style.height = `${size.cssHeight}px`;
}

// A style keeps a length to six decimals.
const near = (length: string, px: number) => Math.abs(parseFloat(length) - px) < 1e-4;

function fits(canvas: HTMLCanvasElement, size: PageSize) {
  return (
    canvas.width === size.width &&
    canvas.height === size.height &&
    near(canvas.style.width, size.cssWidth) &&
    near(canvas.style.height, size.cssHeight)
  );
}

// Shows the pages at once at the size a new room gives them, scaled until they are drawn
// again, so the layout changes only once.
export function refit(container: HTMLElement, room: { width: number; pixelRatio: number }) {
  for (const page of pagesOf(container)) {
    const natural = naturalSizes.get(page);
    if (natural !== undefined) showAt(page, pageSize(natural, room.width, room.pixelRatio));
  }
}

// Where the reader is: the page at the top of the view and how far into it, so the place
// survives pages changing height above or under it.
export interface ScrollAnchor {
  index: number;
  within: number;
}

const pagesOf = (container: HTMLElement) => [
  ...container.querySelectorAll<HTMLCanvasElement>('canvas.pdf-page'),
];
const topOf = (container: HTMLElement, page: HTMLElement) => page.offsetTop - container.offsetTop;

export function anchorOf(container: HTMLElement): ScrollAnchor | null {
  const top = container.scrollTop;
  if (top === 0) return null;
  const pages = pagesOf(container);
  const index = pages.findIndex((p) => topOf(container, p) + p.offsetHeight > top);
  if (index < 0) return null;
  const page = pages[index];
  const within = page.offsetHeight === 0 ? 0 : (top - topOf(container, page)) / page.offsetHeight;
  return { index, within };
}

export function restoreAnchor(container: HTMLElement, anchor: ScrollAnchor | null) {
  const page = anchor === null ? undefined : pagesOf(container)[anchor.index];
  if (anchor === null || page === undefined) return;
  container.scrollTop = topOf(container, page) + anchor.within * page.offsetHeight;
}

function keepingAnchor(container: HTMLElement, change: () => void) {
  const anchor = anchorOf(container);
  change();
  restoreAnchor(container, anchor);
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
