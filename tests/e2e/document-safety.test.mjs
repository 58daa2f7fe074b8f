// A document is never lost or silently changed, in the real window with real GTK dialogs:
// Open starts a fresh undo history, a file that is not UTF-8 is refused untouched and leaves
// the edits it was to replace, a double-click on Save asks and writes once, Edit › Cut cuts,
// and a toolbar click or a dialog leaves the keys with the editor.
import { test, before, after, afterEach } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { until, sleep, xdotool, execFileP, answerDialog, closeStrayDialogs, searchWindows } from "./harness.mjs";
import { editorJs, openEditorWindow, editorText, focusEditorAt, type, key, editMenu, screenPoint, windowId } from "./editor-window.mjs";
import { answer } from "./question.mjs";

let opened;
let home;
let session;

before(async () => {
  opened = await openEditorWindow({ PENDRAKE_TEST_LOG_CALLS: "1" });
  ({ home, session } = opened);
  // What the page sees of the clicks on Save: a double-click must arrive as one.
  await session.run(`
    window.__saveClicks = [];
    for (const type of ["click", "dblclick"]) {
      document.addEventListener(type, (e) => {
        if (e.target.closest?.('button[title^="Save .tex"]')) window.__saveClicks.push(type + " " + e.detail);
      }, true);
    }
    return true;`);
});

after(() => opened?.close());

afterEach(() => closeStrayDialogs());

const toast = () => session.run(`return document.querySelector(".toast")?.textContent ?? null`);
const fileName = () => session.run(`return document.querySelector(".toolbar-filename").textContent`);
const calls = (cmd) => session.output().split("\n").filter((l) => l === `call ${cmd}`).length;
const visibleDialogs = (title) => searchWindows("--name", `^${title}$`);

const SAVE = "Save .tex (Ctrl+S) \u2014 double-click for Save As";
const COMPILE = "Compile LaTeX (Ctrl+Enter)";
const OPEN = "Open .tex file (Ctrl+O)";
const B_TEXT = "\\documentclass{article}\n% B: grüße\n\\begin{document}\nB\n\\end{document}\n";

// Clicks a toolbar button with the pointer, as a user does: the press moves WebKit's focus.
async function clickButton(title, { double = false } = {}) {
  const rect = await session.run(
    `const r = document.querySelector(\`button[title="\${arguments[0]}"]\`).getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];`,
    title,
  );
  const [x, y] = await screenPoint(session, rect[0], rect[1]);
  await refocusWindow();
  await xdotool("mousemove", String(x), String(y));
  await xdotool("click", ...(double ? ["--repeat", "2", "--delay", "10"] : []), "1");
}

// A double-click on Save, checked to have reached the page as two clicks and a double-click
// (the dialog of a first Save could otherwise map under the pointer in time for the second).
async function doubleClickSave() {
  await session.run("window.__saveClicks.length = 0; return true;");
  await clickButton(SAVE, { double: true });
  await until("the double-click", async () => (await session.run("return window.__saveClicks")).length === 3);
  assert.deepEqual(await session.run("return window.__saveClicks"), ["click 1", "click 2", "dblclick 2"]);
}

// Without a window manager nobody hands the window its focus back when a menu or a dialog
// closes: this does what the desktop's would.
async function refocusWindow() {
  await xdotool("windowfocus", "--sync", await windowId());
}

// Opens `path` with Ctrl+O from the editor and the real dialog, and waits for `outcome`, the
// toast that the Open ends with. With unsaved edits the question about them comes first and
// gets the answer `unsaved`; without, nothing may ask.
async function openFile(path, outcome, { unsaved = null } = {}) {
  const asked = calls("plugin:dialog|message");
  await focusEditorAt(session, 1);
  await key("ctrl+o");
  if (unsaved !== null) await answer(unsaved);
  await answerDialog("Open File", path);
  await until(`the toast "${outcome}"`, async () => (await toast()) === outcome);
  assert.equal(calls("plugin:dialog|message"), asked + (unsaved === null ? 0 : 1), "the question about unsaved changes");
}

// Ctrl+S in the focused editor, for a document with a path; waits for its toast.
async function saveByKey(name) {
  const writes = calls("plugin:fs|write_text_file");
  await key("ctrl+s");
  await until("the save", () => calls("plugin:fs|write_text_file") > writes);
  await until(`the toast "Saved ${name}"`, async () => (await toast()) === `Saved ${name}`);
}

// Whether any dialog titled `title` maps within `ms`.
async function dialogAppears(title, ms) {
  return until(`a dialog "${title}"`, async () => (await visibleDialogs(title)).length > 0, ms).then(() => true, () => false);
}

test("a double-click on Save of an untitled document asks once and writes once", async () => {
  assert.equal(await fileName(), "Untitled");
  const target = join(home.root, "first.tex");
  const text = await editorText(session);
  const [dialogs, writes] = [calls("plugin:dialog|save"), calls("plugin:fs|write_text_file")];
  await doubleClickSave();
  await answerDialog("Save File", target, { save: true });
  await until("the saved file", () => calls("plugin:fs|write_text_file") > writes);
  assert.equal(await dialogAppears("Save File", 1500), false, "no second dialog");
  assert.equal(calls("plugin:dialog|save"), dialogs + 1);
  assert.equal(calls("plugin:fs|write_text_file"), writes + 1);
  assert.deepEqual(readFileSync(target), Buffer.from(text, "utf8"));
  assert.equal(await fileName(), "first.tex");
});

test("a double-click on Save with a path writes once and then asks for Save As, once", async () => {
  const [dialogs, writes] = [calls("plugin:dialog|save"), calls("plugin:fs|write_text_file")];
  await doubleClickSave();
  await answerDialog("Save File", "", { cancel: true });
  assert.equal(await dialogAppears("Save File", 1500), false, "no second dialog");
  assert.equal(calls("plugin:fs|write_text_file"), writes + 1);
  assert.equal(calls("plugin:dialog|save"), dialogs + 1);
  assert.equal(await fileName(), "first.tex");
});

test("no undo after Open reaches the previous document, and Save writes the opened bytes", async () => {
  const b = join(home.root, "B.tex");
  writeFileSync(b, B_TEXT);
  const first = readFileSync(join(home.root, "first.tex"));
  await focusEditorAt(session, 1);
  await type(session, "typed before ");
  await openFile(b, "Opened B.tex", { unsaved: "Discard" });
  assert.deepEqual(readFileSync(join(home.root, "first.tex")), first, "Discard writes nothing");
  assert.equal(await editorText(session), B_TEXT);
  assert.equal(await fileName(), "B.tex");

  await focusEditorAt(session, 2);
  for (let i = 0; i < 4; ++i) await key("ctrl+z");
  await editMenu("Undo");
  await sleep(300);
  assert.equal(await editorText(session), B_TEXT);
  assert.equal(await session.run(`return ${editorJs}.getModel().canUndo()`), false);

  await focusEditorAt(session, 2);
  await saveByKey("B.tex");
  assert.deepEqual(readFileSync(b), Buffer.from(B_TEXT, "utf8"));

  // Typing in the opened document stays undoable, back to the opened text and no further.
  await focusEditorAt(session, 4);
  await type(session, "x");
  assert.notEqual(await editorText(session), B_TEXT);
  for (let i = 0; i < 3; ++i) await key("ctrl+z");
  await until("the typing undone", async () => (await editorText(session)) === B_TEXT);
});

test("a Latin-1 file is refused after Discard; the edits, the name and the file stay as they were", async () => {
  const latin1 = join(home.root, "L.tex");
  const bytes = Buffer.from("caf\xe9\n", "latin1");
  writeFileSync(latin1, bytes);
  const modified = statSync(latin1).mtimeMs;
  assert.equal(await editorText(session), B_TEXT);
  await focusEditorAt(session, 2);
  await type(session, "%");
  const [text, name] = [await editorText(session), await fileName()];
  assert.notEqual(text, B_TEXT);
  await openFile(latin1, `Failed to open: ${latin1} is not UTF-8 text`, { unsaved: "Discard" });
  assert.equal(await editorText(session), text);
  assert.equal(await fileName(), name);

  // A save goes to the document's own path, not to the refused file.
  await focusEditorAt(session, 1);
  await saveByKey(name);
  assert.deepEqual(readFileSync(join(home.root, name)), Buffer.from(text, "utf8"));
  assert.deepEqual(readFileSync(latin1), bytes);
  assert.equal(statSync(latin1).mtimeMs, modified);

  // The undo history is untouched: one step takes back the typing, and none goes further.
  await key("ctrl+z");
  await until("the typing undone", async () => (await editorText(session)) === B_TEXT);
  assert.equal(await session.run(`return ${editorJs}.getModel().canUndo()`), false, "the undo history is untouched");
});

test("Edit › Cut from the menu cuts the selection, as one undoable step", async () => {
  await focusEditorAt(session, 1);
  const before = await editorText(session);
  await session.run(`${editorJs}.setSelection({ startLineNumber: 1, startColumn: 2, endLineNumber: 1, endColumn: 15 }); return true;`);
  const selected = await session.run(`return ${editorJs}.getModel().getValueInRange(${editorJs}.getSelection())`);
  assert.equal(selected, "documentclass");
  await editMenu("Cut");
  await until("the cut", async () => (await editorText(session)) !== before);
  assert.equal(await editorText(session), before.replace("documentclass", ""));
  // The clipboard may take the text a moment after the editor gave it up.
  const clipboard = () => execFileP("xclip", ["-o", "-selection", "clipboard"], { timeout: 5000 }).then((r) => r.stdout, () => null);
  await until("the cut text on the clipboard", async () => (await clipboard()) === "documentclass");
  // One undo brings the whole cut back.
  await focusEditorAt(session, 2);
  await key("ctrl+z");
  await until("the cut undone", async () => (await editorText(session)) === before);
});

test("after a click on Compile, after the question and after the Open dialog closes, Ctrl+S saves", async () => {
  const path = join(home.root, "B.tex");
  await focusEditorAt(session, 4);
  await type(session, "c");
  await clickButton(COMPILE);
  await until("the compile to end", () => session.run(`const b = document.querySelector(\`button[title="${COMPILE}"]\`); return !b.disabled && b.textContent === "Compile";`), 30000);
  assert.equal(await session.run(`return ${editorJs}.hasTextFocus()`), true);
  await saveByKey("B.tex");
  assert.equal(readFileSync(path, "utf8"), await editorText(session));
  assert.match(readFileSync(path, "utf8"), /\ncB\n/);

  await type(session, "o");
  const asked = calls("plugin:dialog|message");
  await clickButton(OPEN);
  await answer("Cancel");
  await refocusWindow();
  await until("the editor's focus", () => session.run(`return ${editorJs}.hasTextFocus()`));
  await clickButton(OPEN);
  await answer("Discard");
  await answerDialog("Open File", "", { cancel: true });
  assert.equal(calls("plugin:dialog|message"), asked + 2);
  await refocusWindow();
  await until("the editor's focus", () => session.run(`return ${editorJs}.hasTextFocus()`));
  await saveByKey("B.tex");
  assert.match(readFileSync(path, "utf8"), /\ncoB\n/);
});
