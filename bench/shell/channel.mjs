// Command-channel round trips in the real window: the packed worker fetched from memory,
// and a call carrying a 10 MB raw body. Run under tests/support/with-display.sh with
// PENDRAKE_PROGRAM naming the test build:  node bench/shell/channel.mjs [rounds]
import { Session, makeHome, until } from "../../tests/e2e/harness.mjs";

const rounds = Number(process.argv[2] || 20);
const home = makeHome();
const session = await Session.start(home.env);
try {
  await until("the page's channel", () => session.run("return !!window.__PENDRAKE_IPC__"));
  const figures = await session.run(
    `const rounds = arguments[0];
     const median = (xs) => xs.sort((a, b) => a - b)[Math.floor(xs.length / 2)];
     const script = document.querySelector("script[src]").getAttribute("src");
     const text = await (await fetch(script)).text();
     const key = (text.match(/assets\\/pdf\\.worker\\.min-[A-Za-z0-9_-]+\\.mjs/) || [])[0];
     const fetches = [];
     for (let i = 0; i < rounds; ++i) {
       const t = performance.now();
       const bytes = (await (await fetch("/" + key, { cache: "no-store" })).arrayBuffer()).byteLength;
       fetches.push(performance.now() - t);
       if (bytes < 1000000) return { error: "worker too small: " + bytes };
     }
     const body = new Uint8Array(10 * 1024 * 1024);
     const calls = [];
     for (let i = 0; i < rounds; ++i) {
       const t = performance.now();
       await window.__PENDRAKE_IPC__.invoke("save_api_key", body).catch(() => {});
       calls.push(performance.now() - t);
     }
     return { worker: key, workerFetchMs: median(fetches), rawBody10MBRoundTripMs: median(calls) };`,
    rounds,
  );
  console.log(JSON.stringify(figures));
} finally {
  await session.close();
  home.remove();
}
