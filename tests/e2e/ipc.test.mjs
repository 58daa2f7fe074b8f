// The page's typed command wrappers (ui/src/ipc), run in the real window: each one's
// argument keys and payload are what the bridge decodes, so every call gets its command's
// real answer, never an "invalid args" refusal. One row per command.
import { test, before, after, afterEach } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, writeFileSync, mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { Session, makeHome, until, answerDialog, closeStrayDialogs } from "./harness.mjs";

const ui = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "ui");

// The wrappers bundled from their TypeScript sources with the front end's own bundler.
async function wrappersScript() {
  const root = join(ui, "node_modules", "rolldown");
  const exported = JSON.parse(readFileSync(join(root, "package.json"), "utf8")).exports["."];
  const entry = typeof exported === "string" ? exported : exported.import ?? exported.default;
  const { build } = await import(pathToFileURL(join(root, entry)).href);
  const out = await build({
    input: join(ui, "src", "ipc", "index.ts"),
    write: false,
    logLevel: "silent",
    output: { format: "iife", name: "__pendrakeWrappers" },
  });
  return out.output[0].code;
}

let home;
let session;
let folder;

before(async () => {
  home = makeHome();
  folder = join(home.root, "wrapped ü");
  mkdirSync(folder);
  session = await Session.start(home.env);
  const script = await wrappersScript();
  await session.run(`${script}\nwindow.__wrappers = __pendrakeWrappers; return true;`);
});

after(async () => {
  await session?.close();
  home?.remove();
});

afterEach(() => closeStrayDialogs());

// Starts `expression` (over the wrappers `w`) in the page; the returned function waits for
// its outcome, with bytes shown as a list of numbers.
async function start(expression, ...args) {
  const slot = `call${Math.random()}`;
  await session.run(
    `const w = window.__wrappers;
     window.__wrapped = window.__wrapped || {};
     window.__wrapped[arguments[0]] = (async () => (${expression}))().then(
       (value) => ({ ok: true, value: value instanceof Uint8Array ? { bytes: [...value] } : value }),
       (error) => ({ ok: false, error: w.errorText(error) }));
     return true;`,
    slot,
    ...args,
  );
  return () => session.run(`return await window.__wrapped[arguments[0]];`, slot);
}

async function call(expression, ...args) {
  return (await start(expression, ...args))();
}

const bytesOf = (text) => ({ bytes: [...Buffer.from(text, "utf8")] });

test("each wrapper's call is decoded by the bridge and gets its command's answer", async (t) => {
  const picked = join(folder, "picked.tex");
  writeFileSync(picked, "% grüße\n");
  const saveTarget = join(folder, "saved (1).tex");

  const rows = [
    ["compile_latex", async () => {
      const answer = await call(`w.compileLatex(arguments[1])`,
        "\\documentclass{article}\\begin{document}wrapped\\end{document}");
      assert.equal(answer.ok, true, JSON.stringify(answer));
      assert.equal(answer.value.success, true, answer.value.error);
      assert.ok(answer.value.pdf_base64.startsWith("JVBERi0"), "the answer holds a PDF");
    }],
    ["translate_handwriting", async () => {
      // An image not picked in a dialog is refused before anything is read or sent: the path
      // arrived, and so did the key, or the bridge would have refused the call.
      const unpicked = join(folder, "no such image.png");
      const answer = await call(`w.translateHandwriting(arguments[1], arguments[2])`, unpicked, "sk-ant-e2e");
      assert.deepEqual(answer, { ok: true, value: {
        success: false, latex: null, error: `forbidden path: ${unpicked}` } });
    }],
    ["test_api_key", async () => {
      // A control byte inside the key stops the request before it is built.
      const answer = await call(`w.testApiKey(arguments[1])`, "sk\u0001ant");
      assert.deepEqual(answer, { ok: false, error: "Network error: builder error" });
    }],
    ["save_api_key", async () => {
      assert.deepEqual(await call(`w.saveApiKey(arguments[1])`, "sk-ant wrapped ü"), { ok: true, value: null });
    }],
    ["load_api_key", async () => {
      assert.deepEqual(await call(`w.loadApiKey()`), { ok: true, value: "sk-ant wrapped ü" });
    }],
    ["delete_api_key", async () => {
      assert.deepEqual(await call(`w.deleteApiKey()`), { ok: true, value: null });
      assert.deepEqual(await call(`w.loadApiKey()`),
        { ok: false, error: "No matching entry found in secure storage" });
    }],
    ["plugin:dialog|open", async () => {
      const settle = await start(`w.openDialog([w.LATEX_FILTER])`);
      await answerDialog("Open File", picked);
      assert.deepEqual(await settle(), { ok: true, value: picked });
    }],
    ["plugin:fs|read_text_file", async () => {
      assert.deepEqual(await call(`w.readTextFile(arguments[1])`, picked), { ok: true, value: bytesOf("% grüße\n") });
    }],
    ["plugin:dialog|save", async () => {
      const settle = await start(`w.saveDialog([w.LATEX_FILTER], "document.tex")`);
      await answerDialog("Save File", saveTarget, { save: true });
      assert.deepEqual(await settle(), { ok: true, value: saveTarget });
    }],
    ["plugin:fs|write_text_file", async () => {
      assert.deepEqual(await call(`w.writeTextFile(arguments[1], arguments[2])`, saveTarget, "\\section{Ü}\r\n"),
        { ok: true, value: null });
      assert.equal(readFileSync(saveTarget, "utf8"), "\\section{Ü}\r\n");
    }],
    ["plugin:fs|write_file", async () => {
      assert.deepEqual(await call(`w.writeFile(arguments[1], new Uint8Array(arguments[2]))`, saveTarget, [0, 255, 37, 80]),
        { ok: true, value: null });
      assert.deepEqual([...readFileSync(saveTarget)], [0, 255, 37, 80]);
    }],
  ];
  for (const [command, check] of rows) {
    await t.test(command, check);
  }
});
