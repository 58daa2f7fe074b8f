// A promise settled from outside, for tests that script when a fake library answers. Its
// rejection is marked handled: a test that never awaits a failure must not fail for it.
export function deferred<T = void>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  promise.catch(() => {});
  return { promise, resolve, reject };
}
