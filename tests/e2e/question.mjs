// The desktop's question about unsaved changes (a GTK message dialog with Cancel, Discard and
// Save), found and answered in the real window with xdotool.
import { sleep, until, xdotool, searchWindows } from "./harness.mjs";

const QUESTION = { title: "Unsaved Changes", buttons: ["Cancel", "Discard", "Save"] };
// What the window asks when the page stops answering while it decides about closing.
export const NOT_RESPONDING = { title: "Not Responding", buttons: ["Wait", "Close Anyway"] };

const shown = (dialog) => searchWindows("--name", `^${dialog.title}$`);

// Waits for the question to be shown; resolves with its window.
export async function question(dialog = QUESTION) {
  return until(`the question "${dialog.title}"`, async () => (await shown(dialog))[0]);
}

// Answers the question with the button `label` (its buttons share its width), or with
// Escape for null; pressed again if the press was lost as the question took the focus.
export async function answer(label, dialog = QUESTION) {
  const id = await question(dialog);
  for (let attempt = 0; ; ++attempt) {
    await sleep(200);
    const m = /Position: (\d+),(\d+).*\n.*Geometry: (\d+)x(\d+)/.exec(await xdotool("getwindowgeometry", id));
    const [x, y, width, height] = m.slice(1).map(Number);
    if (label === null) {
      await xdotool("windowfocus", "--sync", id);
      await xdotool("key", "Escape");
    } else {
      const column = dialog.buttons.indexOf(label);
      if (column < 0) throw new Error(`the question has no button ${label}`);
      const columns = dialog.buttons.length;
      // One call moves and clicks in order; a synced move to where the pointer already is,
      // as on a second press, waits for motion that never comes.
      await xdotool("mousemove", String(Math.round(x + (width * (column + 0.5)) / columns)), String(y + height - 16), "click", "1");
    }
    const closed = await until("the question to close", async () => !(await shown(dialog)).includes(id)).catch(() => false);
    if (closed) return;
    if (attempt === 2) throw new Error(`the question stayed after ${label ?? "Escape"}, pressed three times`);
  }
}
