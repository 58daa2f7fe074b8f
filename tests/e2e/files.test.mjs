// Real GTK file dialogs answered by keystrokes, and the file plug-in's scope behind them.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, writeFileSync, existsSync } from "node:fs";
import { join } from "node:path";
import { Session, makeHome, until, startCall, answerDialog } from "./harness.mjs";

let home;
let session;
let folder;

before(async () => {
  home = makeHome();
  folder = join(home.root, "docs ä");
  mkdirSync(folder);
  session = await Session.start(home.env);
  await until("the page's channel", () => session.run("return !!window.__PENDRAKE_IPC__"));
});

after(async () => {
  await session?.close();
  home?.remove();
});

const latexFilter = { name: "LaTeX Source", extensions: ["tex"] };

test("a file picked in the open dialog can be read, its neighbour cannot", async () => {
  const picked = join(folder, "thesis.tex");
  const neighbour = join(folder, "other.tex");
  writeFileSync(picked, "\\documentclass{article}\n% grüße\n");
  writeFileSync(neighbour, "secret");

  const before = await session.invoke("plugin:fs|read_text_file", { path: picked });
  assert.deepEqual(before, { ok: false, error: `forbidden path: ${picked}` });

  const settle = await startCall(session, "open", "plugin:dialog|open", {
    options: { multiple: false, filters: [latexFilter] },
  });
  await answerDialog("Open File", picked);
  assert.deepEqual(await settle(), { ok: true, value: picked });

  const read = await session.run(
    `const bytes = await window.__PENDRAKE_IPC__.invoke("plugin:fs|read_text_file", { path: arguments[0] });
     return new TextDecoder().decode(bytes);`,
    picked,
  );
  assert.equal(read, "\\documentclass{article}\n% grüße\n");

  const other = await session.invoke("plugin:fs|read_text_file", { path: neighbour });
  assert.deepEqual(other, { ok: false, error: `forbidden path: ${neighbour}` });
});

test("cancelling a dialog answers null", async () => {
  const settle = await startCall(session, "cancel", "plugin:dialog|open", {
    options: { multiple: false, filters: [latexFilter] },
  });
  await answerDialog("Open File", "", { cancel: true });
  assert.deepEqual(await settle(), { ok: true, value: null });
});

test("a path chosen in the save dialog is writable before it exists, as text and as bytes", async () => {
  const target = join(folder, "new file ü.tex");
  assert.equal(existsSync(target), false);
  const settle = await startCall(session, "save", "plugin:dialog|save", {
    options: { filters: [latexFilter], defaultPath: "document.tex" },
  });
  await answerDialog("Save File", target, { save: true });
  assert.deepEqual(await settle(), { ok: true, value: target });

  const text = "\\section{Ü}\r\nline\n";
  const wrote = await session.run(
    `return await window.__PENDRAKE_IPC__.invoke("plugin:fs|write_text_file",
       new TextEncoder().encode(arguments[1]),
       { headers: { path: encodeURIComponent(arguments[0]), options: "{}" } });`,
    target,
    text,
  );
  assert.equal(wrote, null);
  assert.equal(readFileSync(target, "utf8"), text);

  // 10 MB of every byte value, through the raw body, read back byte for byte.
  const size = 10 * 1024 * 1024;
  const result = await session.run(
    `const size = arguments[1];
     const bytes = new Uint8Array(size);
     for (let i = 0; i < size; ++i) bytes[i] = (i * 7 + (i >> 11)) & 255;
     await window.__PENDRAKE_IPC__.invoke("plugin:fs|write_file", bytes,
       { headers: { path: encodeURIComponent(arguments[0]), options: "{}" } });
     const back = await window.__PENDRAKE_IPC__.invoke("plugin:fs|read_text_file", { path: arguments[0] });
     if (back.length !== size) return "length " + back.length;
     for (let i = 0; i < size; ++i) if (back[i] !== bytes[i]) return "differs at " + i;
     return "same";`,
    target,
    size,
  );
  assert.equal(result, "same");
  const onDisk = readFileSync(target);
  assert.equal(onDisk.length, size);
  assert.equal(onDisk[12345], (12345 * 7 + (12345 >> 11)) & 255);
});

test("a link with target _blank does not navigate the window", async () => {
  const result = await session.run(`
    const a = document.createElement("a");
    a.href = "https://example.invalid/"; a.target = "_blank"; a.textContent = "link";
    document.body.appendChild(a);
    a.click();
    await new Promise((r) => setTimeout(r, 500));
    a.remove();
    return location.href;
  `);
  assert.equal(result, "pendrake://localhost/index.html");
  const navigated = await session.run(`
    location.href = "https://example.invalid/";
    await new Promise((r) => setTimeout(r, 500));
    return location.href;
  `).catch(() => null);
  const now = await session.run("return location.href");
  assert.equal(now, "pendrake://localhost/index.html", `after an attempted navigation (${navigated})`);
});
