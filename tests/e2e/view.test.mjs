// The window's view in the real window: the document flows through real GTK dialogs,
// mouse input through xdotool, the theme across restarts, and the drawn colours.
import { test, before, after, afterEach } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, rmSync, writeFileSync, existsSync } from "node:fs";
import { join } from "node:path";
import { Session, callLog, closeByKey, launch, windowOf, makeHome, until, xdotool, execFileP, answerDialog, closeStrayDialogs, searchWindows } from "./harness.mjs";

// The menu bar sits above the page: page y = screen y - 24 (no window manager, window at 0,0).
const MENUBAR = 24;

let home;
let session;
let folder;
let windowId;

before(async () => {
  home = makeHome();
  folder = join(home.root, "docs ä b");
  mkdirSync(folder);
  session = await Session.start(home.env);
  windowId = (await searchWindows("--name", "^Pendrake$"))[0];
});

// A dialog a failed test left open would take the next test's answer.
afterEach(() => closeStrayDialogs());

after(async () => {
  await session?.close();
  home?.remove();
});

const page = (body, ...args) => session.run(body, ...args);
const toast = () => page("return document.querySelector('.toast')?.textContent ?? null");

// A point inside the element, as fractions of its width and height.
async function pointIn(selector, [fx, fy] = [0.5, 0.5]) {
  const box = await page(
    `const r = document.querySelector(arguments[0])?.getBoundingClientRect();
     return r ? [Math.round(r.left + r.width * arguments[1]), Math.round(r.top + r.height * arguments[2])] : null;`,
    selector,
    fx,
    fy,
  );
  assert.ok(box, `${selector} is on the page`);
  return box;
}

// A real, trusted click (or double-click), at the element's centre unless told otherwise.
async function click(selector, { double = false, at } = {}) {
  const [x, y] = await pointIn(selector, at);
  await xdotool("windowfocus", "--sync", windowId);
  await xdotool("mousemove", "--sync", String(x), String(y + MENUBAR));
  await xdotool("click", ...(double ? ["--repeat", "2", "--delay", "80"] : []), "1");
}

const button = (title) => `button[title="${title}"]`;
const OPEN = button("Open .tex file (Ctrl+O)");
const SAVE = button("Save .tex (Ctrl+S) \u2014 double-click for Save As");
const COMPILE = button("Compile LaTeX (Ctrl+Enter)");
const EXPORT = button("Export compiled PDF to file");

async function openFile(path) {
  await click(OPEN);
  await answerDialog("Open File", path);
  const name = path.slice(path.lastIndexOf("/") + 1);
  await until(`the toolbar to name ${name}`, () =>
    page("return document.querySelector('.toolbar-filename').textContent").then((t) => t === name));
}

async function compiled() {
  await until("the compile to end", () => page(`return !document.querySelector(arguments[0]).disabled`, COMPILE), 60000);
}

test("the default document compiles and exports a PDF that reads back", { timeout: 120000 }, async () => {
  assert.equal(await page(`return document.querySelector(arguments[0]).disabled`, EXPORT), true);
  await click(COMPILE);
  await until("the busy Compile button", () => page(`return document.querySelector(arguments[0]).textContent`, COMPILE).then((t) => t === "Compiling..."), 5000).catch(() => {});
  await compiled();
  assert.equal(await page("return document.querySelector('.error-log')"), null);
  assert.equal(await page(`return document.querySelector(arguments[0]).disabled`, EXPORT), false);

  const target = join(folder, "out put.pdf");
  await click(EXPORT);
  await answerDialog("Save File", target, { save: true });
  await until("the PDF file", () => existsSync(target) && toast().then((t) => t === "PDF saved."));
  assert.equal(readFileSync(target).subarray(0, 5).toString(), "%PDF-");
  const { stdout } = await execFileP("pdftotext", [target, "-"]);
  assert.match(stdout.replace(/\s+/g, " "), /My Document .*Hello, world!/);
});

// The window's pixels, read from an X dump of its 32-bit visual (blue, green, red, pad).
async function windowPixels() {
  const { stdout } = await execFileP("xwd", ["-id", windowId, "-silent"], { encoding: "buffer", maxBuffer: 64 << 20 });
  const field = (i) => stdout.readUInt32BE(i * 4);
  const [headerSize, width, byteOrder, bytesPerLine, colours] = [field(0), field(4), field(7), field(12), field(19)];
  assert.equal(bytesPerLine / width, 4, "four bytes a pixel");
  const data = headerSize + colours * 12;
  return (x, y) => {
    const at = data + (y + MENUBAR) * bytesPerLine + x * 4;
    const px = stdout.subarray(at, at + 4);
    const [r, g, b] = byteOrder === 0 ? [px[2], px[1], px[0]] : [px[1], px[2], px[3]];
    return "#" + [r, g, b].map((v) => v.toString(16).padStart(2, "0")).join("");
  };
}

// Opens a document that does not compile, for the undefined `macro`, and compiles it.
async function compileFailing(name, macro) {
  const path = join(folder, name);
  writeFileSync(path, `\\documentclass{article}\n\\begin{document}\n${macro}\n\\end{document}\n`);
  await openFile(path);
  await click(COMPILE);
  await compiled();
}

test("both themes draw the sheet's colours", { timeout: 120000 }, async () => {
  // A failed compile puts the error panel on screen.
  await compileFailing("failing.tex", "\\nosuchmacro");
  // Not removed by hand: the page would go on showing later toasts in the detached element.
  await until("the toast to go", () => page("return document.querySelector('.toast') === null"));
  await xdotool("mousemove", "--sync", "700", "600");
  const points = await page(`
    const at = (sel, dx = 0.5, dy = 0.5) => { const r = document.querySelector(sel).getBoundingClientRect();
      return [Math.floor(r.left + r.width * dx), Math.floor(r.top + r.height * dy)]; };
    return { toolbar: at('.toolbar', 0.2, 0.5), divider: at('.divider'), panel: at('.error-log-body', 0.9, 0.9),
             header: at('.error-log-header', 0.5, 0.2), compile: at('button[title^="Compile"]', 0.92, 0.5) };`);
  assert.equal(points.__error, undefined, points.__error);
  const expected = {
    dark: { toolbar: "#252526", divider: "#3c3c3c", panel: "#2a1515", header: "#331a1a", compile: "#0e7fd4" },
    light: { toolbar: "#f3f3f3", divider: "#d4d4d4", panel: "#fff0f0", header: "#ffe0e0", compile: "#0066b8" },
  };
  for (const theme of ["dark", "light"]) {
    if ((await page("return document.querySelector('.app').dataset.theme")) !== theme) {
      await click(".toolbar-right button");
      await xdotool("mousemove", "--sync", "700", "600");
    }
    // The button fills fade for 0.15 s and the frame after them is drawn when the machine gets
    // to it: read the window until it shows the theme, then compare what it last showed.
    const read = async () => {
      const pixel = await windowPixels();
      return Object.fromEntries(Object.entries(points).map(([k, [x, y]]) => [k, pixel(x, y)]));
    };
    const drawn = (seen) => Object.entries(expected[theme]).every(([k, colour]) => seen[k] === colour);
    const seen = await until(`the ${theme} theme drawn`, async () => {
      const now = await read();
      return drawn(now) && now;
    }).catch(read);
    assert.deepEqual(seen, expected[theme], theme);
  }
});

test("an opened file shows its name, Save writes its exact bytes, Save As writes a new file", { timeout: 120000 }, async () => {
  const path = join(folder, "thesis.final.tex");
  const bytes = Buffer.from("\\documentclass{article}\r\n% grüße — ü\n\\begin{document}x\\end{document}\n");
  writeFileSync(path, Buffer.concat([Buffer.from([0xef, 0xbb, 0xbf]), bytes]));
  await openFile(path);
  assert.equal(await page("return document.querySelector('.toolbar-filename').title"), path);
  assert.equal(await toast(), "Opened thesis.final.tex");

  writeFileSync(path, "overwritten outside");
  await click(SAVE);
  await until("the save", () => readFileSync(path).equals(bytes));
  await until("the save toast", () => toast().then((t) => t === "Saved thesis.final.tex"));

  // A double-click writes twice, then asks where to save.
  const copy = join(folder, "copy ä.tex");
  await click(SAVE, { double: true });
  await answerDialog("Save File", copy, { save: true });
  await until("the copy", () => existsSync(copy) && readFileSync(copy).equals(bytes));
  await until("the new name", () =>
    page("return document.querySelector('.toolbar-filename').textContent").then((t) => t === "copy ä.tex"));
});

test("a failing document shows the engine log in the error panel; dismiss clears it", { timeout: 120000 }, async () => {
  await compileFailing("broken.tex", "\\undefinedmacro");
  const panel = await page(`const log = document.querySelector('.error-log');
    return log && [log.querySelector('.error-log-header span').textContent, log.querySelector('pre').textContent];`);
  assert.ok(panel, "the error panel is shown");
  assert.equal(panel[0], "Compilation Error");
  assert.match(panel[1], /Undefined control sequence/);
  assert.match(panel[1], /\\undefinedmacro/);
  await click(".error-log-header button");
  await until("the panel to go", () => page("return document.querySelector('.error-log') === null"));
});

test("saving onto a path that has become a folder reports the plug-in's text", { timeout: 120000 }, async () => {
  const path = join(folder, "vanishing.tex");
  writeFileSync(path, "x");
  await openFile(path);
  rmSync(path);
  mkdirSync(path);
  await click(SAVE);
  const shown = await until("the failure toast", () => toast().then((t) => t?.startsWith("Failed to save") && t));
  assert.equal(shown, `Failed to save: failed to open file at path: ${path} with error: Is a directory (os error 21)`);
});

test("styles take effect as the web view computes them", { timeout: 120000 }, async () => {
  const styles = await page(`
    const css = (el) => getComputedStyle(el);
    const toolbar = css(document.querySelector('.toolbar'));
    const filename = css(document.querySelector('.toolbar-filename'));
    const app = document.querySelector('.app');
    const toast = document.createElement('div');
    toast.className = 'toast';
    app.appendChild(toast);
    const t = css(toast);
    const out = {
      select: toolbar.webkitUserSelect || toolbar.userSelect,
      toolbarHeight: toolbar.height,
      filenameColour: filename.color,
      filenameMax: filename.maxWidth,
      toastEvents: t.pointerEvents,
      toastZ: t.zIndex,
      editorMinWidth: css(document.querySelector('.editor-pane')).minWidth,
      previewMinWidth: css(document.querySelector('.preview-pane')).minWidth,
      rootBackground: css(document.body).backgroundColor,
    };
    toast.remove();
    return out;
  `);
  assert.deepEqual(styles, {
    select: "none",
    toolbarHeight: "44px",
    filenameColour: "rgb(136, 136, 136)",
    filenameMax: "240px",
    toastEvents: "none",
    toastZ: "1000",
    editorMinWidth: "0px",
    previewMinWidth: "0px",
    rootBackground: "rgb(30, 30, 30)",
  });
  await click(button("Settings"));
  const overlay = await until("the dialog", () => page(`
    const o = document.querySelector('.modal-overlay');
    if (!o) return null;
    const s = getComputedStyle(o);
    return { blur: s.webkitBackdropFilter || s.backdropFilter, z: s.zIndex, role: document.querySelector('.modal').getAttribute('role') };`));
  assert.deepEqual(overlay, { blur: "blur(2px)", z: "500", role: "dialog" });
  // Beside the dialog box: a click on the box itself closes nothing.
  await click(".modal-overlay", { at: [0.05, 0.5] });
  await until("the dialog to close", () => page("return document.querySelector('.modal-overlay') === null"));
});

test("interface text is set in the desktop's own font (fontconfig's system-ui)", { timeout: 120000 }, async () => {
  // A desktop whose interface font is a monospaced one, so the choice shows in the widths.
  const own = makeHome();
  mkdirSync(join(own.env.XDG_CONFIG_HOME, "fontconfig"));
  writeFileSync(
    join(own.env.XDG_CONFIG_HOME, "fontconfig", "fonts.conf"),
    `<?xml version="1.0"?><!DOCTYPE fontconfig SYSTEM "fonts.dtd"><fontconfig>
     <alias binding="same"><family>system-ui</family><prefer><family>DejaVu Sans Mono</family></prefer></alias>
     </fontconfig>`,
  );
  const driven = await Session.start(own.env);
  try {
    const widths = await driven.run(`
      const name = document.querySelector('.toolbar-filename');
      const widthIn = (family) => {
        const probe = document.createElement('span');
        probe.textContent = name.textContent;
        probe.style.font = getComputedStyle(name).font;
        probe.style.fontFamily = family;
        document.body.appendChild(probe);
        const width = probe.getBoundingClientRect().width;
        probe.remove();
        return width;
      };
      const range = document.createRange();
      range.selectNodeContents(name);
      return { shown: range.getBoundingClientRect().width, mono: widthIn('DejaVu Sans Mono'), sans: widthIn('DejaVu Sans') };`);
    assert.notEqual(widths.mono, widths.sans);
    assert.equal(widths.shown, widths.mono);
  } finally {
    await driven.close();
    own.remove();
  }
});

test("the theme survives a restart", { timeout: 120000 }, async () => {
  // Without the driver, so the web view keeps its local storage.
  const own = makeHome();
  try {
    // The page reports its theme once loaded and again whenever it changes; the toggle stores
    // the theme before the page shows it, so a report of the new one means it is stored.
    const report = `const app = document.querySelector('.app');
      const report = () => window.__PENDRAKE_IPC__.invoke('report:' + app.dataset.theme).catch(() => {});
      new MutationObserver(report).observe(app, { attributeFilter: ['data-theme'] });
      report();`;
    const runOnce = async (toggle) => {
      const run = launch({ ...own.env, PENDRAKE_TEST_LOG_CALLS: "1", PENDRAKE_TEST_PAGE_SCRIPT: report });
      try {
        const log = callLog(run);
        await log.firstReport();
        const id = await windowOf(run);
        if (toggle) {
          // The theme button is the first of the two at the toolbar's right end (page width 1400).
          await xdotool("windowfocus", "--sync", id);
          await xdotool("mousemove", "1338", String(22 + MENUBAR), "click", "1");
          await until("the toggled theme's report", () => log.reports().length > 1);
        }
        const { code } = await closeByKey(run, id, "ctrl+w");
        assert.equal(code, 0);
        return log.reports();
      } finally {
        run.stop();
      }
    };
    assert.deepEqual(await runOnce(true), ["dark", "light"]);
    assert.deepEqual(await runOnce(false), ["light"]);
  } finally {
    own.remove();
  }
});
