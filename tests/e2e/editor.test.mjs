// The code editor and the PDF preview in the real window, with Monaco served by a loopback
// stand-in of its CDN: loading, integrity, a download that fails or stalls, the latex grammar
// and themes, the three chords, the Edit menu, line ends kept through open and save, and
// pages drawn by pdf.js.
import { test, before, after, describe } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { STARTUP_MS, Session, makeHome, until, sleep, xdotool, answerDialog, answerCompilesFromQueue, execFileP } from "./harness.mjs";
import { startMonacoCdn, monacoFile, monacoHandler, MONACO_HOST } from "./monaco-cdn.mjs";
import { startStandIn, sleep as holdFor } from "./standin.mjs";
import { editorJs, ready, openEditorWindow, editorText, focusEditorAt, type, key, editMenu, windowId } from "./editor-window.mjs";

// Canvases of the preview: size, and whether pdf.js painted the white page and some ink on it.
const previewState = (session) =>
  session.run(`
    const canvases = [...document.querySelectorAll(".pdf-canvas-container > canvas")];
    return {
      meta: document.querySelector(".pdf-meta")?.textContent ?? null,
      banner: document.querySelector(".error-banner")?.textContent ?? null,
      pages: canvases.map((c) => {
        const data = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
        let dark = 0;
        // A canvas not painted yet is transparent black: only opaque pixels count as ink.
        for (let i = 0; i < data.length; i += 4) if (data[i + 3] === 255 && data[i] < 128) ++dark;
        return { cls: c.className, width: c.width, height: c.height, white: data[0] === 255 && data[3] === 255, ink: dark > 0, dark, old: "old" in c.dataset };
      }),
    };`);

const clickCompile = (session) =>
  session.run(`document.querySelector('button[title="Compile LaTeX (Ctrl+Enter)"]').click(); return true;`);

async function compilePdf(session, source) {
  const answer = await session.invoke("compile_latex", { source });
  assert.equal(answer.ok, true, JSON.stringify(answer));
  assert.equal(answer.value.success, true, answer.value.error);
  return answer.value.pdf_base64;
}

const pages = (n, extra = "") =>
  `\\documentclass{article}\\begin{document}${Array.from({ length: n }, (_, i) => `Page ${i + 1} ${extra}`).join("\\newpage ")}\\end{document}`;

// A PDF with no pages, written by hand with a correct cross-reference table.
function emptyPdf() {
  const objects = ["<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"];
  let out = "%PDF-1.4\n";
  const offsets = objects.map((body, i) => {
    const at = out.length;
    out += `${i + 1} 0 obj\n${body}\nendobj\n`;
    return at;
  });
  const xref = out.length;
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const at of offsets) out += `${String(at).padStart(10, "0")} 00000 n \n`;
  out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(out).toString("base64");
}

describe("with the CDN reachable", () => {
  let opened;
  let home;
  let cdn;
  let session;

  before(async () => {
    opened = await openEditorWindow();
    ({ home, cdn, session } = opened);
  });

  after(() => opened?.close());

  test("Monaco loads once from the CDN, every script and style sheet with its hash", async () => {
    const fetched = cdn.fetched();
    assert.equal(fetched[0], "loader.js");
    for (const file of ["editor/editor.main.js", "editor/editor.main.css"]) {
      assert.equal(fetched.filter((f) => f === file).length, 1, `${file} fetched once`);
    }
    // The editor worker is fetched by the page and checked before it starts.
    await until("the editor worker", () => cdn.fetched().some((f) => /^assets\/editor\.worker-.*\.js$/.test(f)));
    const elements = await session.run(`
      return [...document.querySelectorAll("script[src], link[rel=stylesheet]")]
        .map((e) => ({ url: e.src || e.href, integrity: e.integrity, crossOrigin: e.crossOrigin }))
        .filter((e) => !e.url.startsWith(location.origin));`);
    assert.ok(elements.length >= 3);
    for (const e of elements) {
      assert.match(e.url, /^https:\/\/cdn\.jsdelivr\.net\/npm\/monaco-editor@0\.55\.1\/min\/vs\//);
      assert.match(e.integrity, /^sha384-[A-Za-z0-9+/]{64}$/, e.url);
      assert.equal(e.crossOrigin, "anonymous");
    }
    const [loader] = await session.run(`return [...document.body.querySelectorAll("script")].map((s) => s.src);`);
    assert.equal(loader, "https://cdn.jsdelivr.net/npm/monaco-editor@0.55.1/min/vs/loader.js");
  });

  test("the default document shows coloured by the latex grammar, in both themes", async () => {
    const text = await editorText(session);
    assert.equal(text.length, 307);
    assert.ok(text.startsWith("\\documentclass{article}\n"));
    assert.equal(await session.run(`return document.querySelector(".editor-container").innerText.includes("Loading...")`), false);
    const colours = () =>
      session.run(`
        const out = {};
        for (const span of document.querySelectorAll(".monaco-editor .view-line span span")) {
          const s = getComputedStyle(span);
          out[span.textContent] ??= s.color + (s.fontStyle === "italic" ? " italic" : "");
        }
        return out;`);
    const rgb = (hex) => `rgb(${[0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16)).join(", ")})`;
    const table = [
      // token text, class, dark, light
      ["\\documentclass", "keyword.other", "569CD6", "0000FF"],
      ["{", "delimiter.curly", "FFD700", "0070C1"],
      ["\\begin{document}", "keyword.control", "C586C0", "AF00DB"],
      ["\\section", "keyword.control", "C586C0", "AF00DB"],
      ["\\title", "variable", "9CDCFE", "001080"],
      ["^", "constant.character", "D7BA7D", "795E26"],
      ["2", "number", "B5CEA8", "098658"],
    ];
    // Monaco colours the lines in the background: wait for the whole table.
    const coloured = (pick) => until(`the colours of ${pick === 2 ? "latex-dark" : "latex-light"}`, async () => {
      const c = await colours();
      return table.every((row) => c[row[0]] === rgb(row[pick])) ? c : null;
    }).catch(() => colours());
    const dark = await coloured(2);
    for (const [token, cls, hex] of table) assert.equal(dark[token], rgb(hex), `${token} (${cls}) in latex-dark`);

    await session.run(`document.querySelector('button[title="Switch to light mode"]').click(); return true;`);
    await until("the light theme", () => session.run(`return !!document.querySelector(".monaco-editor.vs")`));
    const light = await coloured(3);
    for (const [token, cls, , hex] of table) assert.equal(light[token], rgb(hex), `${token} (${cls}) in latex-light`);
    await session.run(`document.querySelector('button[title="Switch to dark mode"]').click(); return true;`);
    await until("the dark theme", () => session.run(`return !!document.querySelector(".monaco-editor.vs-dark")`));

    const comment = await session.run(`
      const model = monaco.editor.createModel("% note", "latex");
      const html = await monaco.editor.colorize("% note", "latex", {});
      model.dispose();
      const probe = document.createElement("div");
      probe.className = "monaco-editor";
      probe.innerHTML = html;
      document.body.appendChild(probe);
      const s = getComputedStyle(probe.querySelector("span span"));
      const out = [s.color, s.fontStyle];
      probe.remove();
      return out;`);
    assert.deepEqual(comment, [rgb("6A9955"), "italic"]);
  });

  test("the latex grammar tokenizes the edge cases, first match wins", async () => {
    // Each case: lines of text, and per line the [offset, class] runs that Monaco reports
    // (neighbouring tokens of one class merge).
    const cases = [
      [["\\begin{document}"], [[[0, "keyword.control.latex"]]]],
      [["\\begin {figure}"], [[[0, "keyword.control.latex"]]]],
      [["\\begin{figure"], [[[0, "variable.latex"], [6, "delimiter.curly.latex"], [7, ""]]]],
      [["\\section*{Intro}"], [[[0, "keyword.control.latex"], [8, ""], [9, "delimiter.curly.latex"], [10, ""], [15, "delimiter.curly.latex"]]]],
      [["\\partial"], [[[0, "variable.latex"]]]],
      [["\\newcommand*"], [[[0, "keyword.other.latex"], [11, ""]]]],
      [["\\foo*"], [[[0, "variable.latex"]]]],
      [["\\BEGIN{x}"], [[[0, "variable.latex"], [6, "delimiter.curly.latex"], [7, ""], [8, "delimiter.curly.latex"]]]],
      [["\\textbf{x}"], [[[0, "markup.bold.latex"], [7, "delimiter.curly.latex"], [8, ""], [9, "delimiter.curly.latex"]]]],
      [["\\usepackage{amsmath}"], [[[0, "keyword.other.latex"], [11, "delimiter.curly.latex"], [12, ""], [19, "delimiter.curly.latex"]]]],
      [["\\\\ x"], [[[0, ""]]]],
      [["\\% not a comment? yes"], [[[0, ""], [1, "comment.latex"]]]],
      [["$x^2$"], [[[0, "string.math.latex"]]]],
      [["$\\alpha {x}$"], [[[0, "string.math.latex"], [1, "variable.math.latex"], [7, "string.math.latex"], [8, "delimiter.curly.latex"], [9, "string.math.latex"], [10, "delimiter.curly.latex"], [11, "string.math.latex"]]]],
      [["a $$ x $ y $$ b"], [[[0, ""], [2, "string.math.latex"], [7, ""], [8, "string.math.latex"], [13, ""]]]],
      [["$a", "b % c", "d$ e"], [[[0, "string.math.latex"]], [[0, "string.math.latex"]], [[0, "string.math.latex"], [2, ""]]]],
      [["3.14"], [[[0, "number.latex"]]]],
      [["3."], [[[0, "number.latex"], [1, ""]]]],
      [["a & b ~ c_d [1]"], [[[0, ""], [2, "constant.character.latex"], [3, ""], [6, "constant.character.latex"], [7, ""], [9, "constant.character.latex"], [10, ""], [12, "delimiter.square.latex"], [13, "number.latex"], [14, "delimiter.square.latex"]]]],
    ];
    const got = await session.run(
      `return arguments[0].map((lines) => monaco.editor.tokenize(lines.join("\\n"), "latex").map((line) => line.map((t) => [t.offset, t.type])));`,
      cases.map((c) => c[0]),
    );
    cases.forEach(([lines, want], i) => assert.deepEqual(got[i], want, JSON.stringify(lines)));
    const languages = await session.run(`return monaco.languages.getLanguages().filter((l) => l.id === "latex");`);
    assert.deepEqual(languages, [{ id: "latex" }]);
  });


  test("typing reaches App; Ctrl+Enter compiles it without inserting a line and the preview draws the pages", async () => {
    await focusEditorAt(session, 21);
    await type(session, "\\newpage Second page ");
    const typed = await editorText(session);
    assert.ok(typed.endsWith("\\newpage Second page \\end{document}\n"), typed);
    await key("ctrl+Return");
    assert.equal(await editorText(session), typed, "Ctrl+Enter inserts no line");
    await until("two drawn pages", async () => {
      const s = await previewState(session);
      return s.meta === "2 pages" && s.pages.length === 2 && s.pages.every((p) => p.ink);
    }, 30000);
    const state = await previewState(session);
    assert.equal(state.banner, null);
    for (const p of state.pages) {
      assert.equal(p.cls, "pdf-page");
      assert.equal(p.white, true);
    }
  });

  test("Ctrl+S saves the typed text byte for byte", async () => {
    const target = join(home.root, "typed.tex");
    await focusEditorAt(session, 1);
    await type(session, "% typed here ");
    const text = await editorText(session);
    await key("ctrl+s");
    await answerDialog("Save File", target, { save: true });
    await until("the saved file", () => {
      try {
        return readFileSync(target, "utf8") === text;
      } catch {
        return false;
      }
    });
    assert.deepEqual(readFileSync(target), Buffer.from(text, "utf8"));
  });

  test("a CRLF file opened with Ctrl+O is saved back byte for byte, and typing keeps its line ends", async () => {
    const path = join(home.root, "windows.tex");
    const crlf = "\\documentclass{article}\r\n\\begin{document}\r\nCRLF\r\n\\end{document}\r\n";
    writeFileSync(path, crlf);
    await focusEditorAt(session, 1);
    await key("ctrl+o");
    await answerDialog("Open File", path);
    await until("the opened file", async () => (await editorText(session)) === crlf);
    assert.equal(await session.run(`return ${editorJs}.getModel().getEOL()`), "\r\n");
    const versions = await session.run(`return ${editorJs}.getModel().getAlternativeVersionId()`);

    await focusEditorAt(session, 3);
    await key("ctrl+s");
    await until("the save's toast", () => session.run(`return document.querySelector(".toast")?.textContent === "Saved windows.tex"`));
    assert.deepEqual(readFileSync(path), Buffer.from(crlf));
    assert.equal(await session.run(`return ${editorJs}.getModel().getAlternativeVersionId()`), versions, "redraws replaced nothing");

    await type(session, "x");
    await key("ctrl+s");
    const edited = crlf.replace("CRLF", "xCRLF");
    await until("the edited file", () => readFileSync(path, "latin1") === edited);
  });

  test("the Edit menu's Undo and Redo act on the editor's own history, Select All on its text", async () => {
    await focusEditorAt(session, 1);
    const before = await editorText(session);
    // One word: Monaco starts a new undo step at each blank.
    await type(session, "undome");
    assert.equal(await editorText(session), `undome${before}`);
    await editMenu("Undo");
    await until("the undo", async () => (await editorText(session)) === before);
    await editMenu("Redo");
    await until("the redo", async () => (await editorText(session)) === `undome${before}`);
    await editMenu("Select All");
    const selected = await session.run(`const s = ${editorJs}.getSelection(); return ${editorJs}.getModel().getValueInRange(s);`);
    assert.equal(selected, `undome${before}`);
    await editMenu("Undo");
    await until("the second undo", async () => (await editorText(session)) === before);
  });

  test("the Edit menu's Copy and Paste go through the editor's selection", async () => {
    await focusEditorAt(session, 1);
    await session.run(`${editorJs}.setSelection({ startLineNumber: 1, startColumn: 1, endLineNumber: 1, endColumn: 15 }); return true;`);
    const before = await editorText(session);
    await editMenu("Copy");
    // The copy reaches the clipboard after the menu has closed.
    const copied = before.split("\n")[0].slice(0, 14);
    await until("the copied text on the clipboard", () =>
      execFileP("xclip", ["-o", "-selection", "clipboard"], { timeout: 5000 }).then((r) => r.stdout === copied));
    await session.run(`${editorJs}.setPosition({ lineNumber: 2, column: 1 }); return true;`);
    await editMenu("Paste");
    await until("the paste", async () => (await editorText(session)) !== before);
    const lines = (await editorText(session)).split("\n");
    assert.ok(lines[1].startsWith(copied), lines[1]);
    await editMenu("Undo");
    await until("the paste undone", async () => (await editorText(session)) === before);
  });

  describe("the preview", () => {
    let pdfs;

    before(async () => {
      pdfs = {
        one: await compilePdf(session, pages(1)),
        two: await compilePdf(session, pages(2)),
        twelve: await compilePdf(session, pages(12)),
        // The first page is mostly ink, so page order shows in the drawn pixels.
        ordered: await compilePdf(session, "\\documentclass{article}\\begin{document}\\rule{12cm}{18cm}\\newpage small\\end{document}"),
        empty: emptyPdf(),
      };
      await answerCompilesFromQueue(session);
    });

    // Compiles to `pdf`; the canvases on screen until then are marked as old.
    const show = async (pdf, delay = 0) => {
      await session.run(`
        for (const c of document.querySelectorAll(".pdf-canvas-container > canvas")) c.dataset.old = "";
        window.__compileQueue.push({ pdf: arguments[0], delay: arguments[1] });
        return true;`, pdf, delay);
      await clickCompile(session);
    };
    const settled = (meta, count) =>
      until(`${count} drawn pages`, async () => {
        const s = await previewState(session);
        return s.meta === meta && s.pages.length === count && s.pages.every((p) => p.ink && !p.old) ? s : null;
      }, 30000);

    test("1, 2 and 12 pages from TeX Live: one canvas each, drawn in whole device pixels at the width shown", async () => {
      for (const [pdf, meta, count] of [[pdfs.one, "1 page", 1], [pdfs.twelve, "12 pages", 12], [pdfs.two, "2 pages", 2]]) {
        await show(pdf);
        const s = await settled(meta, count);
        for (const p of s.pages) assert.deepEqual([p.width, p.height], [s.pages[0].width, s.pages[0].height]);
        const shown = await session.run(`
          const c = document.querySelector(".pdf-canvas-container");
          const style = getComputedStyle(c);
          const r = c.querySelector("canvas").getBoundingClientRect();
          return { room: c.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight), width: r.width, height: r.height, dpr: devicePixelRatio };`);
        // The pane is narrower than a page at 1.5 per PDF unit: the page takes its width.
        assert.ok(shown.width <= shown.room && shown.width > shown.room - 2, JSON.stringify(shown));
        assert.equal(s.pages[0].width, Math.round(shown.width * shown.dpr));
        assert.ok(Math.abs(s.pages[0].height - shown.height * shown.dpr) < 1, JSON.stringify([s.pages[0], shown]));
        // A4 or letter.
        const ratio = s.pages[0].height / s.pages[0].width;
        assert.ok([842 / 595, 792 / 612].some((r) => Math.abs(ratio - r) < 0.01), JSON.stringify(s.pages[0]));
      }
    });

    test("a newer PDF arriving while an older one draws gives only the newer pages, in order", async () => {
      await show(pdfs.twelve);
      await until("the twelve-page run drawing", async () => (await previewState(session)).meta === "12 pages");
      await show(pdfs.ordered);
      const s = await settled("2 pages", 2);
      assert.ok(s.pages[0].dark > 100 * s.pages[1].dark, `the inked page first: ${JSON.stringify(s.pages)}`);
      await sleep(1500);
      assert.deepEqual((await previewState(session)).pages.map((p) => p.dark), s.pages.map((p) => p.dark));
    });

    test("an invalid PDF gives the banner above the previous pages; a PDF of no pages empties the preview", async () => {
      await show(pdfs.two);
      await settled("2 pages", 2);
      await show(Buffer.from("this is no PDF").toString("base64"));
      await until("the banner", async () => (await previewState(session)).banner !== null);
      const s = await previewState(session);
      assert.equal(s.banner, "Failed to render PDF: InvalidPDFException: Invalid PDF structure.");
      assert.equal(s.meta, "2 pages");
      assert.equal(s.pages.length, 2);
      assert.deepEqual(
        await session.run(`return [...document.querySelector(".pdf-viewer").children].map((e) => e.className)`),
        ["error-banner", "pdf-meta", "pdf-canvas-container"],
      );

      await show(pdfs.empty);
      await until("the empty document", async () => {
        const e = await previewState(session);
        return e.banner === null && e.pages.length === 0 && e.meta === null;
      });
    });

    test("a recompile keeps the preview's scroll position", async () => {
      await show(pdfs.twelve);
      await settled("12 pages", 12);
      const top = await session.run(`const c = document.querySelector(".pdf-canvas-container"); c.scrollTop = 5000; return c.scrollTop;`);
      assert.equal(top, 5000);
      await show(await compilePdf(session, pages(12, "again")));
      await settled("12 pages", 12);
      assert.equal(await session.run(`return document.querySelector(".pdf-canvas-container").scrollTop`), 5000);
    });
  });
});

// What the editor's settings give the user, read from the drawn editor of a window of its own
// (its text is the test's).
describe("the editor as drawn", () => {
  let opened;
  let session;

  before(async () => {
    opened = await openEditorWindow();
    ({ session } = opened);
  });

  after(() => opened?.close());

  test("14 px monospace text with line numbers and wrapped lines, no minimap, no white space marks, nothing past the last line; Tab indents by two spaces; the editor follows its pane", async () => {
    // Sets the text, then gives what `read` finds in the editor once it has drawn that text.
    const shown = (text, read) => until(`the editor drawing ${JSON.stringify(text.slice(0, 20))}`, () => session.run(`
      const editor = ${editorJs};
      const [text, read] = arguments;
      if (editor.getValue() !== text) {
        editor.setValue(text);
        return null;
      }
      const root = editor.getDomNode();
      const first = root.querySelector(".view-line")?.textContent.replace(/\u00a0/g, " ") ?? "";
      if (!first.startsWith(text.slice(0, 5))) return null;
      return new Function("editor", "root", read)(editor, root);`, text, read));
    const look = await shown("\\section{Intro}", `
      const line = root.querySelector(".view-line");
      const numbers = [...root.querySelectorAll(".line-numbers")].map((n) => n.textContent);
      if (!line || numbers.length === 0) return null;
      const s = getComputedStyle(line);
      const minimap = root.querySelector(".minimap");
      return { size: s.fontSize, family: s.fontFamily, numbers, minimap: minimap ? minimap.getBoundingClientRect().width : 0,
               room: editor.getScrollHeight() - root.querySelector(".monaco-scrollable-element").clientHeight };`);
    // Monaco adds its own fall-backs after the editor's families.
    assert.ok(look.family.startsWith('"JetBrains Mono", "Fira Code", "Cascadia Code", monospace'), look.family);
    assert.deepEqual({ ...look, family: undefined, numbers: look.numbers.filter(Boolean) }, {
      size: "14px",
      family: undefined,
      numbers: ["1"],
      minimap: 0,
      room: 0,
    });

    const long = Array.from({ length: 80 }, (_, i) => `word${i}`).join(" ");
    const rows = await shown(long, `const rows = root.querySelectorAll(".view-line").length; return rows > 0 && rows;`);
    assert.ok(rows > 1, `one long line is drawn on ${rows} rows`);

    const spaced = "a   b\tc";
    const drawn = await shown(spaced, `const line = root.querySelector(".view-line"); return line?.textContent.length > 0 && line.textContent;`);
    assert.doesNotMatch(drawn, /[\u00b7\u2192\u2e31]/, "no marks for blanks");

    const indented = await session.run(`
      const editor = ${editorJs};
      editor.setValue("x");
      editor.setPosition({ lineNumber: 1, column: 1 });
      editor.trigger("keyboard", "tab", null);
      return editor.getValue();`);
    assert.equal(indented, "  x");

    // The editor follows its pane when the window changes size.
    const size = await session.cmd("GET", "/window/rect");
    const fits = () => session.run(`
      const pane = document.querySelector(".editor-pane").getBoundingClientRect().width;
      const editor = ${editorJs}.getDomNode().getBoundingClientRect().width;
      return Math.abs(pane - editor) <= 1 && pane;`);
    const wide = await until("the editor to fill its pane", fits);
    await session.cmd("POST", "/window/rect", { width: size.width - 300, height: size.height });
    await until("the editor to follow its narrower pane", async () => {
      const width = await fits();
      return width && width < wide;
    });
  });
});

// The editor area while the code editor is missing: its paragraphs, or null when none is shown.
const unavailable = (session) =>
  session.run(`const n = document.querySelector(".editor-unavailable"); return n && [...n.querySelectorAll("p")].map((p) => p.textContent);`);
const tryAgain = (session) => session.run(`document.querySelector(".editor-unavailable button").click(); return true;`);

describe("an editor that cannot be loaded", () => {
  test("a tampered Monaco file is refused and said so; Try again loads the real one", async () => {
    const home = makeHome();
    const cdn = await startMonacoCdn();
    const main = "editor/editor.main.js";
    cdn.tamper(main, Buffer.concat([monacoFile(main), Buffer.from("\nwindow.__tampered = true;\n")]));
    const session = await Session.start({ ...home.env, ...cdn.env });
    try {
      const shown = await until("the notice", () => unavailable(session), STARTUP_MS);
      assert.deepEqual(shown.slice(0, 2), [
        "The editor could not be loaded.",
        "editor/editor.main.js was refused: what cdn.jsdelivr.net sent is not the file the program was built with.",
      ]);
      assert.deepEqual(
        await session.run(`return [!!window.__tampered, !!window.monaco, !!document.querySelector(".monaco-editor")]`),
        [false, false, false],
      );
      // Fetched by the script and once more to find out why it failed; nothing retries by itself.
      await sleep(2000);
      assert.equal(cdn.fetched().filter((f) => f === main).length, 2);

      // A file the table does not know is not even requested.
      const refused = await session.run(`
        return await new Promise((resolve) => window.require(["vs/not-in-the-package"], () => resolve("loaded"), (e) => resolve("refused")));`);
      assert.equal(refused, "refused");
      assert.equal(cdn.fetched().some((f) => f.startsWith("not-in-the-package")), false);

      cdn.tamper(main, null);
      await tryAgain(session);
      await ready(session);
      assert.equal(await unavailable(session), null);
      assert.match(await editorText(session), /^\\documentclass\{article\}/);
      assert.equal(cdn.fetched().filter((f) => f === main).length, 3);
    } finally {
      await session.close();
      await cdn.stop();
      home.remove();
    }
  });

  test("a CDN that does not answer, then refuses, is said so each time; once it serves, Try again loads", async () => {
    const home = makeHome();
    let mode = "hold";
    const serve = monacoHandler();
    const standIn = await startStandIn({
      hosts: {
        [MONACO_HOST]: async (request) => {
          if (mode === "hold") {
            await holdFor(120000, request.signal);
            return null;
          }
          return mode === "drop" ? null : serve(request);
        },
      },
    });
    const session = await Session.start({ ...home.env, ...standIn.env });
    try {
      await until("the loader's request", () => standIn.requests.length > 0, STARTUP_MS);
      const started = Date.now();
      const late = await until("the notice", () => unavailable(session), 40000);
      assert.deepEqual(late.slice(0, 2), ["The editor could not be loaded.", "It was not ready after 20 seconds."]);
      assert.ok(Date.now() - started > 15000, "not before the time limit");

      mode = "drop";
      await tryAgain(session);
      const dropped = await until("the notice", async () => {
        const text = await unavailable(session);
        return text && text[1] !== "It was not ready after 20 seconds." ? text : null;
      }, 20000);
      assert.equal(dropped[1], "loader.js could not be downloaded from cdn.jsdelivr.net: there is no connection, or the answer was refused.");

      mode = "serve";
      await tryAgain(session);
      await ready(session);
      assert.equal(await unavailable(session), null);
    } finally {
      await session.close();
      await standIn.stop();
      home.remove();
    }
  });
});
