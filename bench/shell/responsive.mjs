// How the window answers while a recognition call waits on the service: round trips of a
// refused call, of a driver request served by the main thread (the window's size) and of a
// compile of the default document, idle and with a translation held at the stand-in.
// Run: tests/support/with-test-ca.sh tests/support/with-display.sh \
//        node bench/shell/responsive.mjs [rounds]   (PENDRAKE_PROGRAM names the test build)
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { Session, answerDialog, makeHome, until } from "../../tests/e2e/harness.mjs";
import { startStandIn, sleep } from "../../tests/e2e/standin.mjs";

const rounds = Number(process.argv[2] || 30);
const document =
  "\\documentclass{article}\n\\usepackage{amsmath}\n\\usepackage{amssymb}\n\n" +
  "\\title{My Document}\n\\author{Author}\n\\date{\\today}\n\n\\begin{document}\n\n" +
  "\\maketitle\n\n\\section{Introduction}\n\nHello, world! Here is the quadratic formula:\n\n" +
  "\\begin{equation}\n  x = \\frac{-b \\pm \\sqrt{b^2 - 4ac}}{2a}\n\\end{equation}\n\n" +
  "\\end{document}\n";

const held = new AbortController();
const standIn = await startStandIn({
  hosts: {
    "api.anthropic.com": async (request) => {
      await sleep(120000, AbortSignal.any([held.signal, request.signal]));
      return { json: { content: [{ type: "text", text: "x" }] } };
    },
  },
});
const home = makeHome();
const image = join(home.root, "note.png");
writeFileSync(image, "png");
const session = await Session.start({ ...home.env, ...standIn.env });

const stats = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return { median: +s[Math.floor(s.length / 2)].toFixed(2), p95: +s[Math.floor(s.length * 0.95)].toFixed(2) };
};

async function measure() {
  const refused = await session.run(
    `const out = [];
     for (let i = 0; i < arguments[0]; ++i) {
       const t = performance.now();
       await window.__PENDRAKE_IPC__.invoke("test_api_key", { key: null }).catch(() => {});
       out.push(performance.now() - t);
     }
     return out;`, rounds);
  const rect = [];
  for (let i = 0; i < rounds; ++i) {
    const t = performance.now();
    await session.cmd("GET", "/window/rect");
    rect.push(performance.now() - t);
  }
  const compile = [];
  for (let i = 0; i < 3; ++i) {
    const t = performance.now();
    const r = await session.invoke("compile_latex", { source: document });
    if (!r.ok || !r.value.success) throw new Error("compile failed");
    compile.push(performance.now() - t);
  }
  return { refusedCallMs: stats(refused), driverWindowRectMs: stats(rect), compileMs: stats(compile) };
}

try {
  await until("the page's channel", () => session.run("return !!window.__PENDRAKE_IPC__"));
  const idle = await measure();
  // Only an image picked in the open dialog may be read.
  await session.run(
    `window.__picked = window.__PENDRAKE_IPC__.invoke("plugin:dialog|open", { options: { multiple: false } });
     return true;`);
  await answerDialog("Open File", image);
  await session.run("return await window.__picked");
  await session.run(
    `window.__held = window.__PENDRAKE_IPC__.invoke("translate_handwriting", { imagePath: arguments[0], apiKey: "k" });
     return true;`, image);
  await until("the translation at the stand-in", () => standIn.requests.length > 0);
  const waiting = await measure();
  held.abort();
  const t = performance.now();
  await session.run("return await window.__held");
  console.log(JSON.stringify({ rounds, idle, whileTranslationHeld: waiting,
    translationAnsweredMsAfterRelease: +(performance.now() - t).toFixed(1) }));
} finally {
  held.abort();
  await session.close();
  await standIn.stop();
  home.remove();
}
