// The code editor's CDN, stood in on loopback (tests/e2e/standin.mjs): the pinned package from
// ui/node_modules served as the public CDN serves it, with a CORS header and content types.
// A test may serve other bytes for a file to see that the page refuses them.
import { readFileSync } from "node:fs";
import { join, normalize, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { startStandIn } from "./standin.mjs";

export const MONACO_HOST = "cdn.jsdelivr.net";
export const MONACO_PREFIX = "/npm/monaco-editor@0.55.1/min/vs/";
const repo = resolve(fileURLToPath(new URL("../..", import.meta.url)));
const packageFolder = join(repo, "ui", "node_modules", "monaco-editor", "min", "vs");
const types = { ".js": "application/javascript; charset=utf-8", ".css": "text/css; charset=utf-8" };

export function monacoFile(path) {
  return readFileSync(join(packageFolder, path));
}

// A stand-in handler serving the package below MONACO_PREFIX; `tampered` maps paths below
// min/vs to the bytes served in their place.
export function monacoHandler(tampered = new Map()) {
  return (request) => {
    const headers = { "Access-Control-Allow-Origin": "*", "Cache-Control": "no-store" };
    const url = new URL(request.path, `https://${MONACO_HOST}`);
    if (request.method === "OPTIONS") return { status: 204, headers };
    if (!url.pathname.startsWith(MONACO_PREFIX)) return { status: 404, headers };
    const path = decodeURIComponent(url.pathname.slice(MONACO_PREFIX.length));
    const full = normalize(join(packageFolder, path));
    if (!full.startsWith(packageFolder + sep)) return { status: 404, headers };
    let body;
    try {
      body = tampered.get(path) ?? readFileSync(full);
    } catch {
      return { status: 404, headers };
    }
    const type = types[full.slice(full.lastIndexOf("."))] ?? "application/octet-stream";
    return { headers: { ...headers, "Content-Type": type }, body };
  };
}

export async function startMonacoCdn() {
  const tampered = new Map();
  const standIn = await startStandIn({ hosts: { [MONACO_HOST]: monacoHandler(tampered) } });
  return {
    env: standIn.env,
    // Paths below min/vs asked for so far, in order.
    fetched: () => standIn.requests.map((r) => decodeURIComponent(new URL(r.path, "https://x").pathname.slice(MONACO_PREFIX.length))),
    tamper: (path, bytes) => (bytes === null ? tampered.delete(path) : tampered.set(path, Buffer.from(bytes))),
    stop: () => standIn.stop(),
  };
}
