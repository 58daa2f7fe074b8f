// Fetches the code editor from the CDN once per page; every editor shares it. A failed or
// stalled download can be started over.
import type * as Monaco from 'monaco-editor';
import { MONACO_BASE_URL } from './cdn';
import { abandonDownloads, admit, guardInsertions, packageFile, startCheckedWorker } from './integrity';
import { EditorLoadError, whyModuleFailed, whyNotLoaded } from './load-failure';

export type MonacoApi = typeof Monaco;

interface AmdRequire {
  (modules: string[], loaded: (...exports: unknown[]) => void, failed: (error: unknown) => void): void;
  config(options: { paths: Record<string, string> }): void;
  // A new, empty module table; the configuration goes with the old one.
  reset?(): void;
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

function requireMain(amd: AmdRequire, resolve: (monaco: MonacoApi) => void, reject: (error: unknown) => void) {
  amd.config({ paths: { vs: MONACO_BASE_URL } });
  amd(
    ['vs/editor/editor.main'],
    (main) => {
      useCheckedWorkers();
      resolve(main as MonacoApi);
    },
    reject,
  );
}

function fetchMonaco() {
  return new Promise<MonacoApi>((resolve, reject) => {
    guardInsertions(document.head);
    guardInsertions(document.body);
    // Files an earlier download still waits for count as failed: asked for again, they are
    // fetched anew instead of joining the wait.
    abandonDownloads();
    const loader = window.require;
    if (typeof loader === 'function' && typeof loader.reset === 'function') {
      // The module loader ran already and cannot run twice in a page; a fresh module table
      // forgets the modules that failed.
      loader.reset();
      requireMain(loader, resolve, reject);
      return;
    }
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
      requireMain(amd, resolve, reject);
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
