import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { PdfViewerProps } from '../components/props';
import { pdfLibrary } from '../pdf/library';
import { DocumentOpener } from './document-opener';
import { anchorOf, refit, restoreAnchor, startRenderRun, type RenderRun, type ScrollAnchor } from './render-run';

// The first worker, and with it the library, waits until the window has been drawn, so
// start-up does not pay for them.
export const FIRST_SPARE_DELAY_MS = 500;

// A resize (window, divider) redraws the pages once the width has stopped changing.
export const REDRAW_DELAY_MS = 150;

// The width the container gives a page, in CSS pixels, and the device-pixel ratio.
function roomIn(container: HTMLElement | null) {
  const pixelRatio = window.devicePixelRatio || 1;
  if (container === null) return { width: 0, pixelRatio };
  const style = getComputedStyle(container);
  const padding = (parseFloat(style.paddingLeft) || 0) + (parseFloat(style.paddingRight) || 0);
  return { width: Math.max(0, container.clientWidth - padding), pixelRatio };
}

const roomKey = (room: { width: number; pixelRatio: number }) =>
  `${Math.floor(room.width)}@${room.pixelRatio}`;

// A timer set from a frame callback runs after that frame has been painted.
function afterNextPaint(task: () => void) {
  requestAnimationFrame(() => setTimeout(task, 0));
}

export function pageCountText(count: number) {
  return `${count} page${count === 1 ? '' : 's'}`;
}

export function PdfViewer({ pdfBase64 }: PdfViewerProps) {
  const [error, setError] = useState<string | null>(null);
  const [pageCount, setPageCount] = useState(0);
  const container = useRef<HTMLDivElement>(null);
  const documents = useMemo(() => new DocumentOpener(pdfLibrary), []);

  useEffect(() => {
    const timer = setTimeout(() => documents.prepare(), FIRST_SPARE_DELAY_MS);
    return () => {
      clearTimeout(timer);
      documents.stop();
    };
  }, [documents]);

  // Counted during render: the run's effect waits for the paint, and an older run must not
  // touch the screen in between.
  const shown = useRef<string | null>(null);
  const generation = useRef(0);
  if (pdfBase64 !== shown.current) {
    shown.current = pdfBase64;
    generation.current += 1;
  }

  // The newest run; a resize starts another on the same document, drawing in place.
  const active = useRef<RenderRun | null>(null);
  const drawnFor = useRef('');
  const start = (text: string, inPlace: boolean) => {
    active.current?.cancel();
    const mine = generation.current;
    drawnFor.current = roomKey(roomIn(container.current));
    const run = startRenderRun(
      text,
      documents.open,
      {
        isCurrent: () => generation.current === mine,
        setError,
        setPageCount,
        container: () => container.current,
        room: () => roomIn(container.current),
      },
      inPlace,
    );
    active.current = run;
    // The next document's worker starts, and warms up, once this one's pages are on screen.
    void run.done.then(() => afterNextPaint(() => documents.prepare()));
  };

  useEffect(() => {
    if (!pdfBase64) return;
    start(pdfBase64, false);
    // The document's newest run, its first drawing or a redraw, ends with the document.
    return () => {
      active.current?.cancel();
      active.current = null;
    };
  }, [pdfBase64, documents]);

  const viewer = pdfBase64 !== null && pdfBase64 !== '';
  useEffect(() => {
    const c = container.current;
    if (!viewer || c === null || typeof ResizeObserver === 'undefined') return;
    let anchor: ScrollAnchor | null = anchorOf(c);
    let timer: ReturnType<typeof setTimeout> | undefined;
    const onScroll = () => (anchor = anchorOf(c));
    // A new width (window, divider) or a new device-pixel ratio (the window moved to another
    // screen, a zoom) shows the pages at once at their new size, scaled, keeping the
    // reader's place; they are drawn again once the change has stopped.
    const changed = () => {
      refit(c, roomIn(c));
      restoreAnchor(c, anchor);
      clearTimeout(timer);
      timer = setTimeout(() => {
        const text = shown.current;
        if (!text || roomKey(roomIn(c)) === drawnFor.current) return;
        generation.current += 1;
        start(text, true);
      }, REDRAW_DELAY_MS);
    };
    const observer = new ResizeObserver(changed);
    // A resolution query matches one ratio only: ask again for the new one after each change.
    let ratio: MediaQueryList | null = null;
    const watchRatio = () => {
      ratio?.removeEventListener('change', ratioChanged);
      ratio = window.matchMedia?.(`(resolution: ${window.devicePixelRatio || 1}dppx)`) ?? null;
      ratio?.addEventListener('change', ratioChanged);
    };
    function ratioChanged() {
      watchRatio();
      changed();
    }
    watchRatio();
    c.addEventListener('scroll', onScroll, { passive: true });
    observer.observe(c);
    return () => {
      clearTimeout(timer);
      observer.disconnect();
      ratio?.removeEventListener('change', ratioChanged);
      c.removeEventListener('scroll', onScroll);
    };
  }, [viewer]);

  if (!pdfBase64) return <Placeholder />;
  return (
    <div class="pdf-viewer">
      {error !== null && <div class="error-banner">{error}</div>}
      {pageCount > 0 && <div class="pdf-meta">{pageCountText(pageCount)}</div>}
      <div class="pdf-canvas-container" ref={container} />
    </div>
  );
}

function Placeholder() {
  return (
    <div class="pdf-placeholder">
      <svg
        width="48"
        height="48"
        viewBox="0 0 24 24"
        fill="none"
        stroke="currentColor"
        stroke-width="1.5"
        opacity="0.3"
      >
        <path d="M14 2H6a2 2 0 0 0-2 2v16a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V8z" />
        <polyline points="14 2 14 8 20 8" />
        <line x1="16" y1="13" x2="8" y2="13" />
        <line x1="16" y1="17" x2="8" y2="17" />
        <polyline points="10 9 9 9 8 9" />
      </svg>
      <p>
        Press <kbd>Ctrl+Enter</kbd> or click <strong>Compile</strong> to render the PDF
      </p>
    </div>
  );
}
