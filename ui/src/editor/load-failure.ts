// Why the code editor did not load, in plain words: the editor area shows it with a way to
// try again. A script's error event says nothing of its cause, so the file is fetched once
// more and looked at: unreachable, refused by the server, or not the bytes of the package.
import { MONACO_BASE_URL } from './cdn';
import { integrityFor, sha384, type IntegrityTable } from './integrity';
import table from 'virtual:monaco-integrity';

// How long the editor may take before the area says it has not loaded; a later arrival
// still shows the editor.
export const LOAD_LIMIT_MS = 20_000;

export const LOAD_FAILED_TITLE = 'The editor could not be loaded.';
export const LOAD_FAILED_HINT =
  'It is downloaded from the internet when the window opens. Your document is kept: Open, Save, Compile and Export PDF still work on it, but it cannot be shown or edited until the editor loads.';
export const TRY_AGAIN = 'Try again';
export const NOT_READY_REASON = `It was not ready after ${LOAD_LIMIT_MS / 1000} seconds.`;

// A failed load, its reason already in words for the user.
export class EditorLoadError extends Error {
  constructor(readonly reason: string) {
    super(reason);
    this.name = 'EditorLoadError';
  }
}

const host = new URL(MONACO_BASE_URL).host;

// The package path of a URL below the base, for the user to read.
function fileOf(url: string, base = MONACO_BASE_URL) {
  return url.startsWith(`${base}/`) ? url.slice(base.length + 1) : url;
}

// The URL the module loader fetched for a module id, when it maps to a file.
export function moduleUrl(moduleId: string, base = MONACO_BASE_URL): string | null {
  if (!/^vs\/[\w./-]+$/.test(moduleId) || moduleId.split('/').includes('..')) return null;
  return `${base}/${moduleId.slice('vs/'.length)}.js`;
}

// Why `url` did not load as a script, found by fetching it once more.
export async function whyNotLoaded(url: string, hashes: IntegrityTable = table): Promise<string> {
  const file = fileOf(url);
  const expected = integrityFor(url, hashes);
  if (expected === undefined) return `${file} is not a file of the editor's package, so it was not loaded.`;
  let response: Response;
  try {
    response = await fetch(url, { mode: 'cors', credentials: 'omit' });
  } catch {
    return `${file} could not be downloaded from ${host}: there is no connection, or the answer was refused.`;
  }
  if (!response.ok) return `${host} answered ${file} with HTTP ${response.status}.`;
  let bytes: ArrayBuffer;
  try {
    bytes = await response.arrayBuffer();
  } catch {
    return `The download of ${file} from ${host} broke off.`;
  }
  if ((await sha384(bytes)) !== expected) {
    return `${file} was refused: what ${host} sent is not the file the program was built with.`;
  }
  return `${file} was downloaded but did not run.`;
}

interface LoaderError {
  phase?: unknown;
  moduleId?: unknown;
  message?: unknown;
}

// The module loader's error for a module that failed, in words.
export async function whyModuleFailed(error: unknown, hashes: IntegrityTable = table): Promise<string> {
  const { phase, moduleId, message } = (typeof error === 'object' && error !== null ? error : {}) as LoaderError;
  if (typeof moduleId === 'string') {
    const url = moduleUrl(moduleId);
    if (phase === 'loading' && url !== null) return whyNotLoaded(url, hashes);
    if (phase === 'factory') return `${moduleId} failed as it started${typeof message === 'string' ? `: ${message}` : '.'}`;
    return `${moduleId} could not be loaded.`;
  }
  return typeof message === 'string' && message !== '' ? message : String(error);
}
