// From a click on Compile to the preview's first drawn page, against the compile call alone,
// for the default document in the real window. The page's own share is the difference.
// Usage: PENDRAKE_PROGRAM=build-test/pendrake tests/support/with-display.sh node bench/ui/compile_view.mjs [runs]
import { Session, makeHome, until } from "../../tests/e2e/harness.mjs";

const runs = Number(process.argv[2] ?? 15);
const home = makeHome();
const session = await Session.start(home.env);

// Times each compile_latex call, and waits for the first page canvas to hold drawn pixels.
const probe = `
  const ipc = window.__PENDRAKE_IPC__;
  if (!window.__timedInvoke) {
    const invoke = ipc.invoke.bind(ipc);
    window.__timedInvoke = true;
    ipc.invoke = (cmd, args, options) => {
      if (cmd !== 'compile_latex') return invoke(cmd, args, options);
      // A new author line per run, so each PDF differs and the preview draws it afresh.
      const source = args.source.replace('\\author{Author}', '\\author{Author ' + window.__nonce + '}');
      const start = performance.now();
      return invoke(cmd, { source }, options).finally(() => { window.__compileMs = performance.now() - start; });
    };
  }
  for (const c of document.querySelectorAll('canvas.pdf-page')) c.remove();
  const drawn = () => {
    const canvas = document.querySelector('canvas.pdf-page');
    if (!canvas || canvas.width === 0) return false;
    const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height / 3).data;
    for (let i = 0; i < pixels.length; i += 4) if (pixels[i] < 128) return true;
    return false;
  };
  const start = performance.now();
  document.querySelector('button[title^="Compile"]').click();
  while (!drawn()) await new Promise((r) => requestAnimationFrame(r));
  return { total: performance.now() - start, compile: window.__compileMs };
`;

try {
  await until("the view", () => session.run("return !!document.querySelector('.toolbar')"));
  const rows = [];
  for (let i = 0; i <= runs; ++i) {
    await session.run(`window.__nonce = ${i}; return 1`);
    const r = await session.run(probe);
    if (i > 0) rows.push(r); // the first run warms the format cache and the worker
  }
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const total = median(rows.map((r) => r.total));
  const compile = median(rows.map((r) => r.compile));
  const share = median(rows.map((r) => (r.total - r.compile) / r.total));
  console.log(
    `click to first drawn page: median ${total.toFixed(0)} ms; compile call alone: median ${compile.toFixed(0)} ms; ` +
      `page's share: median ${(share * 100).toFixed(1)} % (${runs} runs)`,
  );
} finally {
  await session.close();
  home.remove();
}
