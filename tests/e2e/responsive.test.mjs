// The window keeps working while a recognition call waits on the service: other calls are
// answered, the window resizes and redraws, and closing it ends the program at once.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { promisify } from "node:util";
import { Session, answerDialog, closeByKey, launch, makeHome, until, windowOf, xdotool, searchWindows } from "./harness.mjs";
import { startStandIn, sleep } from "./standin.mjs";

const execFileP = promisify(execFile);

const kDefaultDocument =
  "\\documentclass{article}\n\\usepackage{amsmath}\n\\usepackage{amssymb}\n\n" +
  "\\title{My Document}\n\\author{Author}\n\\date{\\today}\n\n\\begin{document}\n\n" +
  "\\maketitle\n\n\\section{Introduction}\n\nHello, world! Here is the quadratic formula:\n\n" +
  "\\begin{equation}\n  x = \\frac{-b \\pm \\sqrt{b^2 - 4ac}}{2a}\n\\end{equation}\n\n" +
  "\\end{document}\n";

// Replies the recognition service would give; a translation is held until the test lets it go.
let release = () => {};
const keysSeen = [];
async function messages(request) {
  const body = request.json();
  if (body.messages?.[0]?.content?.some?.((part) => part.type === "image")) {
    const held = new AbortController();
    release = () => held.abort();
    // Never longer than the client's own time limit, whatever the test does.
    await sleep(25000, AbortSignal.any([held.signal, request.signal]));
    return { json: { content: [{ type: "text", text: "  x^{2} + 1 \n" }] } };
  }
  keysSeen.push(request.headers["x-api-key"]);
  await sleep(300);
  return { json: { id: "msg" } };
}

let standIn;
let home;
let session;
let image;

before(async () => {
  standIn = await startStandIn({ hosts: { "api.anthropic.com": messages } });
  home = makeHome();
  image = join(home.root, "note.png");
  writeFileSync(image, Buffer.from("89504e470d0a1a0a", "hex"));
  session = await Session.start({ ...home.env, ...standIn.env });
});

after(async () => {
  release();
  await session?.close();
  await standIn?.stop();
  home?.remove();
});

// Starts a call in the page and marks it settled there, so the test can see it is pending.
async function begin(slot, cmd, args) {
  await session.run(
    `window.__calls = window.__calls || {};
     const call = window.__calls[arguments[0]] = { settled: false };
     call.answer = window.__PENDRAKE_IPC__.invoke(arguments[1], arguments[2]).then(
       (value) => ({ ok: true, value }), (error) => ({ ok: false, error }))
       .finally(() => { call.settled = true; });
     return true;`,
    slot, cmd, args);
  return {
    settled: () => session.run("return window.__calls[arguments[0]].settled", slot),
    answer: () => session.run("return await window.__calls[arguments[0]].answer", slot),
  };
}

// Only an image picked in the open dialog may be read; this opens that dialog from the page.
const kPickScript = `window.__PENDRAKE_IPC__.invoke("plugin:dialog|open", { options: { multiple: false } })`;
async function pick(path) {
  await session.run(`window.__picked = ${kPickScript}; return true;`);
  await answerDialog("Open File", path);
  assert.equal(await session.run("return await window.__picked"), path);
}

// The colour at (x, y) of an X window, read from the X server itself.
async function pixel(windowId, x, y) {
  const { stdout } = await execFileP("xwd", ["-silent", "-id", windowId],
    { encoding: "buffer", maxBuffer: 64 * 1024 * 1024 });
  const field = (i) => stdout.readUInt32BE(4 * i);
  const [headerSize, bitsPerPixel, bytesPerLine, ncolors] = [field(0), field(11), field(12), field(19)];
  const [redMask, greenMask, blueMask, byteOrder] = [field(14), field(15), field(16), field(7)];
  const at = headerSize + 12 * ncolors + y * bytesPerLine + x * (bitsPerPixel / 8);
  const value = byteOrder === 0 ? stdout.readUInt32LE(at) : stdout.readUInt32BE(at);
  const channel = (mask) => ((value & mask) >>> (31 - Math.clz32(mask & -mask))) & 0xff;
  return [channel(redMask), channel(greenMask), channel(blueMask)];
}

async function showColour(rgb) {
  await session.run(
    `let probe = document.getElementById("__probe");
     if (!probe) {
       probe = document.createElement("div");
       probe.id = "__probe";
       probe.style.cssText = "position:fixed;inset:0;z-index:2147483647";
       document.body.appendChild(probe);
     }
     probe.style.background = "rgb(" + arguments[0].join(",") + ")";
     return true;`,
    rgb);
}

test("while a translation waits, compiles and refusals answer and the window resizes and redraws", async () => {
  await pick(image);
  const translation = await begin("ocr", "translate_handwriting", { imagePath: image, apiKey: "sk-held" });
  await until("the translation to reach the stand-in", () =>
    standIn.requests.some((r) => r.json().messages?.[0]?.content?.some?.((p) => p.type === "image")));

  const compiled = await session.invoke("compile_latex", { source: kDefaultDocument });
  assert.equal(compiled.ok, true, JSON.stringify(compiled));
  assert.equal(compiled.value.success, true, compiled.value.error);
  assert.ok(compiled.value.pdf_base64.startsWith("JVBER"), "a PDF");

  const refused = await session.run(
    `const t = performance.now();
     let error;
     try { await window.__PENDRAKE_IPC__.invoke("test_api_key", { key: null }); } catch (e) { error = e; }
     return { error, ms: performance.now() - t };`);
  assert.equal(refused.error, "invalid args `key` for command `test_api_key`: invalid type: null, expected a string");
  // Generous for a loaded machine; the held call would otherwise keep it for the whole hold.
  assert.ok(refused.ms < 2000, `refused in ${refused.ms} ms`);

  const id = (await searchWindows("--name", "^Pendrake$"))[0];
  await xdotool("windowsize", id, "1100", "760");
  await until("the page to take the new width", async () =>
    (await session.run("return window.innerWidth")) === 1100);
  for (const colour of [[10, 200, 30], [200, 20, 160]]) {
    await showColour(colour);
    await until(`the window to show ${colour}`, async () =>
      JSON.stringify(await pixel(id, 550, 400)) === JSON.stringify(colour));
  }

  assert.equal(await translation.settled(), false, "the translation is still waiting");
  release();
  assert.deepEqual(await translation.answer(), {
    ok: true,
    value: { success: true, latex: "x^{2} + 1", error: null },
  });
});

test("key-store and recognition calls sent together run one after another in order", async () => {
  const key = "  sk-ant-order ü ";
  const stored = await session.run(
    `const ipc = window.__PENDRAKE_IPC__;
     const saved = ipc.invoke("save_api_key", { key: arguments[0] });
     const loaded = ipc.invoke("load_api_key");
     return [await saved, await loaded];`,
    key);
  assert.deepEqual(stored, [null, key]);

  keysSeen.length = 0;
  const checks = await session.run(
    `const ipc = window.__PENDRAKE_IPC__;
     return await Promise.all(["k1", "k2", "k3"].map((key) => ipc.invoke("test_api_key", { key })));`);
  assert.deepEqual(checks, [null, null, null]);
  assert.deepEqual(keysSeen, ["k1", "k2", "k3"]);
  const checked = standIn.requests.filter((r) => ["k1", "k2", "k3"].includes(r.headers["x-api-key"]));
  for (let i = 1; i < checked.length; ++i) {
    assert.ok(checked[i].receivedAt >= checked[i - 1].answeredAt, `call ${i + 1} started after call ${i} was answered`);
  }
});

test("closing the window while a translation waits exits 0 at once", async () => {
  const own = makeHome();
  const script = `${kPickScript}.then((imagePath) => window.__PENDRAKE_IPC__.invoke(
    "translate_handwriting", { imagePath, apiKey: "sk-closing" }));`;
  const before = standIn.requests.length;
  const run = launch({ ...own.env, ...standIn.env, PENDRAKE_TEST_PAGE_SCRIPT: script });
  try {
    const id = await windowOf(run);
    await answerDialog("Open File", image);
    await until("the translation to reach the stand-in", () =>
      standIn.requests.slice(before).some((r) => r.headers["x-api-key"] === "sk-closing"));
    // The held translation never answers, so a program it held would outlast every press.
    const outcome = await closeByKey(run, id, "ctrl+w");
    assert.equal(outcome.code, 0);
    assert.ok(outcome.afterKey < 5000, `exited ${outcome.afterKey} ms after Ctrl+W`);
  } finally {
    run.stop();
    release();
    own.remove();
  }
});
