// From a click on Compile to the preview's first drawn page, against the compile call alone,
// for the default document in the real window. The page's own share is the difference.
// Usage: PENDRAKE_PROGRAM=build-test/pendrake tests/support/with-display.sh node bench/ui/compile_view.mjs [runs]
import { readFileSync } from "node:fs";
import { Session, makeHome, until } from "../../tests/e2e/harness.mjs";

// The document App starts with.
const app = readFileSync(new URL("../../ui/src/App.tsx", import.meta.url), "utf8");
// The template literal doubles each backslash.
const DEFAULT_DOCUMENT = app.match(/DEFAULT_DOCUMENT = `([^`]*)`/)[1].replace(/\\\\/g, "\\");

const runs = Number(process.argv[2] ?? 15);
const home = makeHome();
const session = await Session.start(home.env);

// Waits for the first page canvas to hold drawn pixels after a click on Compile.
const probe = `
  for (const c of document.querySelectorAll('canvas.pdf-page')) c.remove();
  const drawn = () => {
    const canvas = document.querySelector('canvas.pdf-page');
    if (!canvas || canvas.width === 0) return false;
    const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height / 3).data;
    for (let i = 0; i < pixels.length; i += 4) if (pixels[i + 3] === 255 && pixels[i] < 128) return true;
    return false;
  };
  // The spinner goes when the answer has been applied: the split between the compile as
  // the page sees it and the drawing after it.
  // Until the spinner shows, the click is the page's; from then until it goes, the compile.
  let answered = 0;
  let busy = 0;
  const toolbar = document.querySelector('.toolbar');
  const watch = new MutationObserver(() => {
    const spinning = !!toolbar.querySelector('.spinner');
    if (!busy && spinning) busy = performance.now();
    if (busy && !answered && !spinning) answered = performance.now();
  });
  watch.observe(toolbar, { childList: true, subtree: true });
  const start = performance.now();
  document.querySelector('button[title^="Compile"]').click();
  while (!drawn()) await new Promise((r) => requestAnimationFrame(r));
  watch.disconnect();
  const end = performance.now();
  return { total: end - start, answered: answered - start, busy: busy - start };
`;

// The same call while a busy button's spinner turns, as it does during a click's compile:
// what the turning costs the compile on this display.
const spinning = `
  const spinner = document.createElement('span');
  spinner.className = 'spinner';
  document.querySelector('.toolbar').appendChild(spinner);
  try {
    const start = performance.now();
    await window.__PENDRAKE_IPC__.invoke('compile_latex', { source: arguments[0] });
    return performance.now() - start;
  } finally {
    spinner.remove();
  }
`;

// The same compile call on its own, straight through the channel.
const alone = `
  const start = performance.now();
  await window.__PENDRAKE_IPC__.invoke('compile_latex', { source: arguments[0] });
  return performance.now() - start;
`;

try {
  await until("the view", () => session.run("return !!document.querySelector('.toolbar')"));
  const rows = [];
  for (let i = 0; i <= runs; ++i) {
    // The PDF carries its creation time in seconds: a new second gives a new PDF text to draw.
    await new Promise((r) => setTimeout(r, 1100));
    const { total, answered, busy } = await session.run(probe);
    const compile = await session.run(alone, DEFAULT_DOCUMENT);
    const turning = await session.run(spinning, DEFAULT_DOCUMENT);
    if (i > 0) rows.push({ total, answered, busy, compile, turning }); // the first run warms the format cache
  }
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const total = median(rows.map((r) => r.total));
  const compile = median(rows.map((r) => r.compile));
  if (DEFAULT_DOCUMENT.length !== 307) throw new Error(`read ${DEFAULT_DOCUMENT.length} characters of the default document`);
  const share = median(rows.map((r) => (r.total - r.compile) / r.total));
  const answered = median(rows.map((r) => r.answered));
  const drawing = median(rows.map((r) => r.total - r.answered));
  // The page's own time measured in the same click: before the spinner shows and after it
  // goes. Compile times here vary by a tenth from call to call, so this is the share that
  // does not depend on how two separate compiles happened to run.
  const ownShare = median(rows.map((r) => (r.busy + r.total - r.answered) / r.total));
  // The turning spinner is the page's too, but what it costs is the display's painting, not
  // the page's script: the share against the compile as it runs with one turning.
  const turningShare = median(rows.map((r) => (r.total - r.turning) / r.total));
  console.log(
    `click to first drawn page: median ${total.toFixed(0)} ms; compile call alone: median ${compile.toFixed(0)} ms; ` +
      `page's share: median ${(share * 100).toFixed(1)} % (${runs} runs)\n` +
      `  page's own time in the same click (until the spinner shows, and after it goes): ` +
      `median share ${(ownShare * 100).toFixed(1)} %, click to spinner median ${median(rows.map((r) => r.busy)).toFixed(0)} ms\n` +
      `  click to the answer applied (spinner gone): median ${answered.toFixed(0)} ms; ` +
      `answer to first drawn page: median ${drawing.toFixed(0)} ms; ` +
      `compile call alone with a spinner turning: median ${median(rows.map((r) => r.turning)).toFixed(0)} ms; ` +
      `page's share against that: median ${(turningShare * 100).toFixed(1)} %`,
  );
} finally {
  await session.close();
  home.remove();
}
