// Every script, style sheet and worker the page downloads must match a hash taken at build time
// from the same pinned package; anything else is not run. Monaco's loader sets no integrity
// of its own, so the elements it inserts are stamped on their way into the document.
import table from 'virtual:monaco-integrity';
import { MONACO_BASE_URL } from './cdn';

export type IntegrityTable = Readonly<Record<string, string>>;

// The `integrity` value for a URL below the base, or undefined when the file is not known.
export function integrityFor(url: string, hashes: IntegrityTable = table, base = MONACO_BASE_URL) {
  const prefix = `${base}/`;
  if (!url.startsWith(prefix)) return undefined;
  const key = url.slice(prefix.length);
  return Object.hasOwn(hashes, key) ? hashes[key] : undefined;
}

// The URL of the one package file whose path matches, e.g. a worker with a content tag in its name.
export function packageFile(path: RegExp, hashes: IntegrityTable = table) {
  const key = Object.keys(hashes).find((k) => path.test(k));
  return key === undefined ? undefined : `${MONACO_BASE_URL}/${key}`;
}

function downloadedSource(node: Node): string | null {
  let source: string | null = null;
  if (node instanceof HTMLScriptElement) source = node.getAttribute('src');
  else if (node instanceof HTMLLinkElement && /\b(stylesheet|preload|modulepreload)\b/i.test(node.rel)) {
    source = node.getAttribute('href');
  }
  if (source === null) return null;
  const url = new URL(source, document.baseURI);
  return url.protocol === 'https:' || url.protocol === 'http:' ? url.href : null;
}

// Stamps a downloaded script or style sheet with its hash; false when it has none and must
// not go into the document. Everything else passes unchanged.
export function admit(node: Node, hashes: IntegrityTable = table): boolean {
  const url = downloadedSource(node);
  if (url === null) return true;
  const integrity = integrityFor(url, hashes);
  if (integrity === undefined) return false;
  const element = node as HTMLScriptElement | HTMLLinkElement;
  element.integrity = integrity;
  element.crossOrigin = 'anonymous';
  return true;
}

function refuse(node: Node) {
  console.error(`Refused to load ${downloadedSource(node)}: no known integrity hash`);
  // The loader waits for load or error: tell it, as a failed download would.
  setTimeout(() => node.dispatchEvent(new Event('error')), 0);
}

// Downloads let into the document that have neither loaded nor failed yet.
const inFlight = new Set<Element>();

function track(node: Node) {
  if (downloadedSource(node) === null) return;
  const element = node as Element;
  inFlight.add(element);
  const settled = () => {
    inFlight.delete(element);
    element.removeEventListener('load', settled);
    element.removeEventListener('error', settled);
  };
  element.addEventListener('load', settled);
  element.addEventListener('error', settled);
}

// Ends every download still under way as failed, for whoever waits on it: the module loader
// asks for each file once and would wait on a stalled one for good.
export function abandonDownloads() {
  for (const element of [...inFlight]) {
    element.remove();
    element.dispatchEvent(new Event('error'));
  }
}

const guarded = new WeakSet<Element>();

// Wraps the insertion methods of `parent` (the head and the body, where scripts and style
// sheets go) so that nothing downloaded enters without its hash. Once per element: a new
// download of the editor guards the same two again.
export function guardInsertions(parent: Element, hashes: IntegrityTable = table) {
  if (guarded.has(parent)) return;
  guarded.add(parent);
  const { appendChild, insertBefore, append } = parent;
  parent.appendChild = function <T extends Node>(this: Element, node: T): T {
    if (!admit(node, hashes)) {
      refuse(node);
      return node;
    }
    const inserted = appendChild.call(this, node) as T;
    track(node);
    return inserted;
  };
  parent.insertBefore = function <T extends Node>(this: Element, node: T, child: Node | null): T {
    if (!admit(node, hashes)) {
      refuse(node);
      return node;
    }
    const inserted = insertBefore.call(this, node, child) as T;
    track(node);
    return inserted;
  };
  parent.append = function (this: Element, ...nodes: (Node | string)[]) {
    const allowed = nodes.filter((n) => {
      if (typeof n === 'string' || admit(n, hashes)) return true;
      refuse(n);
      return false;
    });
    append.apply(this, allowed);
    for (const n of allowed) if (typeof n !== 'string') track(n);
  };
}

function base64(bytes: ArrayBuffer) {
  let binary = '';
  const view = new Uint8Array(bytes);
  for (let i = 0; i < view.length; i += 0x8000) {
    binary += String.fromCharCode(...view.subarray(i, i + 0x8000));
  }
  return btoa(binary);
}

export async function sha384(bytes: ArrayBuffer) {
  return `sha384-${base64(await crypto.subtle.digest('SHA-384', bytes))}`;
}

// Monaco starts its worker with importScripts inside a Blob worker, where no integrity
// applies: fetch the file here, check it, and start the worker from the checked bytes.
export async function startCheckedWorker(url: string, name: string, hashes: IntegrityTable = table) {
  const expected = integrityFor(url, hashes);
  if (expected === undefined) throw new Error(`Refused to start worker ${url}: no known integrity hash`);
  const response = await fetch(url, { mode: 'cors', credentials: 'omit' });
  if (!response.ok) throw new Error(`Could not fetch worker ${url}: HTTP ${response.status}`);
  const bytes = await response.arrayBuffer();
  if ((await sha384(bytes)) !== expected) throw new Error(`Refused to start worker ${url}: integrity mismatch`);
  const source = URL.createObjectURL(new Blob([bytes], { type: 'text/javascript' }));
  const worker = new Worker(source, { name });
  // The worker has read its script once it speaks.
  const release = () => URL.revokeObjectURL(source);
  worker.addEventListener('message', release, { once: true });
  worker.addEventListener('error', release, { once: true });
  return worker;
}
