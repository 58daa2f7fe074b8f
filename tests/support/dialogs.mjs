// Answers real GTK file dialogs under X with xdotool, waiting on what each step needs
// instead of sleeping. Used by the window tests (through harness.mjs) and, as a command,
// by the C++ dialog tests:
//   node dialogs.mjs answer <title> <path> [--save] [--confirm-replace]
//   node dialogs.mjs cancel <title>
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { pathToFileURL } from "node:url";

export const execFileP = promisify(execFile);
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Deadlines sized for a busy machine. On two cores shared with eight busy loops the window
// tests take about three times as long as on a quiet machine, and single steps far longer
// (a start-up went past 10 s, the old default). A reaction is what the running window does
// after one step: a click's effect, a toast, a file written, a dialog mapped. A start-up is
// the driver, the web process and the page loading, Monaco fetched included. A quiet machine
// never waits longer for them: every wait ends as soon as its condition holds.
export const REACTION_MS = 20000;
export const STARTUP_MS = 60000;

// Waits for a condition, polling; fails with `what` after `ms`. A check that throws counts as
// "not yet" (the driver answers "unknown error" while the page is still loading, xdotool
// fails while a window is being mapped); the last such error is given if time runs out.
export async function until(what, check, ms = REACTION_MS) {
  const end = Date.now() + ms;
  let failure = null;
  for (;;) {
    try {
      const value = await check();
      if (value) return value;
      failure = null;
    } catch (e) {
      failure = e;
    }
    if (Date.now() > end) {
      throw new Error(`timed out waiting for ${what}${failure ? ` (last: ${failure.message})` : ""}`);
    }
    await sleep(50);
  }
}

export async function xdotool(...args) {
  const { stdout } = await execFileP("xdotool", args);
  return stdout.trim();
}

// The X windows an xdotool search finds (visible ones unless `all`), [] when there is none. A
// search walks the window tree and fails with BadWindow when a window (a closing dialog)
// goes during the walk: that is no answer, and the search is made again.
export async function searchWindows(...criteria) {
  const visible = criteria[0] === "--all" ? criteria.slice(1) : ["--onlyvisible", ...criteria];
  return until(`a search of the windows (${criteria.join(" ")})`, () =>
    execFileP("xdotool", ["search", ...visible]).then(
      ({ stdout }) => stdout.split("\n").filter(Boolean),
      (e) => (/BadWindow/.test(e.stderr ?? e.message) ? null : []),
    ));
}

// The visible X windows named exactly `title`.
const visibleNamed = (title) => searchWindows("--name", `^${title}$`);

// Waits until window `id` holds the keyboard focus. Without a window manager GTK focuses a
// dialog when it maps; focus it ourselves if that has not happened.
async function focusWindow(id, what, ms) {
  await until(`${what} to take the focus`, async () => {
    if ((await xdotool("getwindowfocus").catch(() => "")) === id) return true;
    await xdotool("windowfocus", id).catch(() => {});
    return false;
  }, ms);
}

// Waits until the window named `title` is mapped and focused; returns its id.
async function mappedDialog(title, ms) {
  const id = await until(`the dialog "${title}" to map`, async () => (await visibleNamed(title))[0], ms);
  await focusWindow(id, `the dialog "${title}"`, ms);
  return id;
}

const unmapped = (id, title) => async () => !(await visibleNamed(title)).includes(id);

// The focused entry's whole text, copied through the clipboard.
async function focusedEntryText() {
  await xdotool("key", "--clearmodifiers", "ctrl+a");
  await xdotool("key", "--clearmodifiers", "ctrl+c");
  const { stdout } = await execFileP("xclip", ["-o", "-selection", "clipboard"], { timeout: 5000 }).catch(() => ({ stdout: null }));
  return stdout;
}

// Answers the GTK file dialog titled `title` by typing a full path into its location
// entry ("/" opens it in an Open dialog; a Save dialog's name entry takes a path too).
// Each step waits on what it needs (the window mapped and focused, the path in the entry,
// the window gone) instead of sleeping; a lost keystroke is noticed and the path typed again.
// `cancel` presses Escape instead; `confirmReplace` answers the "replace?" question too.
export async function answerDialog(title, path, { save = false, cancel = false, confirmReplace = false } = {}) {
  const ms = REACTION_MS;
  if (cancel) return cancelDialog(title);
  const id = await mappedDialog(title, ms);
  const end = Date.now() + 3 * ms;
  for (let attempt = 0; ; ++attempt) {
    if (attempt > 0) {
      // A slow close must not send the path to the main window.
      if (await unmapped(id, title)()) return;
      if (Date.now() > end) throw new Error(`the dialog "${title}" did not take the path ${path}`);
      await focusWindow(id, `the dialog "${title}"`, ms);
    }
    if (attempt === 0 && !save) {
      await xdotool("type", "--delay", "10", path);
    } else {
      if (!save) await xdotool("key", "--clearmodifiers", "ctrl+l");
      await xdotool("key", "--clearmodifiers", "ctrl+a");
      await xdotool("type", "--delay", "10", path);
    }
    if ((await focusedEntryText()) !== path) continue;
    await xdotool("key", "--clearmodifiers", "Return");
    // With `confirmReplace` the program asks in a second window, which takes the focus.
    let asked = false;
    const settled = await until(`the dialog "${title}" to close`, async () => {
      if (await unmapped(id, title)()) return "gone";
      if (!confirmReplace || asked) return null;
      const focus = await xdotool("getwindowfocus").catch(() => id);
      if (focus === id) return null;
      asked = true;
      await xdotool("key", "--clearmodifiers", "Return");
      return null;
    }, 8000).catch(() => null);
    if (settled) return;
  }
}

// Cancels every dialog a failed test left open (any named window on the display but those
// in `keep`), so the next test does not answer the old one.
export async function closeStrayDialogs(keep = ["Pendrake"]) {
  for (let round = 0; round < 5; ++round) {
    const ids = await searchWindows("--name", ".");
    const strays = [];
    for (const id of ids) {
      const name = await xdotool("getwindowname", id).catch(() => "");
      if (name && !keep.includes(name)) strays.push([id, name]);
    }
    if (strays.length === 0) return;
    for (const [id, name] of strays) {
      await xdotool("windowfocus", id).catch(() => {});
      await xdotool("key", "--clearmodifiers", "Escape");
      await until(`the stray window "${name}" to close`, unmapped(id, name), 10000).catch(() => {});
    }
  }
  throw new Error("dialogs stay open after Escape");
}

export async function cancelDialog(title) {
  const id = await mappedDialog(title, REACTION_MS);
  await xdotool("key", "--clearmodifiers", "Escape");
  await until(`the dialog "${title}" to close`, unmapped(id, title));
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? "").href) {
  const [what, title, path, ...flags] = process.argv.slice(2);
  const done = what === "cancel" ? cancelDialog(title)
    : answerDialog(title, path, { save: flags.includes("--save"), confirmReplace: flags.includes("--confirm-replace") });
  done.catch((e) => {
    console.error(`dialogs: ${e.message}`);
    process.exit(1);
  });
}
