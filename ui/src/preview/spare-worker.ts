// A PDF worker takes a few hundred milliseconds to start, most of it parsing the worker
// script. One is started ahead, while the window is idle, and handed to the next document,
// so a compile's first page does not wait for it. Every document still gets a fresh worker
// of its own, and nothing of one document's worker is used for another.

export interface Stoppable {
  destroy(): void;
}

export class SpareWorker<W extends Stoppable> {
  private waiting: W | null = null;
  private stopped = false;

  constructor(private readonly start: () => W) {}

  // The waiting worker, if one waits; from now on it is the caller's.
  take(): W | null {
    const worker = this.waiting;
    this.waiting = null;
    return worker;
  }

  // Starts the next worker, unless one already waits or the owner has gone.
  prepare(): void {
    if (this.stopped || this.waiting !== null) return;
    this.waiting = this.start();
  }

  // Ends the waiting worker; nothing is started afterwards.
  stop(): void {
    this.stopped = true;
    this.waiting?.destroy();
    this.waiting = null;
  }
}
