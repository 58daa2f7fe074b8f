// Drives the real Pendrake window: WebKitWebDriver for script calls, xdotool for input.
// Expects DISPLAY and a session bus (tests/support/with-display.sh provides both).
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync, mkdirSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { REACTION_MS, STARTUP_MS, execFileP, searchWindows, sleep, until, xdotool } from "../support/dialogs.mjs";

export { REACTION_MS, STARTUP_MS, execFileP, searchWindows, sleep, until, xdotool };

export const program = process.env.PENDRAKE_PROGRAM;
if (!program) throw new Error("PENDRAKE_PROGRAM must name the test build of pendrake");

async function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on("error", reject);
  });
}

// A throw-away HOME with its own XDG folders, so runs never share state by accident.
export function makeHome() {
  const root = mkdtempSync(join(tmpdir(), "pendrake-e2e-"));
  const env = {
    HOME: join(root, "home"),
    XDG_DATA_HOME: join(root, "data"),
    XDG_CONFIG_HOME: join(root, "config"),
    XDG_CACHE_HOME: join(root, "cache"),
  };
  for (const dir of Object.values(env)) mkdirSync(dir, { recursive: true });
  // WebKit's network process can still be writing its cache here for a moment after the
  // program has exited: a folder that fills again while it is removed is tried again.
  return { root, env, remove: () => rmSync(root, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 }) };
}

function environment(extra) {
  const env = { ...process.env, ...extra };
  // The TeX format cache is shared between runs so each test does not rebuild it.
  if (process.env.PENDRAKE_CACHE_DIR) env.PENDRAKE_CACHE_DIR = process.env.PENDRAKE_CACHE_DIR;
  return env;
}

// Runs the program without the driver; resolves with its exit status and output.
export function launch(extraEnv = {}, args = []) {
  const child = spawn(program, args, { env: environment(extraEnv), stdio: ["ignore", "pipe", "pipe"] });
  let stdout = "";
  let stderr = "";
  child.stdout.on("data", (d) => (stdout += d));
  child.stderr.on("data", (d) => (stderr += d));
  const exited = new Promise((resolve) => {
    child.on("exit", (code, signal) => resolve({ code, signal, stdout, stderr }));
  });
  // The exit, or null while the program still runs after `ms`; the timer goes with the wait,
  // so a test file's process is not held open by it.
  const exitWithin = async (ms) => {
    let timer;
    const late = new Promise((resolve) => (timer = setTimeout(resolve, ms, null)));
    try {
      return await Promise.race([exited, late]);
    } finally {
      clearTimeout(timer);
    }
  };
  return { child, exited, exitWithin, stop: () => child.exitCode === null && child.kill("SIGTERM") };
}

// The visible window of a program started with `launch`, waited for with a deadline.
export async function windowOf(run, ms = STARTUP_MS) {
  return until("the program's window", () =>
    searchWindows("--pid", String(run.child.pid)).then((ids) => ids[0]), ms);
}

// The output of a program started with `launch`, and a wait for the first line a test page
// script reports through the call log ("call report:<what>"); the report comes once the
// page has loaded, so the wait is a start-up's.
export function callLog(run) {
  let out = "";
  run.child.stdout.on("data", (d) => (out += d));
  const reports = () => [...out.matchAll(/^call report:(.*)$/gm)].map((m) => m[1]);
  return {
    output: () => out,
    reports,
    firstReport: () => until("the page's report", () => reports()[0], STARTUP_MS),
  };
}

// Presses `key` in window `id` until the program ends, pressing again if a key press was
// lost on a loaded machine; resolves with the program's exit and `afterKey`, the time from
// the last press to the exit.
export async function closeByKey(run, id, key) {
  for (let attempt = 0; attempt < 3; ++attempt) {
    await xdotool("windowfocus", "--sync", id).catch(() => {});
    const pressed = Date.now();
    await xdotool("key", "--clearmodifiers", key);
    const exited = await run.exitWithin(REACTION_MS);
    if (exited) return { ...exited, afterKey: Date.now() - pressed };
  }
  run.stop();
  throw new Error(`the program did not end after ${key}, pressed three times`);
}

// What a window manager sends when the title bar's close button is clicked (Xvfb runs none).
export async function closeButton(id) {
  const tool = process.env.PENDRAKE_WM_CLOSE;
  if (!tool) throw new Error("PENDRAKE_WM_CLOSE must name the wm_close tool");
  await execFileP(tool, [id]);
}

export class Session {
  static async start(extraEnv = {}) {
    const port = await freePort();
    const driver = spawn("WebKitWebDriver", [`--port=${port}`, "--host=local"], {
      env: environment(extraEnv),
      stdio: ["ignore", "pipe", "pipe"],
    });
    let driverLog = "";
    driver.stderr.on("data", (d) => (driverLog += d));
    // The program inherits the driver's output: what the test build logs arrives here.
    let programOutput = "";
    driver.stdout.on("data", (d) => (programOutput += d));
    const base = `http://127.0.0.1:${port}`;
    await until("WebKitWebDriver to listen", () => fetch(`${base}/status`).then((r) => r.ok), STARTUP_MS).catch((e) => {
      driver.kill("SIGTERM");
      throw new Error(`${e.message}: ${driverLog}`);
    });
    const session = new Session(base, driver);
    session.output = () => programOutput;
    try {
      const created = await session.request("POST", "/session", {
        capabilities: {
          alwaysMatch: {
            "webkitgtk:browserOptions": { binary: program, args: ["--automation"] },
          },
        },
      });
      session.id = created.sessionId;
      // The session answers as soon as the window exists, with its page still loading, when
      // the driver's script calls fail ("unknown error"). Every test starts from the drawn
      // page with its channel; Monaco may still be on its way.
      await until(
        "the page",
        () => session.run("return !!window.__PENDRAKE_IPC__ && !!document.querySelector('.app')"),
        STARTUP_MS,
      );
    } catch (e) {
      await session.close();
      throw e;
    }
    return session;
  }

  constructor(base, driver) {
    this.base = base;
    this.driver = driver;
    this.id = null;
  }

  async request(method, path, body) {
    const r = await fetch(this.base + path, {
      method,
      headers: { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await r.json();
    if (!r.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
    return json.value;
  }

  cmd(method, path, body) {
    return this.request(method, `/session/${this.id}${path}`, body);
  }

  // Runs an async function body in the page; `done` is the last argument.
  async run(body, ...args) {
    return this.cmd("POST", "/execute/async", {
      script: `const done = arguments[arguments.length - 1]; (async () => { ${body} })().then(done, (e) => done({ __error: String(e && e.message || e) }));`,
      args,
    });
  }

  // Calls a command through the page's channel; resolves { ok, value } or { ok: false, error }.
  async invoke(cmd, args = {}, options = {}) {
    return this.run(
      `try { return { ok: true, value: await window.__PENDRAKE_IPC__.invoke(arguments[0], arguments[1], arguments[2]) }; }
       catch (e) { return { ok: false, error: e instanceof Error ? "Error: " + e.message : e }; }`,
      cmd,
      args,
      options,
    );
  }

  async close() {
    if (this.id) {
      try {
        await this.cmd("DELETE", "");
      } catch {}
      this.id = null;
    }
    if (this.driver.exitCode === null) {
      this.driver.kill("SIGTERM");
      await new Promise((r) => this.driver.once("exit", r));
    }
  }
}

// Starts a command call in the page without waiting for it; `settle` waits for its answer.
export async function startCall(session, slot, cmd, args = {}, options = {}) {
  await session.run(
    `window.__pending = window.__pending || {};
     window.__pending[arguments[0]] = window.__PENDRAKE_IPC__.invoke(arguments[1], arguments[2], arguments[3])
       .then((value) => ({ ok: true, value: value instanceof Uint8Array ? { bytes: value.length } : value }),
             (error) => ({ ok: false, error }));
     return true;`,
    slot,
    cmd,
    args,
    options,
  );
  return () => session.run(`return await window.__pending[arguments[0]];`, slot);
}

export { answerDialog, closeStrayDialogs } from "../support/dialogs.mjs";

// Compile answers chosen by the test: the page's fetch of compile_latex is answered from a
// queue (each entry a PDF's base64 and a delay), all other calls go to the shell.
export async function answerCompilesFromQueue(session) {
  await session.run(`
    if (window.__compileQueue) return true;
    window.__compileQueue = [];
    const fetch = window.fetch;
    window.fetch = async (input, init) => {
      if (String(input).endsWith("/compile_latex") && window.__compileQueue.length > 0) {
        const { pdf, delay } = window.__compileQueue.shift();
        await new Promise((r) => setTimeout(r, delay));
        return new Response(JSON.stringify({ success: true, pdf_base64: pdf, error: null }),
                            { headers: { "Content-Type": "application/json" } });
      }
      return fetch(input, init);
    };
    return true;`);
}
