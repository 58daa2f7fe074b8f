// The code editor and the preview in the real window, Monaco served by the loopback CDN
// stand-in. Run by hand under both wrappers, with PENDRAKE_PROGRAM naming the test build:
//   tests/support/with-test-ca.sh tests/support/with-display.sh node bench/ui/editor_preview.mjs [rounds] [parts]
// where parts is a comma-separated choice of startup, preview, memory, long (all by default).
// Prints: page start to editor ready against page start to App drawn (the page without the
// editor); preview time per page of a 30-page PDF against pdf.js alone drawing the same pages
// in the same web view; the web process's memory after 1 and after 20 recompiles; for a
// 40-page report with a figure on every fourth page and a 400-page one, the time from the
// answer to the last page drawn and the web process's memory once drawn, and pdf.js alone
// drawing the 40 pages with and without the document options the preview uses.
import { readFileSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { Session, makeHome, until, sleep } from "../../tests/e2e/harness.mjs";
import { startStandIn } from "../../tests/e2e/standin.mjs";
import { MONACO_HOST, monacoHandler } from "../../tests/e2e/monaco-cdn.mjs";
import { png } from "../../tests/e2e/page-pixels.mjs";

const execFileP = promisify(execFile);
const rounds = Number(process.argv[2] || 5);
const parts = (process.argv[3] || "startup,preview,memory,long").split(",");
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
    return await run(session, home);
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

// A report of `pages` pages, a figure (an RGBA PNG, so drawn through its soft mask) on every
// `every`-th page and text with formulas on the others.
const report = (pages, every, figure, tag) =>
  `\\documentclass{article}\\usepackage{amsmath}\\usepackage{graphicx}\\begin{document}${Array.from({ length: pages }, (_, i) =>
    `\\section{Part ${i + 1} ${tag}} ${i % every === 0 ? `\\includegraphics[width=12cm]{${figure}}\\par ` : ""}${"Some text with $x^2 + y^2 = z^2$ in it. ".repeat(i % every === 0 ? 10 : 40)}`).join("\n\\newpage\n")}\n\\end{document}`;
const figurePng = () =>
  png(800, 600, 4, (x, y) => [(x * 7 + y) % 256, (y * 3) % 256, (x ^ y) % 256, 96 + ((x + y) % 160)]);

// Answers the page's next compile with `pdf` and resolves once all its `count` pages are
// drawn: milliseconds from the answer to the last page's ink.
async function preview(session, pdf, count = 30) {
  return session.run(`
    const [pdf, count] = arguments;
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
      if (pages.length === count && !pages.some((c) => "old" in c.dataset) && inked(pages[count - 1])) break;
    }
    return performance.now() - window.__benchAnswered;`, pdf, count);
}

// The same pages drawn by pdf.js alone into detached canvases, one after the other, at
// `scale`, the document opened with `options`.
async function plainPdfjs(session, pdf, scale = 1.5, options = {}) {
  return session.run(`
    const pdfjs = await import("https://${MONACO_HOST}${PDFJS_PATH}");
    const script = document.querySelector("script[src]").getAttribute("src");
    const text = await (await fetch(script)).text();
    pdfjs.GlobalWorkerOptions.workerSrc = "/" + text.match(/assets\\/pdf\\.worker\\.min-[A-Za-z0-9_-]+\\.mjs/)[0];
    const [pdf, scale, options] = arguments;
    const bytes = Uint8Array.from(atob(pdf), (c) => c.charCodeAt(0));
    const t = performance.now();
    const task = pdfjs.getDocument({ ...options, data: bytes });
    const doc = await task.promise;
    for (let n = 1; n <= doc.numPages; ++n) {
      const page = await doc.getPage(n);
      const viewport = page.getViewport({ scale });
      const canvas = document.createElement("canvas");
      canvas.width = Math.floor(viewport.width);
      canvas.height = Math.floor(viewport.height);
      await page.render({ canvasContext: canvas.getContext("2d"), viewport, canvas }).promise;
    }
    const ms = performance.now() - t;
    await task.destroy();
    return ms;`, pdf, scale, options);
}

// Proportional set size of the window's web process, in MB (resident size with `rss`).
async function webProcessMemory(field = "Pss") {
  const { stdout } = await execFileP("ps", ["-eo", "pid,comm"]);
  const pids = stdout.split("\n").filter((l) => /WebKitWebProces/.test(l)).map((l) => l.trim().split(/\s+/)[0]);
  let best = 0;
  for (const pid of pids) {
    const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
    best = Math.max(best, Number(new RegExp(`^${field}:\\s+(\\d+)`, "m").exec(rollup)[1]) / 1024);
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

if (parts.includes("long")) await withWindow(async (session, home) => {
  await until("the code editor", () => session.run(`return !!window.monaco`), 30000);
  const figure = join(home.root, "figure.png");
  writeFileSync(figure, figurePng());
  // Memory per page first, in a web process that has drawn nothing larger: one page drawn,
  // then 400.
  const one = await pdfOf(session, report(1, 20, figure, "c"));
  const long = await pdfOf(session, report(400, 20, figure, "d"));
  await preview(session, one, 1);
  await sleep(3000);
  const base = { pss: await webProcessMemory(), rss: await webProcessMemory("Rss") };
  const longMs = await preview(session, long, 400);
  await sleep(3000);
  const full = { pss: await webProcessMemory(), rss: await webProcessMemory("Rss") };
  const shown = await session.run(`return { dpr: devicePixelRatio, width: innerWidth, height: innerHeight }`);
  const canvas = await session.run(`const c = document.querySelector(".pdf-canvas-container > canvas"); return [c.width, c.height];`);
  console.log(`window ${shown.width}×${shown.height} at ratio ${shown.dpr}, pages drawn at ${canvas.join("×")} pixels`);
  console.log(`400-page report (a figure on every twentieth page): answer to last page drawn ${fmt(longMs)}, ${(longMs / 400).toFixed(1)} ms per page`);
  console.log(`  web process memory: 1 page ${base.pss.toFixed(0)} MB PSS / ${base.rss.toFixed(0)} MB RSS; 400 pages ${full.pss.toFixed(0)} MB PSS / ${full.rss.toFixed(0)} MB RSS; ${((full.pss - base.pss) / 399).toFixed(2)} MB PSS per page`);

  const forty = [await pdfOf(session, report(40, 4, figure, "a")), await pdfOf(session, report(40, 4, figure, "b"))];
  const times = [];
  for (let i = 0; i < rounds; ++i) times.push(await preview(session, forty[i % 2], 40));
  console.log(`40-page report with a figure on every fourth page:`);
  console.log(`  preview, answer to last page drawn: median ${fmt(median(times))}, ${(median(times) / 40).toFixed(1)} ms per page`);
  // pdf.js alone at the preview's scale: what each document option costs.
  const scale = canvas[0] / 612;
  for (const [name, options] of [
    ["library defaults", {}],
    ["no offscreen canvas", { isOffscreenCanvasSupported: false }],
    ["no offscreen canvas, glyphs as paths", { isOffscreenCanvasSupported: false, disableFontFace: true }],
  ]) {
    const ms = [];
    for (let i = 0; i < rounds; ++i) ms.push(await plainPdfjs(session, forty[i % 2], scale, options));
    console.log(`  pdf.js alone, ${name}:`.padEnd(60) + `median ${fmt(median(ms))}, ${(median(ms) / 40).toFixed(1)} ms per page`);
  }
});
