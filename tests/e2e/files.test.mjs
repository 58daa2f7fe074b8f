// Real GTK file dialogs answered by keystrokes, and the file plug-in's scope behind them.
import { test, before, after, afterEach } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, writeFileSync, existsSync, chmodSync } from "node:fs";
import { join } from "node:path";
import { Session, makeHome, until, startCall, answerDialog, closeStrayDialogs } from "./harness.mjs";

let home;
let session;
let folder;
let opened;

// The desktop's handler for the opener's schemes, in the test's own XDG folders: it
// records each URL it is launched with, one a line.
function fakeUrlHandler() {
  opened = join(home.root, "opened.txt");
  writeFileSync(opened, "");
  const handler = join(home.root, "record-url");
  writeFileSync(handler, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
  chmodSync(handler, 0o755);
  const types = ["http", "https", "mailto", "tel", "ftp"].map((s) => `x-scheme-handler/${s}`);
  const applications = join(home.env.XDG_DATA_HOME, "applications");
  mkdirSync(applications, { recursive: true });
  writeFileSync(join(applications, "pendrake-test-opener.desktop"),
    `[Desktop Entry]\nType=Application\nName=Recorder\nExec=${handler} %u\nMimeType=${types.join(";")};\n`);
  writeFileSync(join(home.env.XDG_CONFIG_HOME, "mimeapps.list"),
    `[Default Applications]\n${types.map((t) => `${t}=pendrake-test-opener.desktop`).join("\n")}\n`);
}

before(async () => {
  home = makeHome();
  folder = join(home.root, "docs ä");
  mkdirSync(folder);
  fakeUrlHandler();
  session = await Session.start({ ...home.env, PENDRAKE_TEST_LOG_CALLS: "1" });
});

after(async () => {
  await session?.close();
  home?.remove();
});

afterEach(() => closeStrayDialogs());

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

const openedUrls = () => readFileSync(opened, "utf8").split("\n").filter(Boolean);
const openerCalls = () => session.output().split("\n").filter((l) => l === "call plugin:opener|open_url").length;

test("a _blank link the opener allows goes to the desktop's handler; others go nowhere", async () => {
  const click = (href, target = "_blank") => session.run(`
    const a = document.createElement("a");
    a.href = arguments[0]; a.target = arguments[1]; a.textContent = "link";
    document.body.appendChild(a);
    a.click();
    a.remove();
    return location.href;
  `, href, target);
  const calls = openerCalls();

  assert.equal(await click("https://example.com/docs?q=1"), "pendrake://localhost/index.html");
  await until("the handler to record the link", () => openedUrls().length === 1);
  assert.deepEqual(openedUrls(), ["https://example.com/docs?q=1"]);
  assert.equal(openerCalls(), calls + 1);

  // Neither a scheme the opener does not take nor a plain link is sent; the next allowed
  // link, sent after them, shows they have had their turn.
  await click("ftp://example.com/file");
  await click("https://example.com/same-window", "");
  await click("mailto:someone@example.com");
  await until("the handler to record the second link", () => openedUrls().length === 2);
  assert.deepEqual(openedUrls(), ["https://example.com/docs?q=1", "mailto:someone@example.com"]);
  assert.equal(openerCalls(), calls + 2);

  // Called directly, a URL outside the scope is refused and launches nothing.
  assert.deepEqual(await session.invoke("plugin:opener|open_url", { url: "ftp://example.com/file" }),
    { ok: false, error: "Not allowed to open url ftp://example.com/file" });
  assert.deepEqual(await session.invoke("plugin:opener|open_url", { url: "https://example.com/direct" }),
    { ok: true, value: null });
  await until("the handler to record the direct call", () => openedUrls().length === 3);
  assert.deepEqual(openedUrls().slice(2), ["https://example.com/direct"]);
});

test("the page cannot navigate the window away", async () => {
  const navigated = await session.run(`
    location.href = "https://example.invalid/";
    await new Promise((r) => setTimeout(r, 500));
    return location.href;
  `).catch(() => null);
  const now = await session.run("return location.href");
  assert.equal(now, "pendrake://localhost/index.html", `after an attempted navigation (${navigated})`);
});
