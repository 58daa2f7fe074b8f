// Run folders never outlive their run in the real program: ending it during a compile (a
// signal, Close Window, Quit) leaves none, and the folder of a program that was killed is
// removed when the next one starts, while a running program's folder is kept.
import { test } from "node:test";
import assert from "node:assert/strict";
import { chmodSync, existsSync, mkdtempSync, readdirSync, rmSync } from "node:fs";
import { join } from "node:path";
import { launch, makeHome, until, sleep, execFileP, windowOf, closeByKey } from "./harness.mjs";

// A document that writes without end, and one that loops silently until the time limit.
const RUNAWAY = "\\def\\x{\\message{aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa}\\x}\\x";
const SILENT = "\\def\\x{\\x}\\x";
const compiling = (source) =>
  `window.__PENDRAKE_IPC__.invoke("compile_latex", { source: ${JSON.stringify(source)} });`;

// Each program gets a private XDG_RUNTIME_DIR on tmpfs; run folders are made there.
function withRuntimeDir() {
  const dir = mkdtempSync("/dev/shm/pendrake-e2e-runtime-");
  chmodSync(dir, 0o700);
  return { dir, remove: () => rmSync(dir, { recursive: true, force: true }) };
}

const runFolders = (dir) => readdirSync(dir).filter((name) => name.startsWith("pendrake-run-")).sort();

// Starts the program with a compile of `source` under way and waits until TeX runs in a
// run folder of its own; gives the run, the folder and the xetex process id.
async function startCompiling(env, runtime, source) {
  const run = launch({ ...env, XDG_RUNTIME_DIR: runtime.dir, PENDRAKE_TEST_PAGE_SCRIPT: compiling(source) });
  try {
    const id = await windowOf(run);
    const xetex = await until("a running xetex", () =>
      execFileP("pgrep", ["-P", String(run.child.pid), "-x", "xetex"]).then((r) => r.stdout.trim(), () => null), 60000);
    const folder = await until("the run folder", () => {
      const mine = runFolders(runtime.dir).filter((name) => name.startsWith(`pendrake-run-${run.child.pid}-`));
      return mine.length === 1 && existsSync(join(runtime.dir, mine[0], "texput.log")) ? mine[0] : null;
    }, 30000);
    return { run, id, folder, xetex };
  } catch (e) {
    run.stop();
    throw e;
  }
}

const processGone = (pid) => execFileP("kill", ["-0", pid]).then(() => false, () => true);

test("a signal during a compile ends the program and leaves no run folder", { timeout: 300000 }, async () => {
  for (const signal of ["SIGTERM", "SIGINT", "SIGHUP"]) {
    const home = makeHome();
    const runtime = withRuntimeDir();
    try {
      const { run, xetex } = await startCompiling(home.env, runtime, RUNAWAY);
      run.child.kill(signal);
      const exit = await run.exitWithin(20000);
      run.stop();
      assert.ok(exit, `${signal}: the program ended`);
      // Handled, not died of: the program ran its own end.
      assert.equal(exit.signal, null, `${signal}: ${exit.stderr}`);
      assert.equal(exit.code, 0, `${signal}: ${exit.stderr}`);
      assert.deepEqual(runFolders(runtime.dir), [], `${signal}: no run folder is left`);
      await until(`${signal}: xetex to end`, () => processGone(xetex));
    } finally {
      runtime.remove();
      home.remove();
    }
  }
});

test("Close Window and Quit during a compile leave no run folder", { timeout: 300000 }, async () => {
  for (const key of ["ctrl+w", "ctrl+q"]) {
    const home = makeHome();
    const runtime = withRuntimeDir();
    try {
      const { run, id, xetex } = await startCompiling(home.env, runtime, RUNAWAY);
      const exit = await closeByKey(run, id, key);
      assert.equal(exit.code, 0, key);
      assert.deepEqual(runFolders(runtime.dir), [], `${key}: no run folder is left`);
      await until(`${key}: xetex to end`, () => processGone(xetex));
    } finally {
      runtime.remove();
      home.remove();
    }
  }
});

test("the next start removes a killed program's run folder and keeps a running one's", { timeout: 300000 }, async () => {
  const home = makeHome();
  const runtime = withRuntimeDir();
  const started = [];
  try {
    // One program compiles on; a second one starts (and keeps the first one's folder).
    const running = await startCompiling(home.env, runtime, SILENT);
    started.push(running.run);
    const killed = await startCompiling(home.env, runtime, SILENT);
    started.push(killed.run);
    assert.deepEqual(runFolders(runtime.dir), [killed.folder, running.folder].sort());
    // Killed outright, the second program can remove nothing: its folder stays behind.
    killed.run.child.kill("SIGKILL");
    await killed.run.exited;
    await until("its xetex to end with it", () => processGone(killed.xetex));
    assert.ok(existsSync(join(runtime.dir, killed.folder)), "the killed program's folder is left");

    const next = launch({ ...home.env, XDG_RUNTIME_DIR: runtime.dir });
    started.push(next);
    await windowOf(next);
    await until("the killed program's folder to be removed", () => !existsSync(join(runtime.dir, killed.folder)), 30000);
    await sleep(1000);
    assert.deepEqual(runFolders(runtime.dir), [running.folder], "the running program's folder is kept");
  } finally {
    for (const run of started) run.stop();
    await Promise.all(started.map((run) => run.exited));
    runtime.remove();
    home.remove();
  }
});
