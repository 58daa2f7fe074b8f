// The code editor and the preview in the real window, Monaco served by the loopback CDN
// stand-in. Run by hand under both wrappers, with PENDRAKE_PROGRAM naming the test build:
//   tests/support/with-test-ca.sh tests/support/with-display.sh node bench/ui/editor_preview.mjs [rounds] [parts]
// where parts is a comma-separated choice of startup, preview, memory (all by default).
// Prints: page start to editor ready against page start to App drawn (the page without the
// editor); preview time per page of a 30-page PDF against pdf.js alone drawing the same pages
// in the same web view; the web process's memory after 1 and after 20 recompiles.
import { readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { Session, makeHome, until, sleep } from "../../tests/e2e/harness.mjs";
import { startStandIn } from "../../tests/e2e/standin.mjs";
import { MONACO_HOST, monacoHandler } from "../../tests/e2e/monaco-cdn.mjs";

const execFileP = promisify(execFile);
const rounds = Number(process.argv[2] || 5);
const parts = (process.argv[3] || "startup,preview,memory").split(",");
const repo = resolve(fileURLToPath(new URL("../..", import.meta.url)));
const PDFJS_PATH = "/npm/pdfjs-dist@6.5.438/build/pdf.min.mjs";
const monaco = monacoHandler();
// The CDN host also serves pdf.js's library, for the plain drawing to compare against.
const cdnHandler = (request) =>
  request.path === PDFJS_PATH
    ? {
        headers: { "Access-Control-Allow-Origin": "*", "Content-Type": "application/javascript" },
        body: readFileSync(join(repo, "ui/node_modules/pdfjs-dist/build/pdf.min.mjs")),
      }
    : monaco(request);

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fmt = (ms) => `${ms.toFixed(0)} ms`;

async function withWindow(run) {
  const home = makeHome();
  const standIn = await startStandIn({ hosts: { [MONACO_HOST]: cdnHandler } });
  const session = await Session.start({ ...home.env, ...standIn.env });
  // A 30-page preview on a busy machine outlasts the driver's default 30 s for a script.
  await session.cmd("POST", "/timeouts", { script: 600000 });
  try {
    return await run(session);
  } finally {
    await session.close();
    await standIn.stop();
    home.remove();
  }
}

// Milliseconds from navigation start: the App drawn (its module script has run by the end of
// DOMContentLoaded) and the editor's first text line in the document.
async function startup(session) {
  return session.run(`
    const ready = () => !!document.querySelector(".monaco-editor .view-line");
    const nav = performance.getEntriesByType("navigation")[0];
    const late = ready();
    if (!late) await new Promise((r) => {
      const o = new MutationObserver(() => { if (ready()) { o.disconnect(); r(); } });
      o.observe(document.body, { subtree: true, childList: true });
    });
    const cdn = performance.getEntriesByType("resource").filter((e) => e.name.includes("monaco-editor"));
    return { app: nav.domContentLoadedEventEnd, editor: late ? null : performance.now(),
             lastFile: Math.max(...cdn.map((e) => e.responseEnd)), files: cdn.length };`);
}

function pdfOf(session, source) {
  return session.invoke("compile_latex", { source }).then((a) => {
    if (!a.ok || !a.value.success) throw new Error(JSON.stringify(a));
    return a.value.pdf_base64;
  });
}

const thirty = (tag) =>
  `\\documentclass{article}\\usepackage{amsmath}\\begin{document}${Array.from({ length: 30 }, (_, i) =>
    `\\section{Part ${i + 1} ${tag}} ${"Some text with $x^2 + y^2 = z^2$ in it. ".repeat(40)}`).join("\\newpage ")}\\end{document}`;

// Answers the page's next compile with `pdf` and resolves once all its pages are drawn:
// milliseconds from the answer to the last page's ink.
async function preview(session, pdf) {
  return session.run(`
    const pdf = arguments[0];
    if (!window.__benchFetch) {
      window.__benchFetch = window.fetch;
      window.fetch = async (input, init) => {
        if (String(input).endsWith("/compile_latex") && window.__benchPdf) {
          const body = JSON.stringify({ success: true, pdf_base64: window.__benchPdf, error: null });
          window.__benchPdf = null;
          window.__benchAnswered = performance.now();
          return new Response(body, { headers: { "Content-Type": "application/json" } });
        }
        return window.__benchFetch(input, init);
      };
    }
    for (const c of document.querySelectorAll(".pdf-canvas-container > canvas")) c.dataset.old = "";
    window.__benchPdf = pdf;
    document.querySelector('button[title="Compile LaTeX (Ctrl+Enter)"]').click();
    const inked = (c) => { const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
      for (let i = 0; i < d.length; i += 4) if (d[i] < 128) return true; return false; };
    for (;;) {
      await new Promise((r) => requestAnimationFrame(r));
      const pages = [...document.querySelectorAll(".pdf-canvas-container > canvas")];
      if (pages.length === 30 && !pages.some((c) => "old" in c.dataset) && inked(pages[29])) break;
    }
    return performance.now() - window.__benchAnswered;`, pdf);
}

// The same pages drawn by pdf.js alone into detached canvases, one after the other.
async function plainPdfjs(session, pdf) {
  return session.run(`
    const pdfjs = await import("https://${MONACO_HOST}${PDFJS_PATH}");
    const script = document.querySelector("script[src]").getAttribute("src");
    const text = await (await fetch(script)).text();
    pdfjs.GlobalWorkerOptions.workerSrc = "/" + text.match(/assets\\/pdf\\.worker\\.min-[A-Za-z0-9_-]+\\.mjs/)[0];
    const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
    const t = performance.now();
    const task = pdfjs.getDocument({ data: bytes });
    const doc = await task.promise;
    for (let n = 1; n <= doc.numPages; ++n) {
      const page = await doc.getPage(n);
      const viewport = page.getViewport({ scale: 1.5 });
      const canvas = document.createElement("canvas");
      canvas.width = Math.floor(viewport.width);
      canvas.height = Math.floor(viewport.height);
      await page.render({ canvasContext: canvas.getContext("2d"), viewport, canvas }).promise;
    }
    const ms = performance.now() - t;
    await task.destroy();
    return ms;`, pdf);
}

// Proportional set size of the window's web process, in MB.
async function webProcessMemory() {
  const { stdout } = await execFileP("ps", ["-eo", "pid,comm"]);
  const pids = stdout.split("\n").filter((l) => /WebKitWebProces/.test(l)).map((l) => l.trim().split(/\s+/)[0]);
  let best = 0;
  for (const pid of pids) {
    const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
    best = Math.max(best, Number(/^Pss:\s+(\d+)/m.exec(rollup)[1]) / 1024);
  }
  return best;
}

const starts = [];
for (let i = 0; parts.includes("startup") && i < rounds; ++i) {
  starts.push(await withWindow(async (session) => startup(session)));
}
const timed = starts.filter((s) => s.editor !== null);
if (starts.length) console.log(`start-up over ${rounds} windows (${timed.length} observed before the editor was ready):`);
if (starts.length) console.log(`  page start to App drawn (the page without the editor): median ${fmt(median(starts.map((s) => s.app)))}`);
if (timed.length) console.log(`  page start to editor ready:                           median ${fmt(median(timed.map((s) => s.editor)))}`);
if (starts.length) console.log(`  page start to last Monaco file received:              median ${fmt(median(starts.map((s) => s.lastFile)))} (${starts[0].files} files)`);

if (parts.includes("preview")) await withWindow(async (session) => {
  await until("the code editor", () => session.run(`return !!window.monaco`), 30000);
  const a = await pdfOf(session, thirty("a"));
  const b = await pdfOf(session, thirty("b"));
  const previews = [];
  const plain = [];
  for (let i = 0; i < rounds; ++i) {
    previews.push(await preview(session, i % 2 ? b : a));
    plain.push(await plainPdfjs(session, i % 2 ? b : a));
  }
  console.log(`30-page PDF, ${rounds} rounds:`);
  console.log(`  preview, answer to last page drawn: median ${fmt(median(previews))}, ${(median(previews) / 30).toFixed(1)} ms per page`);
  console.log(`  pdf.js alone, same pages:           median ${fmt(median(plain))}, ${(median(plain) / 30).toFixed(1)} ms per page`);
});

if (parts.includes("memory")) await withWindow(async (session) => {
  await until("the code editor", () => session.run(`return !!window.monaco`), 30000);
  const a = await pdfOf(session, thirty("a"));
  const b = await pdfOf(session, thirty("b"));
  await preview(session, a);
  await sleep(3000);
  const one = await webProcessMemory();
  let ten = 0;
  for (let i = 1; i < 20; ++i) {
    await preview(session, i % 2 ? b : a);
    if (i === 9) {
      await sleep(3000);
      ten = await webProcessMemory();
    }
  }
  await sleep(3000);
  const twenty = await webProcessMemory();
  console.log(`web process memory (PSS): after 1 recompile ${one.toFixed(0)} MB, after 10 ${ten.toFixed(0)} MB, after 20 ${twenty.toFixed(0)} MB`);
});
