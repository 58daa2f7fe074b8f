// Fetches the code editor from the CDN once per page; every editor shares it. A failed or
// stalled download can be started over with a fresh module loader.
import type * as Monaco from 'monaco-editor';
import { MONACO_BASE_URL } from './cdn';
import { admit, guardInsertions, packageFile, startCheckedWorker } from './integrity';
import { EditorLoadError, whyModuleFailed, whyNotLoaded } from './load-failure';

export type MonacoApi = typeof Monaco;

interface AmdRequire {
  (modules: string[], loaded: (...exports: unknown[]) => void, failed: (error: unknown) => void): void;
  config(options: { paths: Record<string, string> }): void;
}

declare global {
  interface Window {
    require?: AmdRequire;
  }
}

const LOADER_URL = `${MONACO_BASE_URL}/loader.js`;

let loaded: MonacoApi | undefined;
let current: Promise<MonacoApi> | undefined;

// The loaded component, or the download under way, or a new one after a failure. Rejects
// with an EditorLoadError.
export function loadMonaco(): Promise<MonacoApi> {
  if (loaded) return Promise.resolve(loaded);
  current ??= startDownload();
  return current;
}

// Gives up on a download that failed or stalls and starts a new one.
export function reloadMonaco(): Promise<MonacoApi> {
  if (!loaded) current = undefined;
  return loadMonaco();
}

function startDownload(): Promise<MonacoApi> {
  const download: Promise<MonacoApi> = fetchMonaco().then(
    (monaco) => {
      loaded ??= monaco;
      return loaded;
    },
    async (error: unknown) => {
      console.error('The code editor could not be loaded:', error);
      if (current === download) current = undefined;
      throw error instanceof EditorLoadError ? error : new EditorLoadError(await whyModuleFailed(error));
    },
  );
  return download;
}

// A new module loader: the old one may still wait for files that will never come, and it
// remembers the modules that failed.
function forgetEarlierDownloads() {
  for (const old of document.querySelectorAll(`script[src="${LOADER_URL}"]`)) old.remove();
  const amdGlobals = window as { define?: unknown; require?: unknown };
  amdGlobals.define = undefined;
  amdGlobals.require = undefined;
}

function fetchMonaco() {
  return new Promise<MonacoApi>((resolve, reject) => {
    guardInsertions(document.head);
    guardInsertions(document.body);
    forgetEarlierDownloads();
    const script = document.createElement('script');
    script.src = LOADER_URL;
    if (!admit(script)) {
      reject(new EditorLoadError(`No checksum is known for ${script.src}, so it was not loaded.`));
      return;
    }
    script.addEventListener('error', () => {
      whyNotLoaded(script.src).then((reason) => reject(new EditorLoadError(reason)), reject);
    });
    script.addEventListener('load', () => {
      const amd = window.require;
      if (typeof amd !== 'function') {
        reject(new EditorLoadError(`${script.src} is not the editor's module loader.`));
        return;
      }
      amd.config({ paths: { vs: MONACO_BASE_URL } });
      amd(
        ['vs/editor/editor.main'],
        (main) => {
          useCheckedWorkers();
          resolve(main as MonacoApi);
        },
        reject,
      );
    });
    document.body.appendChild(script);
  });
}

// The main module installs its own worker factory, which starts unchecked code; ours replaces
// it before any editor exists. The only language, latex, has no worker of its own, so every
// editor worker is the generic one.
function useCheckedWorkers() {
  const editorWorker = packageFile(/^assets\/editor\.worker-[^/]+\.js$/);
  self.MonacoEnvironment = {
    ...self.MonacoEnvironment,
    getWorker: (_workerId, label) =>
      startCheckedWorker(editorWorker ?? `${MONACO_BASE_URL}/assets/editor.worker.js`, label).catch((error: unknown) => {
        console.error(error);
        throw error;
      }),
  };
}
