// The preview's pages as the real window shows them, against pdftoppm's rendering of the same
// PDF page at the same pixel size (drawn four times larger and averaged down): a PNG with an
// alpha channel repeated on five pages, and a page of thin strokes, at the default window
// size and at the smallest, at device-pixel ratio 1 and 2. With PENDRAKE_PIXELS_DUMP naming a
// folder, both images of every page are written there (PGM).
import { test, before, after, describe } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { REACTION_MS, STARTUP_MS, Session, makeHome, until, answerCompilesFromQueue, execFileP } from "./harness.mjs";
import { png, screenGrey, pdftoppmGrey, greyImage, copyRect, compareInk } from "./page-pixels.mjs";

// Bands of colour under a soft alpha ramp, with dark bars: a misplaced copy of anything else
// shows as lost and invented ink.
const figure = () =>
  png(240, 160, 4, (x, y) => {
    const bar = (x % 40 < 6 || y % 32 < 4) && x > 10 && y > 10;
    const shade = bar ? 20 : 120 + ((x * 3 + y) % 100);
    return [shade, bar ? 20 : 200 - (y % 80), bar ? 20 : 60 + (x % 120), Math.min(255, 90 + x)];
  });

const source = (image) =>
  [
    "\\documentclass{article}\\usepackage{graphicx}\\usepackage{amsmath}\\begin{document}",
    ...["one", "two", "three", "four", "five"].map(
      (n) => `Page ${n}\\par\\includegraphics[width=9cm]{${image}}\\newpage`,
    ),
    "Thin strokes: $1+1=2$, $a-b=c$, $x = -1$, and + - = 1 in text.",
    "\\[ e^{i\\pi}+1=0 \\]",
    "\\[ \\int_{-\\infty}^{\\infty} e^{-x^2}\\,dx = \\sqrt{\\pi} \\qquad a - b + c = 1 \\]",
    ...Array.from({ length: 24 }, (_, i) => `Line ${i + 1}: $${i}+1=${i + 1}$, $-${i}-1=-${i + 1}$, ${i} + 1 = ${i + 1}.\\par`),
    "\\end{document}",
  ].join("\n");

// Where the preview's pages and its scrolling area lie on the X screen, in device pixels: the
// window sits at 0,0 and the menu bar above the page.
const layout = (session) =>
  session.run(`
    const c = document.querySelector(".pdf-canvas-container");
    const dpr = window.devicePixelRatio;
    const top = window.outerHeight - window.innerHeight;
    const box = (r) => ({ left: r.left * dpr, top: (r.top + top) * dpr, width: r.width * dpr, height: r.height * dpr });
    const area = c.getBoundingClientRect();
    return {
      dpr,
      view: box({ left: area.left + c.clientLeft, top: area.top + c.clientTop, width: c.clientWidth, height: c.clientHeight }),
      pages: [...c.querySelectorAll("canvas.pdf-page")].map((p) => ({ ...box(p.getBoundingClientRect()), pixels: [p.width, p.height] })),
    };`);

const scrollTo = (session, top) =>
  session.run(`const c = document.querySelector(".pdf-canvas-container"); c.scrollTop = arguments[0]; return c.scrollTop;`, top);

// Every page's canvas painted (pdf.js fills the page white before it draws) and drawn for the
// size it is shown at: after a resize the old drawing stays, scaled, until the new one is done.
const allDrawn = (session, count) =>
  session.run(`
    const pages = [...document.querySelectorAll(".pdf-canvas-container > canvas.pdf-page")];
    return pages.length === arguments[0] && pages.every((p) => {
      const box = p.getBoundingClientRect();
      if (p.width !== Math.round(box.width * devicePixelRatio) || p.height !== Math.round(box.height * devicePixelRatio)) return false;
      const d = p.getContext("2d").getImageData(0, 0, 1, 1).data;
      return d[3] === 255;
    });`, count);

// The screen once two captures a moment apart agree inside `box`, so nothing is still drawing.
async function steadyScreen(box, display) {
  const same = (a, b) => {
    for (let y = Math.max(0, Math.floor(box.top)); y < Math.min(a.height, box.top + box.height); ++y) {
      const from = y * a.width + Math.max(0, Math.floor(box.left));
      const to = y * a.width + Math.min(a.width, Math.ceil(box.left + box.width));
      for (let i = from; i < to; ++i) if (a.data[i] !== b.data[i]) return false;
    }
    return true;
  };
  let last = await screenGrey(display, box);
  return until("a steady screen", async () => {
    const next = await screenGrey(display, box);
    const settled = same(last, next);
    last = next;
    return settled && next;
  }, 60000);
}

// Page `i` as the window shows it, put together from as many scroll positions as its height
// needs, in whole device pixels at the place the page's box starts.
async function shownPage(session, i, display) {
  const first = await layout(session);
  const page = first.pages[i];
  const width = Math.round(page.width);
  const height = Math.round(page.height);
  const image = greyImage(width, height, 0);
  let done = 0;
  while (done < height) {
    const scrollTop = await session.run(`return document.querySelector(".pdf-canvas-container").scrollTop`);
    const now = await layout(session);
    const offset = (now.pages[i].top + done - now.view.top) / now.dpr;
    await scrollTo(session, scrollTop + offset);
    const at = await layout(session);
    const p = at.pages[i];
    const left = Math.round(p.left);
    const top = Math.round(p.top);
    const visibleEnd = Math.min(top + height, Math.floor(at.view.top + at.view.height));
    const from = Math.max(top + done, Math.ceil(at.view.top));
    if (visibleEnd <= from) throw new Error(`page ${i + 1} cannot be scrolled into view`);
    const screen = await steadyScreen({ left, top: from, width, height: visibleEnd - from }, display);
    copyRect(screen, left, from, width, visibleEnd - from, image, 0, from - top);
    done = visibleEnd - top;
  }
  return image;
}

// The reference for a page shown at `shown`'s size: pdftoppm at that size, or `supersample`
// times larger and averaged down. The canvas keeps whole pixels and drops the fraction of the
// page's last row: the reference is scaled as the page is, then cut to the same height.
const SUPERSAMPLE = 4;
async function referencePage(pdf, n, shown, supersample) {
  const { stdout } = await execFileP("pdfinfo", ["-f", String(n), "-l", String(n), pdf]);
  const [, w, h] = /Page +\d+ size: +([\d.]+) x ([\d.]+)/.exec(stdout).map(Number);
  const full = await pdftoppmGrey(pdf, n, shown.width, Math.max(shown.height, Math.round((shown.width * h) / w)), supersample);
  const cut = greyImage(shown.width, shown.height);
  copyRect(full, 0, 0, shown.width, shown.height, cut, 0, 0);
  return cut;
}

// An X display of its own, large enough for the window at twice its size; stopped by id.
async function startDisplay(size) {
  const xvfb = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", `${size}x24`, "-nolisten", "tcp"], {
    stdio: ["ignore", "ignore", "ignore", "pipe"],
  });
  let number = "";
  xvfb.stdio[3].on("data", (d) => (number += d));
  await until("the X display", () => number.includes("\n") && number.trim(), STARTUP_MS);
  return { display: `:${number.trim()}`, stop: () => xvfb.kill("SIGTERM") };
}

// The window at device-pixel ratio `ratio`, its pages against pdftoppm's.
export const previewAgainstPdftoppm = (ratio) => describe(`the preview against pdftoppm at device-pixel ratio ${ratio}`, () => {
  let home;
  let session;
  let pdfPath;
  let pdfBase64;
  let screen = null;

  before(async () => {
    home = makeHome();
    // Twice the size needs a larger screen than the test's own display.
    screen = ratio === 1 ? null : await startDisplay("3840x2160");
    const display = screen ? { DISPLAY: screen.display, GDK_SCALE: String(ratio) } : {};
    const image = join(home.root, "figure.png");
    writeFileSync(image, figure());
    // The renderer a user's desktop gives the window, with its accelerated canvases: the
    // image fault showed only there.
    session = await Session.start({ ...home.env, ...display, GSK_RENDERER: undefined, WEBKIT_DISABLE_DMABUF_RENDERER: undefined });
    await session.cmd("POST", "/timeouts", { script: 120000 });
    assert.equal(await session.run("return window.devicePixelRatio"), ratio);
    await until("the page", () => session.run(`return !!document.querySelector('button[title="Compile LaTeX (Ctrl+Enter)"]')`), STARTUP_MS);
    const answer = await session.invoke("compile_latex", { source: source(image) });
    assert.equal(answer.ok && answer.value.success, true, JSON.stringify(answer));
    pdfBase64 = answer.value.pdf_base64;
    pdfPath = join(home.root, "shown.pdf");
    writeFileSync(pdfPath, Buffer.from(pdfBase64, "base64"));
    await answerCompilesFromQueue(session);
    await session.run(`
      window.__compileQueue.push({ pdf: arguments[0], delay: 0 });
      document.querySelector('button[title="Compile LaTeX (Ctrl+Enter)"]').click();
      return true;`, pdfBase64);
    await until("six drawn pages", () => allDrawn(session, 6), 90000);
  });

  after(async () => {
    await session?.close();
    screen?.stop();
    home?.remove();
  });

  for (const [width, height] of [[1400, 900], [900, 600]]) {
    test(`at ${width}×${height} every page shows its own ink and no other`, async () => {
      await session.cmd("POST", "/window/rect", { width, height });
      let rect = null;
      await until(`the window at ${width}×${height}`, async () => {
        rect = await session.cmd("GET", "/window/rect");
        // The smallest window holds a 900×600 page under the menu bar.
        return rect.width === width && rect.height >= height && rect.height <= height + 24;
      }, REACTION_MS).catch((e) => {
        throw new Error(`${e.message}: ${JSON.stringify(rect)}`);
      });
      await until("six drawn pages", () => allDrawn(session, 6), 90000);
      // Each page covers exactly its canvas's pixels, from a whole pixel: nothing resamples it.
      for (const [k, p] of (await layout(session)).pages.entries()) {
        const exact = Number.isInteger(p.left) && Number.isInteger(p.top) && p.width === p.pixels[0] && p.height === p.pixels[1];
        assert.ok(exact, `page ${k + 1} is placed at ${JSON.stringify(p)}`);
      }
      const results = [];
      for (let i = 0; i < 6; ++i) {
        const shown = await shownPage(session, i, screen?.display);
        const [reference, atSize] = [await referencePage(pdfPath, i + 1, shown, SUPERSAMPLE), await referencePage(pdfPath, i + 1, shown, 1)];
        if (process.env.PENDRAKE_PIXELS_DUMP) {
          for (const [name, image] of [["shown", shown], ["pdftoppm", reference]]) {
            const file = join(process.env.PENDRAKE_PIXELS_DUMP, `${width}x${height}@${ratio}-page${i + 1}-${name}.pgm`);
            writeFileSync(file, Buffer.concat([Buffer.from(`P5 ${image.width} ${image.height} 255\n`), image.data]));
          }
        }
        results.push({ page: i + 1, size: `${shown.width}×${shown.height}`, ...compareInk(reference, shown), atSize: compareInk(atSize, shown) });
      }
      const percent = (share) => `${(100 * share).toFixed(1)} %`;
      const report = results
        .map((r) => `page ${r.page} (${r.size}): lost ${percent(r.lost)}, invented ${percent(r.invented)} (against pdftoppm at this size: ${percent(r.atSize.lost)}, ${percent(r.atSize.invented)})`)
        .join("; ");
      console.log(`${width}×${height} at ratio ${ratio}: ${report}`);
      for (const r of results) {
        assert.ok(r.inked > 300, `page ${r.page} has ink to compare`);
        assert.ok(r.lost < 0.05 && r.invented < 0.05, report);
      }
    });
  }
});
