// What a turning spinner costs: the view's frame rate and the processor time of the
// program and its web process over three seconds, in the real window.
// Usage: PENDRAKE_PROGRAM=build-test/pendrake tests/support/with-display.sh node bench/ui/busy_frames.mjs
import { execFileSync } from "node:child_process";
import { readFileSync, readdirSync } from "node:fs";
import { Session, makeHome, until } from "../../tests/e2e/harness.mjs";

const SECONDS = 3;
const home = makeHome();
const session = await Session.start(home.env);

const parentOf = (pid) => Number(readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ")[1]);
const commOf = (pid) => readFileSync(`/proc/${pid}/comm`, "utf8").trim();

// This session's program (other programs of the same name may be running) and its web
// process, which the sandbox starts as a grandchild.
function processes() {
  const program = process.env.PENDRAKE_PROGRAM;
  const pid = execFileSync("pgrep", ["-n", "-f", `^${program}( |$)`]).toString().trim();
  const all = readdirSync("/proc").filter((p) => /^\d+$/.test(p));
  const below = (p) => {
    for (let q = p; q > 1; q = parentOf(q)) if (String(q) === pid) return true;
    return false;
  };
  const web = all.find((p) => {
    try {
      return commOf(p) === "WebKitWebProces" && below(Number(p));
    } catch {
      return false;
    }
  });
  return { pendrake: pid, "web process": web };
}

// Processor time in hundredths of a second, user and system.
function cpu(pid) {
  const fields = readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ");
  return Number(fields[11]) + Number(fields[12]);
}

try {
  await until("the view", () => session.run("return !!document.querySelector('.toolbar')"));
  await session.run(`
    const spinner = document.createElement('span');
    spinner.className = 'spinner';
    document.querySelector('.toolbar').appendChild(spinner);`);
  await new Promise((r) => setTimeout(r, 500));
  const pids = processes();
  const before = Object.values(pids).map(cpu);
  const frames = await session.run(`
    let n = 0;
    const start = performance.now();
    await new Promise((done) => {
      const frame = () => (++n, performance.now() - start < ${SECONDS * 1000} ? requestAnimationFrame(frame) : done());
      requestAnimationFrame(frame);
    });
    return n;`);
  const used = Object.entries(pids).map(([n, pid], i) => `${n} ${((cpu(pid) - before[i]) / SECONDS).toFixed(0)} %`);
  console.log(`spinner turning: ${(frames / SECONDS).toFixed(0)} frames/s; processor: ${used.join(", ")}`);
} finally {
  await session.close();
  home.remove();
}
