// The warm-up a spare worker runs before it is handed over, with a scripted fake library;
// the real library draws the page in the window (tests/e2e/view.test.mjs).
import { beforeEach, describe, expect, test, vi } from 'vitest';
import type { PdfLibrary } from '../pdf/library';
import { deferred } from '../testing/deferred';
import { WARM_UP_SCALE, startWarmWorker, warmUpBytes } from './warm-worker';

class FakeWorker {
  destroyed = false;
  destroy() {
    this.destroyed = true;
  }
}

function fakeLibrary() {
  const loaded = deferred<unknown>();
  const drawn = deferred();
  const state = {
    data: null as Uint8Array | null,
    worker: null as unknown,
    destroyed: vi.fn(async () => {}),
    cancelled: vi.fn(() => drawn.reject(new Error('RenderingCancelledException: cancelled'))),
    renders: [] as { scale: number; canvas: HTMLCanvasElement }[],
  };
  const page = {
    getViewport: ({ scale }: { scale: number }) => ({ width: 612.4 * scale, height: 792.8 * scale, scale }),
    render: ({ viewport, canvas }: { viewport: { scale: number }; canvas: HTMLCanvasElement }) => {
      state.renders.push({ scale: viewport.scale, canvas });
      return { promise: drawn.promise, cancel: state.cancelled };
    },
  };
  const lib = {
    PDFWorker: FakeWorker,
    getDocument: ({ data, worker }: { data: Uint8Array; worker: unknown }) => {
      state.data = data;
      state.worker = worker;
      return { promise: loaded.promise, destroy: state.destroyed };
    },
  } as unknown as PdfLibrary;
  return {
    lib,
    state,
    load: () => loaded.resolve({ getPage: async () => page }),
    failLoad: () => loaded.reject(new Error('InvalidPDFException: Invalid PDF structure.')),
    draw: () => drawn.resolve(),
  };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => {
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue({} as RenderingContext);
});

describe('the warm-up page', () => {
  test('is a PDF of its own for every warm-up', () => {
    const [a, b] = [warmUpBytes(), warmUpBytes()];
    expect(new TextDecoder().decode(a.subarray(0, 5))).toBe('%PDF-');
    expect(a).toEqual(b);
    expect(a.buffer).not.toBe(b.buffer);
  });
});

describe('a warm worker', () => {
  test('opens and draws the warm-up page off screen, then ends the page but not the worker', async () => {
    const fake = fakeLibrary();
    const warm = startWarmWorker(fake.lib);
    expect(fake.state.worker).toBeInstanceOf(FakeWorker);
    expect(fake.state.data).toEqual(warmUpBytes());
    fake.load();
    await settle();
    expect(fake.state.renders.map((r) => [r.scale, r.canvas.width, r.canvas.height, r.canvas.isConnected])).toEqual([
      [WARM_UP_SCALE, 153, 198, false],
    ]);
    expect(fake.state.destroyed).not.toHaveBeenCalled();
    fake.draw();
    await settle();
    expect(fake.state.destroyed).toHaveBeenCalledOnce();
    // The off-screen canvas gives its pixels back at once.
    expect(fake.state.renders[0].canvas.width).toBe(0);

    const worker = warm.handOver();
    expect(worker).toBe(fake.state.worker);
    expect((worker as unknown as FakeWorker).destroyed).toBe(false);
    expect(fake.state.destroyed).toHaveBeenCalledOnce();
  });

  test.each([
    ['before the page has loaded', false],
    ['while the page is drawn', true],
  ])('handed over %s, ends the warm-up first and hands over the live worker', async (_, loaded) => {
    const fake = fakeLibrary();
    const warm = startWarmWorker(fake.lib);
    if (loaded) {
      fake.load();
      await settle();
    }
    const worker = warm.handOver() as unknown as FakeWorker;
    expect(fake.state.destroyed).toHaveBeenCalledOnce();
    expect(fake.state.cancelled).toHaveBeenCalledTimes(loaded ? 1 : 0);
    expect(worker.destroyed).toBe(false);
    // A page that arrives after the hand-over is not drawn.
    fake.load();
    await settle();
    expect(fake.state.renders).toHaveLength(loaded ? 1 : 0);
    expect(fake.state.destroyed).toHaveBeenCalledOnce();
  });

  test('whose warm-up fails is still handed over, and the failure goes nowhere', async () => {
    const fake = fakeLibrary();
    const warm = startWarmWorker(fake.lib);
    fake.failLoad();
    await settle();
    expect(fake.state.destroyed).toHaveBeenCalledOnce();
    expect((warm.handOver() as unknown as FakeWorker).destroyed).toBe(false);
  });

  test('destroyed, ends both the warm-up and the worker', async () => {
    const fake = fakeLibrary();
    const warm = startWarmWorker(fake.lib);
    fake.load();
    await settle();
    warm.destroy();
    expect(fake.state.cancelled).toHaveBeenCalledOnce();
    expect(fake.state.destroyed).toHaveBeenCalledOnce();
    expect((fake.state.worker as FakeWorker).destroyed).toBe(true);
  });
});
