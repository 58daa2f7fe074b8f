import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { PdfViewerProps } from '../components/props';
import { pdfLibrary } from '../pdf/library';
import { DocumentOpener } from './document-opener';
import { startRenderRun } from './render-run';

// The first worker, and with it the library, waits until the window has been drawn, so
// start-up does not pay for them.
export const FIRST_SPARE_DELAY_MS = 500;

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

  useEffect(() => {
    if (!pdfBase64) return;
    const mine = generation.current;
    const run = startRenderRun(pdfBase64, documents.open, {
      isCurrent: () => generation.current === mine,
      setError,
      setPageCount,
      container: () => container.current,
    });
    // The next document's worker starts, and warms up, once this one's pages are on screen.
    void run.done.then(() => afterNextPaint(() => documents.prepare()));
    return run.cancel;
  }, [pdfBase64, documents]);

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
