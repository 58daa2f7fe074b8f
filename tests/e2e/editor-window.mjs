// Drives the code editor of the real window with xdotool: focus, typing, chords and the
// menu bar's Edit menu. Used by the window tests that need Monaco (served by monaco-cdn.mjs).
import { REACTION_MS, STARTUP_MS, Session, makeHome, until, sleep, xdotool, searchWindows } from "./harness.mjs";
import { startMonacoCdn } from "./monaco-cdn.mjs";

export const editorJs = "monaco.editor.getEditors()[0]";

export const ready = (session) =>
  until("the code editor", () => session.run(`return !!window.monaco && monaco.editor.getEditors().length === 1 && !!document.querySelector(".monaco-editor .view-line")`), STARTUP_MS);

// A window of its own with Monaco served by the CDN stand-in, its editor ready: for a file's
// or a describe block's `before`, with `close()` for its `after`.
export async function openEditorWindow(extraEnv = {}) {
  const home = makeHome();
  const cdn = await startMonacoCdn();
  const session = await Session.start({ ...home.env, ...cdn.env, ...extraEnv });
  await ready(session);
  return {
    home,
    cdn,
    session,
    async close() {
      await session.close();
      await cdn.stop();
      home.remove();
    },
  };
}

export const editorText = (session) => session.run(`return ${editorJs}.getValue()`);

export async function windowId() {
  return (await searchWindows("--name", "^Pendrake$"))[0];
}

// Screen coordinates of a page point: the window sits at 0,0 and the menu bar above the page.
export async function screenPoint(session, x, y) {
  const top = await session.run("return window.outerHeight - window.innerHeight");
  return [Math.round(x), Math.round(y + top)];
}

// Clicks into the editor's text and puts the cursor at the start of line `line`.
export async function focusEditorAt(session, line) {
  const rect = await session.run(`const r = document.querySelector(".monaco-editor .view-lines").getBoundingClientRect(); return [r.left, r.top, r.width];`);
  await xdotool("windowfocus", "--sync", await windowId());
  const [x, y] = await screenPoint(session, rect[0] + rect[2] / 2, rect[1] + 5);
  // The cursor is put below the first line first, so its move there shows the click has been
  // handled (the editor may have had the focus already) before it is put on `line`.
  await session.run(`const e = ${editorJs}; e.setPosition({ lineNumber: e.getModel().getLineCount(), column: 1 }); return true;`);
  const handled = () =>
    session.run(`const e = ${editorJs}; return e.hasTextFocus() && (e.getModel().getLineCount() === 1 || e.getPosition().lineNumber === 1);`);
  // What the page and X saw, so a lost click can be told from a lost focus.
  const seen = async () => {
    const state = await session.run(`const e = ${editorJs}; const a = document.activeElement;
      return { textFocus: e.hasTextFocus(), line: e.getPosition().lineNumber, documentFocus: document.hasFocus(),
               active: a ? a.tagName + "." + a.className : null };`).catch((f) => f.message);
    const focused = await xdotool("getwindowfocus").catch((f) => f.message);
    return `${JSON.stringify(state)}, X focus ${focused} (window ${await windowId()}), clicked at ${x},${y}`;
  };
  // Like a key (see `type`), a click can be lost while the page is busy; it is given once more.
  for (let attempt = 0; ; ++attempt) {
    await xdotool("mousemove", String(x), String(y), "click", "1");
    const lost = await until("the click in the editor", handled, attempt === 0 ? 5000 : REACTION_MS).then(() => null, (e) => e);
    if (!lost) break;
    if (attempt === 1) throw new Error(`${lost.message} (clicked twice): ${await seen()}`);
    console.log(`# the click into the editor showed no effect within 5 s, clicking again: ${await seen()}`);
  }
  await session.run(`${editorJs}.setPosition({ lineNumber: arguments[0], column: 1 }); return true;`, line);
}

// Types into the focused editor one key at a time, each checked in the editor's text (a fast
// burst loses keys while the page is busy), and closes any suggestion list it opened.
export async function type(session, text) {
  for (const ch of text) {
    const length = (await editorText(session)).length;
    for (let attempt = 0; ; ++attempt) {
      await xdotool("type", ch);
      const arrived = await until(`the key ${ch}`, async () => (await editorText(session)).length > length).catch(() => false);
      if (arrived) break;
      if (attempt === 2) throw new Error(`the key ${JSON.stringify(ch)} did not reach the editor`);
    }
  }
  await xdotool("key", "Escape");
}

export async function key(chord) {
  await xdotool("key", "--clearmodifiers", chord);
}

// The Edit menu of the menu bar, clicked with the pointer. The popover's rows are at fixed
// offsets from its top-left corner.
const EDIT_ROWS = { Undo: 22, Redo: 52, Cut: 97, Copy: 126, Paste: 156, "Select All": 185 };
export async function editMenu(item) {
  await xdotool("mousemove", "135", "12", "click", "1");
  const shown = async () => {
    for (const id of await searchWindows("--class", "pendrake")) {
      const geometry = await xdotool("getwindowgeometry", id).catch(() => "");
      const m = /Position: (\d+),(\d+).*\n.*Geometry: (\d+)x(\d+)/.exec(geometry);
      if (m && Number(m[3]) < 400 && Number(m[4]) > 150) return { id, at: [Number(m[1]), Number(m[2])] };
    }
    return null;
  };
  const popover = await until("the Edit menu", shown);
  await sleep(200);
  await xdotool("mousemove", String(popover.at[0] + 40), String(popover.at[1] + EDIT_ROWS[item]), "click", "1");
  // The menu hides once its item is activated.
  await until(`the Edit menu to close after ${item}`, async () => (await shown())?.id !== popover.id);
}
