// Ordering, supersession and release of render runs, with pdf.js replaced by a scripted fake;
// the real drawing is proven in the window (tests/e2e/editor.test.mjs).
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { deferred } from '../testing/deferred';

interface FakeTask {
  label: string;
  worker: FakeWorker;
  promise: Promise<unknown>;
  destroy: ReturnType<typeof vi.fn>;
  open(): void;
  fail(error: Error): void;
  renders: {
    page: number;
    canvas: HTMLCanvasElement;
    cancel: ReturnType<typeof vi.fn>;
    finish(): void;
    fail(e: Error): void;
  }[];
}

class FakeWorker {
  destroyed = false;
  constructor() {
    workers.push(this);
  }
  destroy() {
    this.destroyed = true;
  }
}

const tasks: FakeTask[] = [];
const workers: FakeWorker[] = [];
// Pages draw at once unless a test holds them.
let holdRenders = false;

// The fake PDF is the text "label:pages[:failing page]".
const fakeLibrary = {
  GlobalWorkerOptions: { workerSrc: '' },
  PDFWorker: FakeWorker,
  getDocument: ({ data, worker }: { data: Uint8Array; worker: FakeWorker }) => {
    const [label, pages, failing] = new TextDecoder().decode(data).split(':');
    const loaded = deferred<unknown>();
    const task: FakeTask = {
      label,
      worker,
      promise: loaded.promise,
      destroy: vi.fn(async () => {}),
      renders: [],
      open: () =>
        loaded.resolve({
          numPages: Number(pages),
          getPage: async (n: number) => ({
            getViewport: ({ scale }: { scale: number }) => ({ width: 100.7 * scale, height: (200.2 + n) * scale }),
            render: ({ canvas }: { canvas: HTMLCanvasElement }) => {
              const drawn = deferred();
              const cancel = vi.fn(() => drawn.reject(new Error('RenderingCancelledException: cancelled')));
              task.renders.push({
                page: n,
                canvas,
                cancel,
                finish: () => drawn.resolve(),
                fail: (e) => drawn.reject(e),
              });
              if (String(n) === failing) drawn.reject(new Error(`UnknownErrorException: page ${n} broke`));
              else if (!holdRenders) drawn.resolve();
              return { promise: drawn.promise, cancel };
            },
          }),
        }),
      fail: (e) => loaded.reject(e),
    };
    tasks.push(task);
    return task;
  },
};
vi.mock('../pdf/library', () => ({ pdfLibrary: async () => fakeLibrary, DOCUMENT_OPTIONS: {} }));
vi.mock('./warm-worker', () => import('../testing/cold-worker-standin'));

const { FIRST_SPARE_DELAY_MS, REDRAW_DELAY_MS, PdfViewer, pageCountText } = await import('./PdfViewer');
const { pdfLibrary } = await import('../pdf/library');

const pdf = (text: string) => btoa(text);
let root: HTMLElement;

// Lets the library's import, and what waits for it, go ahead; timers stay where they are.
async function flush() {
  await act(async () => {
    await pdfLibrary();
    for (let i = 0; i < 10; ++i) await Promise.resolve();
  });
}

async function show(pdfBase64: string | null) {
  await act(() => render(<PdfViewer pdfBase64={pdfBase64} />, root));
  await flush();
}

// Lets every pending promise of the fake settle, then flushes Preact.
async function settle() {
  for (let i = 0; i < 20; ++i) await act(async () => await new Promise((r) => setTimeout(r, 0)));
}

const canvases = () =>
  [...root.querySelectorAll('.pdf-canvas-container > canvas')].map((c) => ({
    cls: c.className,
    w: (c as HTMLCanvasElement).width,
    h: (c as HTMLCanvasElement).height,
  }));
const shownWidths = () =>
  [...root.querySelectorAll<HTMLCanvasElement>('.pdf-canvas-container > canvas')].map((c) => c.style.width);
const shownSizes = () =>
  [...root.querySelectorAll<HTMLCanvasElement>('.pdf-canvas-container > canvas')].map((c) => [
    c.style.width,
    c.style.height,
  ]);

// happy-dom lays nothing out: the container's width and the device-pixel ratio are the
// test's, and a resize is reported when the test says so.
let room = 1001;
let resized: (() => void) | null = null;
class FakeResizeObserver {
  constructor(private readonly report: () => void) {}
  observe() {
    resized = this.report;
  }
  disconnect() {
    resized = null;
  }
}
function setRoom(width: number, pixelRatio = 1) {
  room = width;
  vi.stubGlobal('devicePixelRatio', pixelRatio);
}
// Resolution queries: each matches the ratio it names; a change of ratio tells the listeners
// of the queries that stopped matching, as browsers do.
const ratioQueries: { query: string; listeners: Set<() => void> }[] = [];
function fakeMatchMedia(query: string) {
  const entry = { query, listeners: new Set<() => void>() };
  ratioQueries.push(entry);
  return {
    media: query,
    get matches() {
      return query === `(resolution: ${window.devicePixelRatio}dppx)`;
    },
    addEventListener: (_: string, f: () => void) => entry.listeners.add(f),
    removeEventListener: (_: string, f: () => void) => entry.listeners.delete(f),
  };
}
function changeRatio(pixelRatio: number) {
  const before = `(resolution: ${window.devicePixelRatio}dppx)`;
  vi.stubGlobal('devicePixelRatio', pixelRatio);
  for (const q of [...ratioQueries]) if (q.query === before) for (const f of [...q.listeners]) f();
}
const text = (selector: string) => root.querySelector(selector)?.textContent ?? null;

beforeEach(() => {
  // happy-dom draws nothing: any context object will do for the fake render.
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue({} as RenderingContext);
  tasks.length = 0;
  workers.length = 0;
  holdRenders = false;
  vi.stubGlobal('ResizeObserver', FakeResizeObserver);
  ratioQueries.length = 0;
  vi.stubGlobal('matchMedia', fakeMatchMedia);
  vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockImplementation(function (this: HTMLElement) {
    return this.classList.contains('pdf-canvas-container') ? room : 0;
  });
  setRoom(1001);
  root = document.createElement('div');
  document.body.appendChild(root);
});

afterEach(async () => {
  await act(() => render(null, root));
  root.remove();
  vi.unstubAllGlobals();
});

describe('placeholder', () => {
  test.each([null, ''])('is shown for %j, without count or banner', async (value) => {
    await show(value);
    const svg = root.querySelector('.pdf-placeholder > svg')!;
    expect(
      ['width', 'height', 'viewBox', 'fill', 'stroke', 'stroke-width', 'opacity'].map((a) => svg.getAttribute(a)),
    ).toEqual(['48', '48', '0 0 24 24', 'none', 'currentColor', '1.5', '0.3']);
    expect([...svg.children].map((e) => [e.tagName.toLowerCase(), ...[...e.attributes].map((a) => a.value)])).toEqual([
      ['path', 'M14 2H6a2 2 0 0 0-2 2v16a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V8z'],
      ['polyline', '14 2 14 8 20 8'],
      ['line', '16', '13', '8', '13'],
      ['line', '16', '17', '8', '17'],
      ['polyline', '10 9 9 9 8 9'],
    ]);
    expect(root.querySelector('.pdf-placeholder > p')!.innerHTML).toBe(
      'Press <kbd>Ctrl+Enter</kbd> or click <strong>Compile</strong> to render the PDF',
    );
    expect(root.querySelector('.pdf-meta, .error-banner, .pdf-viewer')).toBeNull();
    expect(tasks).toHaveLength(0);
  });
});

test.each([
  [1, '1 page'],
  [2, '2 pages'],
  [12, '12 pages'],
  [0, '0 pages'],
])('page count %i reads %j', (n, want) => expect(pageCountText(n)).toBe(want));

describe('render run', () => {
  test('draws every page in order, at most 1.5 pixels per PDF unit in whole pixels, then releases the document', async () => {
    await show(pdf('a:3'));
    expect(tasks).toHaveLength(1);
    tasks[0].open();
    await settle();
    // 151 of 151.05 pixels wide, and as high as that scale makes each page.
    expect(canvases()).toEqual([301, 303, 304].map((h) => ({ cls: 'pdf-page', w: 151, h })));
    expect(shownWidths()).toEqual(['151px', '151px', '151px']);
    expect(text('.pdf-meta')).toBe('3 pages');
    expect(root.querySelector('.error-banner')).toBeNull();
    expect(tasks[0].destroy).toHaveBeenCalledTimes(1);
  });

  test('appends each canvas before its page is drawn, one page at a time', async () => {
    holdRenders = true;
    await show(pdf('a:3'));
    tasks[0].open();
    await settle();
    expect(canvases()).toHaveLength(1);
    expect(tasks[0].renders.map((r) => r.page)).toEqual([1]);
    tasks[0].renders[0].finish();
    await settle();
    expect(canvases()).toHaveLength(2);
    expect(tasks[0].renders.map((r) => r.page)).toEqual([1, 2]);
  });

  test('an empty text ends the run under way at once, and with it the document', async () => {
    holdRenders = true;
    await show(pdf('a:3'));
    tasks[0].open();
    await settle();
    await show('');
    expect(tasks[0].renders[0].cancel).toHaveBeenCalled();
    expect(tasks[0].destroy).toHaveBeenCalledTimes(1);
    expect(root.querySelector('.pdf-placeholder')).not.toBeNull();
  });

  test('an identical text is no change; the old pages stay until the new document loads', async () => {
    await show(pdf('a:2'));
    tasks[0].open();
    await settle();
    const container = root.querySelector('.pdf-canvas-container');
    await show(pdf('a:2'));
    await settle();
    expect(tasks).toHaveLength(1);

    await show(pdf('b:1'));
    await settle();
    expect(canvases()).toHaveLength(2);
    expect(text('.pdf-meta')).toBe('2 pages');
    const old = [...root.querySelectorAll('canvas')];
    tasks[1].open();
    await settle();
    expect(canvases()).toHaveLength(1);
    expect(text('.pdf-meta')).toBe('1 page');
    expect(root.querySelector('.pdf-canvas-container')).toBe(container);
    // The old pages' pixels are given back at once, not when the collector runs.
    expect(old.map((c) => [c.width, c.height, c.isConnected])).toEqual([
      [0, 0, false],
      [0, 0, false],
    ]);
  });

  test('a newer PDF arriving while an older one draws gives only the newer pages, in order', async () => {
    holdRenders = true;
    await show(pdf('old:5'));
    tasks[0].open();
    await settle();
    expect(canvases()).toHaveLength(1);

    await show(pdf('new:2'));
    // The old run's render in flight is cancelled and its document released at once.
    expect(tasks[0].renders[0].cancel).toHaveBeenCalled();
    expect(tasks[0].destroy).toHaveBeenCalled();
    await settle();
    holdRenders = false;
    tasks[1].open();
    await settle();
    expect(canvases().map((c) => c.h)).toEqual([301, 303]);
    expect(text('.pdf-meta')).toBe('2 pages');
    expect(root.querySelector('.error-banner')).toBeNull();
    expect(tasks[0].renders).toHaveLength(1);
    expect(tasks[1].destroy).toHaveBeenCalledTimes(1);
  });

  test('an older document that loads after a newer text arrived changes nothing', async () => {
    await show(pdf('old:4'));
    await show(pdf('new:1'));
    tasks[1].open();
    await settle();
    tasks[0].open();
    await settle();
    expect(canvases()).toHaveLength(1);
    expect(text('.pdf-meta')).toBe('1 page');
    expect(root.querySelector('.error-banner')).toBeNull();
    expect(tasks[0].destroy).toHaveBeenCalled();
  });

  test('an older run failing after a newer text arrived shows no banner', async () => {
    await show(pdf('old:1'));
    await show(pdf('new:1'));
    tasks[0].fail(new Error('InvalidPDFException: Invalid PDF structure.'));
    await settle();
    expect(root.querySelector('.error-banner')).toBeNull();
  });

  test('an invalid PDF shows the banner above the previous pages and count; the next run clears it', async () => {
    await show(pdf('a:2'));
    tasks[0].open();
    await settle();
    await show(pdf('bad:0'));
    const invalid = new Error('Invalid PDF structure.');
    invalid.name = 'InvalidPDFException';
    tasks[1].fail(invalid);
    await settle();
    const viewer = root.querySelector('.pdf-viewer')!;
    expect([...viewer.children].map((e) => e.className)).toEqual(['error-banner', 'pdf-meta', 'pdf-canvas-container']);
    expect(text('.error-banner')).toBe('Failed to render PDF: InvalidPDFException: Invalid PDF structure.');
    expect(text('.pdf-meta')).toBe('2 pages');
    expect(canvases()).toHaveLength(2);
    expect(tasks[1].destroy).toHaveBeenCalled();

    await show(pdf('c:1'));
    expect(root.querySelector('.error-banner')).toBeNull();
  });

  test('text that is not base64 gives the banner and loads nothing', async () => {
    await show('not base64!');
    await settle();
    expect(text('.error-banner')).toMatch(/^Failed to render PDF: InvalidCharacterError/);
    expect(root.querySelector('.pdf-meta')).toBeNull();
    expect(tasks).toHaveLength(0);
  });

  test('a failing page keeps the pages before it and its own canvas, and draws none after it', async () => {
    await show(pdf('a:4:3'));
    tasks[0].open();
    await settle();
    expect(canvases()).toHaveLength(3);
    expect(text('.pdf-meta')).toBe('4 pages');
    expect(text('.error-banner')).toBe('Failed to render PDF: Error: UnknownErrorException: page 3 broke');
  });

  test('a PDF of no pages empties the container and shows no count', async () => {
    await show(pdf('a:2'));
    tasks[0].open();
    await settle();
    await show(pdf('empty:0'));
    tasks[1].open();
    await settle();
    expect(canvases()).toHaveLength(0);
    expect(root.querySelector('.pdf-meta')).toBeNull();
  });

  test.each([
    // room, device-pixel ratio, shown size, canvas width and height of page 1
    [80, 1, ['80px', '159px'], 80, 159],
    [80.6, 2, ['80px', '159.5px'], 160, 319],
    // A page narrower than the room is centred on a whole pixel.
    [160, 1, ['150px', '299px'], 150, 299],
    [161, 2, ['151px', '301.5px'], 302, 603],
  ])('in a room of %d at ratio %d a page is shown at %j, drawn at %d×%d pixels', async (width, ratio, css, w, h) => {
    setRoom(width, ratio);
    await show(pdf('a:1'));
    tasks[0].open();
    await settle();
    // Shown at exactly its pixels, so nothing is resampled on the way to the screen.
    expect(shownSizes()).toEqual([css]);
    expect(canvases().map((c) => [c.w, c.h])).toEqual([[w, h]]);
  });

  test('a new width draws the pages again in place, once it has stopped changing', async () => {
    await show(pdf('a:3'));
    tasks[0].open();
    await settle();
    const first = [...root.querySelectorAll('canvas')];
    resized!();
    await new Promise((r) => setTimeout(r, REDRAW_DELAY_MS + 20));
    await settle();
    // The same width is no change.
    expect(tasks).toHaveLength(1);

    holdRenders = true;
    setRoom(100);
    resized!();
    setRoom(90);
    resized!();
    await new Promise((r) => setTimeout(r, REDRAW_DELAY_MS + 20));
    await settle();
    expect(tasks).toHaveLength(2);
    tasks[1].open();
    await settle();
    // Until its new drawing is done, each page keeps its old canvas on screen, already at
    // the size it will have, so the layout changes once.
    expect(root.querySelectorAll('canvas')[0]).toBe(first[0]);
    expect(shownSizes()).toEqual([1, 2, 3].map((n) => ['90px', `${Math.floor(((200.2 + n) * 90) / 100.7)}px`]));
    expect(tasks[1].renders.map((r) => r.page)).toEqual([1]);
    tasks[1].renders[0].finish();
    await settle();
    const now = [...root.querySelectorAll('canvas')];
    expect(now[0]).not.toBe(first[0]);
    expect(now.slice(1)).toEqual(first.slice(1));
    expect([first[0].width, first[0].isConnected]).toEqual([0, false]);
    holdRenders = false;
    tasks[1].renders[1].finish();
    await settle();
    expect(shownWidths()).toEqual(['90px', '90px', '90px']);
    expect(canvases().map((c) => c.w)).toEqual([90, 90, 90]);
    expect(text('.pdf-meta')).toBe('3 pages');
    expect(tasks[1].destroy).toHaveBeenCalledTimes(1);
  });

  test('a new PDF supersedes a redraw under way, and a resize before any PDF draws nothing', async () => {
    await show(null);
    expect(resized).toBeNull();
    await show(pdf('a:3'));
    tasks[0].open();
    await settle();
    holdRenders = true;
    setRoom(90);
    resized!();
    await new Promise((r) => setTimeout(r, REDRAW_DELAY_MS + 20));
    tasks[1].open();
    await settle();
    const offScreen = tasks[1].renders[0].canvas;
    expect([offScreen.width, offScreen.isConnected]).toEqual([90, false]);
    await show(pdf('b:2'));
    expect(tasks[1].renders[0].cancel).toHaveBeenCalled();
    // The page it was drawing off screen gives its pixels back at once.
    expect(offScreen.width).toBe(0);
    holdRenders = false;
    tasks[2].open();
    await settle();
    expect(canvases().map((c) => c.w)).toEqual([90, 90]);
    expect(text('.pdf-meta')).toBe('2 pages');
  });

  test('a new device-pixel ratio draws the pages again at it, and so does the next one', async () => {
    await show(pdf('a:2'));
    tasks[0].open();
    await settle();
    expect(canvases().map((c) => c.w)).toEqual([151, 151]);
    for (const [ratio, width] of [
      [2, 302],
      [1.5, 227],
    ]) {
      changeRatio(ratio);
      await new Promise((r) => setTimeout(r, REDRAW_DELAY_MS + 20));
      await settle();
      tasks.at(-1)!.open();
      await settle();
      expect(canvases().map((c) => c.w)).toEqual([width, width]);
    }
    expect(tasks).toHaveLength(3);
    expect(shownWidths()).toEqual(['151.333333px', '151.333333px']);
  });

  test('a recompile keeps the scroll position once the new pages are tall enough', async () => {
    await show(pdf('a:6'));
    tasks[0].open();
    await settle();
    const container = root.querySelector('.pdf-canvas-container') as HTMLElement;
    // happy-dom lays nothing out: give the container a height that follows its canvases.
    Object.defineProperty(container, 'scrollHeight', { get: () => container.children.length * 300 });
    Object.defineProperty(container, 'clientHeight', { get: () => 300 });
    let top = 0;
    Object.defineProperty(container, 'scrollTop', {
      get: () => top,
      set: (v: number) => (top = Math.max(0, Math.min(v, container.scrollHeight - container.clientHeight))),
    });
    // Emptying the container scrolls it to the top, as in a browser.
    const empty = container.replaceChildren.bind(container);
    container.replaceChildren = (...nodes) => {
      empty(...nodes);
      top = 0;
    };
    container.scrollTop = 1000;
    expect(container.scrollTop).toBe(1000);

    await show(pdf('b:6'));
    tasks[1].open();
    await settle();
    expect(canvases()).toHaveLength(6);
    expect(container.scrollTop).toBe(1000);
  });
});

describe('workers', () => {
  test('each document gets a fresh worker of its own, started ahead and ended with the document', async () => {
    await show(pdf('a:1'));
    // None waited yet: the first document starts its own.
    expect(workers).toHaveLength(1);
    expect(tasks[0].worker).toBe(workers[0]);
    tasks[0].open();
    await settle();
    // Once the run is over its worker ends and the next one is already starting.
    expect(workers.map((w) => w.destroyed)).toEqual([true, false]);

    await show(pdf('b:1'));
    expect(tasks[1].worker).toBe(workers[1]);
    // Superseded before it loaded: its worker ends with it, and the newest run's is a fresh one.
    await show(pdf('c:1'));
    expect(workers[1].destroyed).toBe(true);
    expect(tasks[2].worker).toBe(workers[2]);
    tasks[2].open();
    await settle();
    const used = tasks.map((t) => t.worker);
    expect(new Set(used).size).toBe(used.length);
    expect(used.every((w) => w.destroyed)).toBe(true);
    expect(workers.filter((w) => !w.destroyed)).toHaveLength(1);

    // The preview going away ends the one that waits.
    await act(() => render(null, root));
    expect(workers.every((w) => w.destroyed)).toBe(true);
  });

  test('the first spare starts only after the window has been drawn, and not after the preview has gone', async () => {
    vi.useFakeTimers();
    try {
      await show(null);
      expect(workers).toHaveLength(0);
      await act(() => {
        vi.advanceTimersByTime(FIRST_SPARE_DELAY_MS - 1);
      });
      await flush();
      expect(workers).toHaveLength(0);
      await act(() => {
        vi.advanceTimersByTime(1);
      });
      await flush();
      expect(workers).toHaveLength(1);

      await act(() => render(null, root));
      expect(workers[0].destroyed).toBe(true);
      await show(null);
      await act(() => render(null, root));
      await act(() => {
        vi.advanceTimersByTime(FIRST_SPARE_DELAY_MS * 2);
      });
      await flush();
      expect(workers).toHaveLength(1);
    } finally {
      vi.useRealTimers();
    }
  });
});
