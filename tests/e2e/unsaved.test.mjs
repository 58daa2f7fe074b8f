// Unsaved changes in the real window, run without the driver so that exit statuses count:
// every way of closing and Open ask first with the desktop's question, Cancel keeps the text,
// Discard and a successful Save go on, and nothing asks while nothing changed.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { REACTION_MS, STARTUP_MS, answerDialog, closeButton, launch, makeHome, sleep, until, windowOf, xdotool, searchWindows } from "./harness.mjs";
import { startMonacoCdn } from "./monaco-cdn.mjs";
import { NOT_RESPONDING, answer, question } from "./question.mjs";

let cdn;

before(async () => {
  cdn = await startMonacoCdn();
});

after(async () => {
  await cdn?.stop();
});

// Reports through the call log once the editor is ready, when its text gains or loses the
// focus and after each change of its text; `wedge` hangs the page's script thread once the
// first change's report is answered.
const reporter = (wedge) => `
  const report = (what) => window.__PENDRAKE_IPC__.invoke("report:" + what).catch(() => {});
  const wait = setInterval(() => {
    const editor = window.monaco?.editor.getEditors()[0];
    if (!editor || !document.querySelector(".monaco-editor .view-line")) return;
    clearInterval(wait);
    editor.onDidFocusEditorText(() => report("focus"));
    editor.onDidBlurEditorText(() => report("blur"));
    editor.onDidChangeModelContent(() => {
      if (${wedge}) report("changed").then(() => { for (;;) {} });
      else report("changed");
    });
    // The toolbar names the file once a save has been taken in, the saved text recorded.
    const name = document.querySelector(".toolbar-filename");
    new MutationObserver(() => report("name:" + name.textContent)).observe(name, { childList: true, characterData: true, subtree: true });
    report("ready");
  }, 50);`;

// Starts the program with its own home and the editor loaded; stopped when the test ends.
async function start(t, { wedge = false } = {}) {
  const home = makeHome();
  const run = launch({ ...home.env, ...cdn.env, PENDRAKE_TEST_LOG_CALLS: "1", PENDRAKE_TEST_PAGE_SCRIPT: reporter(wedge) });
  let out = "";
  run.child.stdout.on("data", (d) => (out += d));
  t.after(() => {
    run.stop();
    home.remove();
  });
  const calls = (name) => out.split("\n").filter((line) => line === `call ${name}`).length;
  const focused = () => out.lastIndexOf("call report:focus\n") > out.lastIndexOf("call report:blur\n");
  const id = await windowOf(run);
  // Start-up on loaded cores, with the editor fetched from the stand-in, takes a while.
  await until("the code editor", () => calls("report:ready") > 0, STARTUP_MS);
  return { run, id, home, calls, focused };
}

async function key(app, chord) {
  await xdotool("windowfocus", "--sync", app.id);
  await xdotool("key", "--clearmodifiers", chord);
}

// Clicks into the editor's text (the window sits at 0,0; this point is inside the editor pane)
// until it has the focus. The move and the click go in one call, in order: a synced move to
// where the pointer already is waits about 15 s for motion that never comes.
async function clickEditor(app) {
  await until("the editor's focus", async () => {
    await xdotool("windowfocus", "--sync", app.id);
    await xdotool("mousemove", "300", "400", "click", "1");
    return until("the focus report", () => app.focused(), 1000).catch(() => false);
  });
}

// Types `text` into the editor one key at a time, each checked in the call log (a burst loses
// keys while the page is busy), or presses `chord` once.
async function edit(app, { text = null, chord = null } = {}) {
  await clickEditor(app);
  const press = async (keys, ...args) => {
    const before = app.calls("report:changed");
    for (let attempt = 0; ; ++attempt) {
      await xdotool(...args, keys);
      if (await until(`the key ${keys}`, () => app.calls("report:changed") > before).catch(() => false)) return;
      if (attempt === 2 || chord !== null) throw new Error(`${keys} did not reach the editor`);
    }
  };
  if (chord !== null) return press(chord, "key", "--clearmodifiers");
  for (const ch of text) await press(ch, "type");
}

// The File menu's one item, clicked with the pointer: the title at a fixed place in the menu
// bar, the item a fixed offset below its popover's corner.
async function fileCloseWindow(app) {
  await xdotool("windowfocus", "--sync", app.id);
  await xdotool("mousemove", "--sync", "95", "12");
  await xdotool("click", "1");
  const corner = await until("the File menu", async () => {
    for (const id of await searchWindows("--pid", String(app.run.child.pid))) {
      if (id === "" || id === app.id) continue;
      const m = /Position: (\d+),(\d+)/.exec(await xdotool("getwindowgeometry", id).catch(() => ""));
      if (m) return [Number(m[1]), Number(m[2])];
    }
    return null;
  });
  await sleep(200);
  await xdotool("mousemove", "--sync", String(corner[0] + 40), String(corner[1] + 22));
  await xdotool("click", "1");
}

const closeWays = {
  "Ctrl+W": (app) => key(app, "ctrl+w"),
  "Ctrl+Q": (app) => key(app, "ctrl+q"),
  "the close button": (app) => closeButton(app.id),
  "File › Close Window": fileCloseWindow,
};

async function staysOpen(app, what) {
  await sleep(1000);
  assert.equal(app.run.child.exitCode, null, `the program still runs ${what}`);
  const shown = await searchWindows("--pid", String(app.run.child.pid));
  assert.ok(shown.includes(app.id), `the window is still shown ${what}`);
}

async function exitStatus(app, ms = REACTION_MS) {
  const exited = await app.run.exitWithin(ms);
  return exited === null ? "still running" : exited.code;
}

function fileText(path) {
  try {
    return readFileSync(path, "utf8");
  } catch {
    return "";
  }
}

// The default document with `typed` put in somewhere.
function assertEditedDefault(text, typed) {
  assert.ok(text.includes(typed), `the file holds the typed ${typed}`);
  const rest = text.replace(typed, "");
  assert.equal(rest.length, 307);
  assert.ok(rest.startsWith("\\documentclass{article}\n") && rest.endsWith("\\end{document}\n"), rest);
}

test("with unsaved edits every way of closing asks, and Cancel keeps the window and the text", async (t) => {
  const app = await start(t);
  await edit(app, { text: "%%" });
  const ways = Object.entries(closeWays);
  for (const [i, [way, close]] of ways.entries()) {
    await close(app);
    await question();
    await staysOpen(app, `while ${way} asks`);
    // The last one is answered with Escape, which is Cancel too.
    await answer(i === ways.length - 1 ? null : "Cancel");
    await staysOpen(app, `after Cancel on ${way}`);
  }
  assert.equal(app.calls("plugin:dialog|message"), ways.length);

  // The text is still the edited one: Save writes it, and then nothing is left to ask about.
  const target = join(app.home.root, "kept.tex");
  await clickEditor(app);
  await xdotool("key", "--clearmodifiers", "ctrl+s");
  await answerDialog("Save File", target, { save: true });
  await until("the file to be written", () => fileText(target).includes("%%"));
  assertEditedDefault(readFileSync(target, "utf8"), "%%");
  // The file is written before the page has heard so; closing earlier would rightly ask.
  await until("the page to take the save", () => app.calls("report:name:kept.tex") > 0);
  await key(app, "ctrl+w");
  assert.equal(await exitStatus(app), 0);
  assert.equal(app.calls("plugin:dialog|message"), ways.length, "no question once saved");
});

test("Discard ends the program with status 0 and writes nothing", async (t) => {
  const app = await start(t);
  await edit(app, { text: "%" });
  await key(app, "ctrl+q");
  await answer("Discard");
  assert.equal(await exitStatus(app), 0);
  assert.equal(app.calls("plugin:dialog|save"), 0);
  assert.equal(app.calls("plugin:fs|write_text_file"), 0);
});

test("Save of a new document asks for a place, writes it, then ends with status 0; a cancelled Save As ends nothing", async (t) => {
  const app = await start(t);
  await edit(app, { text: "%%" });
  await closeButton(app.id);
  await answer("Save");
  await answerDialog("Save File", "", { cancel: true });
  await staysOpen(app, "after the Save As was cancelled");
  assert.equal(app.calls("plugin:fs|write_text_file"), 0);

  const target = join(app.home.root, "closing.tex");
  await closeButton(app.id);
  await answer("Save");
  await answerDialog("Save File", target, { save: true });
  assert.equal(await exitStatus(app), 0);
  assertEditedDefault(readFileSync(target, "utf8"), "%%");
});

test("Save of an opened document writes it without a dialog, then ends with status 0", async (t) => {
  const app = await start(t);
  const file = join(app.home.root, "B.tex");
  writeFileSync(file, "\\documentclass{article}\n\\begin{document}\nB\n\\end{document}\n");
  // Nothing is changed yet, so Open asks nothing.
  await clickEditor(app);
  await xdotool("key", "--clearmodifiers", "ctrl+o");
  await answerDialog("Open File", file);
  await until("the file to be read", () => app.calls("plugin:fs|read_text_file") === 1);
  await until("the opened text in the editor", () => app.calls("report:changed") > 0);
  assert.equal(app.calls("plugin:dialog|message"), 0);

  await edit(app, { text: "%" });
  await key(app, "ctrl+w");
  await answer("Save");
  assert.equal(await exitStatus(app), 0);
  assert.equal(app.calls("plugin:dialog|save"), 0);
  const text = readFileSync(file, "utf8");
  assert.equal(text.replace("%", ""), "\\documentclass{article}\n\\begin{document}\nB\n\\end{document}\n");
  assert.notEqual(text, text.replace("%", ""));
});

test("typing and undoing back is no change: Ctrl+W asks nothing and ends with status 0", async (t) => {
  const app = await start(t);
  await edit(app, { text: "%" });
  await edit(app, { chord: "ctrl+z" });
  await key(app, "ctrl+w");
  assert.equal(await exitStatus(app), 0);
  assert.equal(app.calls("plugin:dialog|message"), 0);
});

test("Open with unsaved edits asks first: Cancel opens nothing, Discard opens the file as unchanged", async (t) => {
  const app = await start(t);
  const file = join(app.home.root, "B.tex");
  writeFileSync(file, "B\n");
  await edit(app, { text: "%" });
  await clickEditor(app);
  await xdotool("key", "--clearmodifiers", "ctrl+o");
  await answer("Cancel");
  await sleep(500);
  assert.equal(app.calls("plugin:dialog|open"), 0, "no open dialog after Cancel");

  await clickEditor(app);
  await xdotool("key", "--clearmodifiers", "ctrl+o");
  await answer("Discard");
  const changes = app.calls("report:changed");
  await answerDialog("Open File", file);
  await until("the file to be read", () => app.calls("plugin:fs|read_text_file") === 1);
  await until("the opened text in the editor", () => app.calls("report:changed") > changes);
  await key(app, "ctrl+w");
  assert.equal(await exitStatus(app), 0);
  assert.equal(app.calls("plugin:dialog|message"), 2, "the opened file is not a change");
  assert.equal(readFileSync(file, "utf8"), "B\n");
});

test("a page that stops answering holds the window only while the user chooses to wait", async (t) => {
  const app = await start(t, { wedge: true });
  await edit(app, { text: "%" });
  // The answer to the change's report, which starts the hang, is on its way to the page.
  await sleep(1000);
  await closeButton(app.id);
  // The page may only be busy, with unsaved text: closing is the user's choice.
  await answer("Wait", NOT_RESPONDING);
  await staysOpen(app, "after Wait");
  // Asking to close again asks again.
  await key(app, "ctrl+w");
  await answer("Close Anyway", NOT_RESPONDING);
  assert.equal(await exitStatus(app), 0);
  assert.equal(app.calls("plugin:dialog|message"), 0);
});
