// Fetches the code editor from the CDN once per page; every editor shares it.
import type * as Monaco from 'monaco-editor';
import { MONACO_BASE_URL } from './cdn';
import { admit, guardInsertions, packageFile, startCheckedWorker } from './integrity';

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

let loading: Promise<MonacoApi> | undefined;

export function loadMonaco(): Promise<MonacoApi> {
  loading ??= fetchMonaco().catch((error: unknown) => {
    console.error('The code editor could not be loaded:', error);
    throw error;
  });
  return loading;
}

function fetchMonaco() {
  return new Promise<MonacoApi>((resolve, reject) => {
    guardInsertions(document.head);
    guardInsertions(document.body);
    const script = document.createElement('script');
    script.src = `${MONACO_BASE_URL}/loader.js`;
    if (!admit(script)) {
      reject(new Error(`no integrity hash for ${script.src}`));
      return;
    }
    script.addEventListener('error', () => reject(new Error(`could not load ${script.src}`)));
    script.addEventListener('load', () => {
      const amd = window.require;
      if (typeof amd !== 'function') {
        reject(new Error(`${script.src} defined no module loader`));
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
