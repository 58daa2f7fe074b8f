// The real window: geometry, the packed page, the command channel, exit statuses.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { Session, callLog, launch, makeHome, until, xdotool, sleep, execFileP, windowOf, closeByKey, searchWindows } from "./harness.mjs";

let home;
let session;

before(async () => {
  home = makeHome();
  session = await Session.start(home.env);
});

after(async () => {
  await session?.close();
  home?.remove();
});

test("one window titled Pendrake with a 1400 by 900 page area and a 900 by 600 minimum", async () => {
  const windows = await searchWindows("--all", "--class", "pendrake");
  const named = [];
  for (const id of windows) {
    const name = await xdotool("getwindowname", id).catch(() => "");
    if (name === "Pendrake") named.push(id);
  }
  assert.equal(named.length, 1, "exactly one window is titled Pendrake");
  const { stdout: props } = await execFileP("xprop", ["-id", named[0], "WM_CLASS", "_NET_WM_ICON"]);
  assert.match(props, /WM_CLASS\(STRING\) = "pendrake", "pendrake"/);
  assert.match(props, /Icon \(32 x 32\)/, "the compiled-in 32x32 icon is the window's icon");

  const size = await session.run("return [window.innerWidth, window.innerHeight]");
  assert.deepEqual(size, [1400, 900]);

  await session.cmd("POST", "/window/rect", { width: 400, height: 300 });
  await sleep(300);
  const shrunk = await session.run("return [window.innerWidth, window.innerHeight]");
  assert.ok(shrunk[0] >= 900 && shrunk[1] >= 600, `page area ${shrunk} stays at least 900x600`);
});

test("Ctrl+plus and Ctrl+minus do not zoom the page", async () => {
  const id = (await searchWindows("--name", "^Pendrake$"))[0];
  await xdotool("windowfocus", "--sync", id);
  const before = await session.run("return [window.innerWidth, window.devicePixelRatio]");
  for (const key of ["ctrl+plus", "ctrl+equal", "ctrl+minus", "ctrl+KP_Add"]) {
    await xdotool("key", "--clearmodifiers", key);
  }
  await sleep(300);
  assert.deepEqual(await session.run("return [window.innerWidth, window.devicePixelRatio]"), before);
});

test("Ctrl+M asks the window manager to minimize the window, as Window › Minimize does", async () => {
  const id = (await searchWindows("--name", "^Pendrake$"))[0];
  // There is no window manager here: what reaches one is the request on the root window.
  const xev = spawn("xev", ["-root", "-event", "substructure"], { stdio: ["ignore", "pipe", "ignore"] });
  let seen = "";
  xev.stdout.on("data", (d) => (seen += d));
  const requests = () => [...seen.matchAll(/ClientMessage event,[^\n]* window (0x[0-9a-f]+),\n\s*message_type 0x[0-9a-f]+ \(WM_CHANGE_STATE\)/g)].map((m) => Number(m[1]));
  try {
    // xev listens once it reports the window being moved (away and back to 0,0).
    await until("xev to listen", async () => {
      await xdotool("windowmove", "--sync", id, "1", "0");
      await xdotool("windowmove", "--sync", id, "0", "0");
      return seen.includes("ConfigureNotify");
    });
    await xdotool("windowfocus", "--sync", id);
    await xdotool("key", "--clearmodifiers", "ctrl+n");
    await sleep(500);
    assert.deepEqual(requests(), []);
    await xdotool("key", "--clearmodifiers", "ctrl+m");
    await until("the request to iconify", () => requests().length > 0);
    assert.deepEqual(requests(), [Number(id)]);
  } finally {
    xev.kill();
  }
});

test("the page and its files come from memory with their content types", async () => {
  const files = await session.run(`
    const keys = ["/", "/index.html"];
    for (const el of document.querySelectorAll("script[src], link[href]")) {
      const url = new URL(el.getAttribute("src") || el.getAttribute("href"), location.href);
      // The code editor comes from its CDN; only the page's own files are packed.
      if (url.origin === location.origin) keys.push(url.pathname);
    }
    const out = {};
    for (const key of keys) {
      const r = await fetch(key);
      out[key] = [r.status, r.headers.get("Content-Type"), (await r.arrayBuffer()).byteLength];
    }
    return { origin: location.origin, href: location.href, out };
  `);
  assert.equal(files.origin, "pendrake://localhost");
  for (const [key, [status, type, length]] of Object.entries(files.out)) {
    assert.equal(status, 200, key);
    assert.ok(length > 0, key);
    const expected = key.endsWith(".js") || key.endsWith(".mjs") ? "text/javascript"
      : key.endsWith(".css") ? "text/css" : key.endsWith(".svg") ? "image/svg+xml" : "text/html";
    assert.equal(type, expected, key);
  }
  const fallbacks = await session.run(`
    const page = await (await fetch("/index.html")).text();
    const out = [];
    for (const key of ["/no/such/file", "/INDEX.HTML", "/index.html/"]) {
      const r = await fetch(key);
      out.push([key, r.headers.get("Content-Type"), (await r.text()) === page]);
    }
    return out;
  `);
  for (const [key, type, isPage] of fallbacks) {
    assert.equal(type, "text/html", key);
    assert.ok(isPage, `${key} gives the page`);
  }
});

test("local files cannot be loaded through a URL", async () => {
  // A file that surely exists and is readable, so only the refusal can stop the load.
  const file = join(home.root, "readable.txt");
  writeFileSync(file, "readable");
  const result = await session.run(`
    try { await fetch(arguments[0]); return "loaded"; } catch (e) { return "refused"; }
  `, pathToFileURL(file).href);
  assert.equal(result, "refused");
});

test("names that are not program commands are not found, exactly as sent", async () => {
  for (const name of ["compile", "Compile_Latex", "compile_latex ", "LOAD_API_KEY"]) {
    const answer = await session.invoke(name, {});
    assert.deepEqual(answer, { ok: false, error: `Command ${name} not found` });
  }
});

test("argument errors carry the decoder's texts", async () => {
  const cases = [
    ["compile_latex", {}, "invalid args `source` for command `compile_latex`: command compile_latex missing required key source"],
    ["compile_latex", { source: 5 }, "invalid args `source` for command `compile_latex`: invalid type: integer `5`, expected a string"],
    ["test_api_key", { key: null }, "invalid args `key` for command `test_api_key`: invalid type: null, expected a string"],
    ["translate_handwriting", {}, "invalid args `imagePath` for command `translate_handwriting`: command translate_handwriting missing required key imagePath"],
    ["translate_handwriting", { imagePath: "/x" }, "invalid args `apiKey` for command `translate_handwriting`: command translate_handwriting missing required key apiKey"],
    ["save_api_key", new Uint8Array([1, 2]), "invalid args `key` for command `save_api_key`: command save_api_key expected a value for key key but the IPC call used a bytes payload"],
  ];
  for (const [name, args, error] of cases) {
    const answer = await session.run(
      `const args = arguments[1] && arguments[1].bytes ? new Uint8Array(arguments[1].bytes) : arguments[1];
       try { return { ok: true, value: await window.__PENDRAKE_IPC__.invoke(arguments[0], args) }; }
       catch (e) { return { ok: false, error: e }; }`,
      name,
      args instanceof Uint8Array ? { bytes: [...args] } : args,
    );
    assert.deepEqual(answer, { ok: false, error }, name);
  }
});

test("a body the shell cannot read as JSON is answered as such", async () => {
  // The channel's own JSON.stringify writes a lone surrogate as an escape that JSON readers
  // refuse; the page's command wrappers mend such text before it gets here.
  const answer = await session.run(`
    try { return { ok: true, value: await window.__PENDRAKE_IPC__.invoke("compile_latex", { source: "a" + String.fromCharCode(0xd800) + "b" }) }; }
    catch (e) { return { ok: false, error: e }; }`);
  assert.deepEqual(answer, {
    ok: false,
    error:
      "invalid args `source` for command `compile_latex`: invalid JSON body: parse error at line 1, column 19: " +
      "syntax error while parsing value - invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF",
  });
});

test("load_api_key ignores whatever arguments are sent", async () => {
  for (const args of [{ key: 1 }, [1, 2], "text"]) {
    const answer = await session.invoke("load_api_key", args);
    if (!answer.ok) assert.ok(!String(answer.error).startsWith("invalid args"), String(answer.error));
  }
});

test("a plug-in command that is not granted is refused", async () => {
  for (const name of ["plugin:fs|remove", "plugin:fs|copy_file", "plugin:opener|open_path", "plugin:window|close"]) {
    const answer = await session.invoke(name, {});
    assert.deepEqual(answer, { ok: false, error: `Command ${name} not allowed by ACL` });
  }
});

test("a call without this launch's token gets no answer", async () => {
  const result = await session.run(`
    try {
      const r = await fetch("/__pendrake_ipc/load_api_key", { method: "POST", body: "{}",
        headers: { "Content-Type": "application/json", "Pendrake-Invoke-Key": "0000" } });
      return "answered " + r.status;
    } catch (e) { return "no answer"; }
  `);
  assert.equal(result, "no answer");
});

// Launches without the driver, waits for the loaded page and presses `key` in its window.
async function exitStatusAfter(key, extraEnv = {}, whileChild = null) {
  const own = makeHome();
  const script = `${extraEnv.PENDRAKE_TEST_PAGE_SCRIPT ?? ""}
    window.__PENDRAKE_IPC__.invoke("report:loaded").catch(() => {});`;
  const run = launch({ ...own.env, ...extraEnv, PENDRAKE_TEST_LOG_CALLS: "1", PENDRAKE_TEST_PAGE_SCRIPT: script });
  try {
    await callLog(run).firstReport();
    const id = await windowOf(run);
    let child = null;
    if (whileChild) {
      child = await until(`a running ${whileChild}`, () =>
        execFileP("pgrep", ["-P", String(run.child.pid), "-x", whileChild]).then((r) => r.stdout.trim(), () => null));
    }
    const outcome = await closeByKey(run, id, key).catch(() => ({ code: "still running" }));
    run.stop();
    if (child) {
      // The typesetting program dies with the program.
      await until("the child to end", () => execFileP("kill", ["-0", child]).then(() => false, () => true));
    }
    return outcome;
  } finally {
    run.stop();
    own.remove();
  }
}

test("Close Window and Quit end the program with status 0", async () => {
  assert.equal((await exitStatusAfter("ctrl+w")).code, 0);
  assert.equal((await exitStatusAfter("ctrl+q")).code, 0);
});

test("closing the window while a compile runs still exits 0, at once", async () => {
  // A document that never finishes: the compile is still typesetting when the window closes.
  const script = `window.__PENDRAKE_IPC__.invoke("compile_latex", { source: "\\\\def\\\\x{\\\\x}\\\\x" });`;
  // Timed from the key press: start-up on a loaded machine is not what this checks.
  const { code, afterKey } = await exitStatusAfter("ctrl+w", { PENDRAKE_TEST_PAGE_SCRIPT: script }, "xetex");
  assert.equal(code, 0);
  assert.ok(afterKey < 5000, `the running compile does not hold the exit (${afterKey} ms)`);
});

test("a failure while building the context exits 101 before any window", async () => {
  const own = makeHome();
  try {
    const run = launch({ ...own.env, PENDRAKE_TEST_FAIL_CONTEXT: "1" });
    const { code, stderr } = await run.exited;
    assert.equal(code, 101);
    assert.match(stderr, /`Context` panicked during creation\n$/);
  } finally {
    own.remove();
  }
});

test("without a display the program reports it and exits 101", async () => {
  const own = makeHome();
  try {
    const run = launch({ ...own.env, DISPLAY: "", WAYLAND_DISPLAY: "" });
    const { code, stderr } = await run.exited;
    assert.equal(code, 101);
    assert.match(stderr, /error while running the application: cannot open the display\n$/);
  } finally {
    own.remove();
  }
});

test("the page's local storage survives a restart", async () => {
  // Without the driver, so the web view keeps persistent website data.
  const own = makeHome();
  try {
    const runOnce = async (script) => {
      const run = launch({ ...own.env, PENDRAKE_TEST_LOG_CALLS: "1", PENDRAKE_TEST_PAGE_SCRIPT: script });
      // A program left running would keep this file's run alive past its failure.
      try {
        const shown = await callLog(run).firstReport();
        const { code } = await closeByKey(run, await windowOf(run), "ctrl+w");
        assert.equal(code, 0);
        return shown;
      } finally {
        run.stop();
      }
    };
    const report = "window.__PENDRAKE_IPC__.invoke('report:' + localStorage.getItem('theme')).catch(() => {});";
    assert.equal(await runOnce(`localStorage.setItem('theme', 'light'); ${report}`), "light");
    assert.equal(await runOnce(report), "light");
  } finally {
    own.remove();
  }
});
