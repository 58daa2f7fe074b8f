// Insert from Image and the settings dialog in the real window: the real GTK file dialog, a
// real gnome-keyring, and a loopback stand-in for the recognition service.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { STARTUP_MS, Session, makeHome, until, answerDialog, xdotool, sleep, execFileP, searchWindows } from "./harness.mjs";
import { startStandIn } from "./standin.mjs";
import { MONACO_HOST, monacoHandler } from "./monaco-cdn.mjs";

// A 1x1 PNG: the service never looks at it, but its bytes must arrive unchanged.
const PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==",
  "base64",
);
const GOOD_KEY = "sk-ant-e2e-good";
const BAD_KEY = "sk-ant-e2e-revoked";
const LATEX = "\\int_0^1 x^2\\,dx = \\frac{1}{3}";

// The Messages API as far as the program uses it: LaTeX for the good key, the service's
// 401 for any other.
function messagesApi(request) {
  if (request.method !== "POST" || request.path !== "/v1/messages") {
    return { status: 404, json: { type: "error", error: { type: "not_found_error", message: "Not found" } } };
  }
  if (request.headers["x-api-key"] !== GOOD_KEY) {
    return { status: 401, json: { type: "error", error: { type: "authentication_error", message: "invalid x-api-key" } } };
  }
  return {
    json: {
      id: "msg_e2e",
      type: "message",
      role: "assistant",
      model: "claude-haiku-4-5",
      content: [{ type: "text", text: `\n  ${LATEX}\n` }],
      stop_reason: "end_turn",
    },
  };
}

const apiRequests = () => standIn.requests.filter((r) => r.host === "api.anthropic.com");

let home;
let standIn;
let image;

before(async () => {
  home = makeHome();
  image = join(home.root, "formula é.png");
  writeFileSync(image, PNG);
  standIn = await startStandIn({ hosts: { "api.anthropic.com": messagesApi, [MONACO_HOST]: monacoHandler() } });
});

after(async () => {
  await standIn?.stop();
  home?.remove();
});

async function withWindow(body) {
  const session = await Session.start({ ...home.env, ...standIn.env });
  try {
    return await body(session);
  } finally {
    await session.close();
  }
}

// Page coordinates to screen coordinates: the view sits below the menubar in a window at 0,0.
async function moveTo(session, selector) {
  const rect = await session.run(
    `const el = document.querySelector(arguments[0]);
     if (!el) return null;
     const r = el.getBoundingClientRect();
     return { x: r.left + r.width / 2, y: r.top + r.height / 2, inner: window.innerHeight };`,
    selector,
  );
  assert.ok(rect, `${selector} is on the page`);
  const id = (await searchWindows("--name", "^Pendrake$"))[0];
  const geometry = await xdotool("getwindowgeometry", "--shell", id);
  const g = Object.fromEntries(geometry.split("\n").map((l) => l.split("=")));
  const top = Number(g.Y) + Number(g.HEIGHT) - rect.inner;
  await xdotool("mousemove", "--sync", String(Math.round(Number(g.X) + rect.x)), String(Math.round(top + rect.y)));
}

async function clickOn(session, selector) {
  await moveTo(session, selector);
  await xdotool("click", "1");
}

// Clicks into the dialog's key field and waits for its focus: a key typed before it is lost.
async function clickKeyField(session) {
  await clickOn(session, "#api-key");
  await until("the key field's focus", () => session.run(`return document.activeElement?.id === "api-key"`));
}

// The toolbar and the dialog both have a Save: the dialog's is looked for in the dialog.
async function clickButton(session, label, within = "body") {
  const marked = await session.run(
    `const b = [...document.querySelectorAll(arguments[1] + " button")].find((x) => x.textContent.trim() === arguments[0]);
     b?.setAttribute("data-e2e-target", "");
     return !!b;`,
    label,
    within,
  );
  assert.ok(marked, `a button "${label}"`);
  await clickOn(session, "button[data-e2e-target]");
  await session.run(`document.querySelector("[data-e2e-target]")?.removeAttribute("data-e2e-target");`);
}

const toast = (session) => session.run(`return document.querySelector(".toast")?.textContent ?? null;`);
// Runs `body` with the page's code editor as `e`, once the editor has loaded.
async function inEditor(session, body) {
  await until("the code editor", () => session.run(`return window.monaco?.editor.getEditors().length === 1`), STARTUP_MS);
  return session.run(`const e = monaco.editor.getEditors()[0]; ${body}`);
}
const editorText = (session) => inEditor(session, "return e.getValue();");

async function storedKey() {
  try {
    const { stdout } = await execFileP("secret-tool", ["lookup", "service", "pendrake", "account", "anthropic_api_key"]);
    return stdout;
  } catch {
    return null;
  }
}

async function storeKey(session, key) {
  if (key === null) await session.invoke("delete_api_key");
  else assert.deepEqual(await session.invoke("save_api_key", { key }), { ok: true, value: null });
}

test("with a key stored, the picked image's LaTeX replaces the selection and the next compile uses it", async () => {
  await withWindow(async (s) => {
    await storeKey(s, GOOD_KEY);
    // Line 15 of the default document, selected whole, is what the LaTeX replaces.
    const line = "Hello, world! Here is the quadratic formula:";
    assert.equal(
      await inEditor(s, `e.setSelection({ startLineNumber: 15, startColumn: 1, endLineNumber: 15, endColumn: ${line.length + 1} });
                         return e.getModel().getLineContent(15);`),
      line,
    );
    const sent = apiRequests().length;
    await clickButton(s, "Insert from Image");
    await answerDialog("Open File", image);
    await until("the success toast", async () => (await toast(s)) === "LaTeX inserted from image.", 20000);
    assert.equal(await s.run(`return !!document.querySelector(".modal")`), false);
    assert.deepEqual(
      await inEditor(s, `const m = e.getModel();
                         return [m.getLineCount(), m.getLineContent(14), m.getLineContent(15), m.getLineContent(16), e.hasTextFocus()];`),
      // 21 lines, each ending in a line feed.
      [22, "", LATEX, "", true],
    );

    // Outside math mode the inserted line stops TeX, which quotes it.
    await clickButton(s, "Compile");
    const error = await until("the compile error", () =>
      s.run(`return document.querySelector(".error-log-body")?.textContent ?? null`), 30000);
    assert.match(error, /Missing \$ inserted/);
    assert.match(error, /l\.15 \\int\s+_0\^1 x\^2\\,dx = \\frac\{1\}\{3\}/, "TeX read the inserted line");

    assert.equal(apiRequests().length, sent + 1);
    const request = apiRequests().at(-1);
    assert.equal(request.headers["x-api-key"], GOOD_KEY);
    const body = request.json();
    const [imageBlock] = body.messages[0].content;
    assert.deepEqual(imageBlock, {
      source: { data: PNG.toString("base64"), media_type: "image/png", type: "base64" },
      type: "image",
    });
  });
});

test("with no key stored, the dialog asks for one and Save resumes the image once", async () => {
  await withWindow(async (s) => {
    await storeKey(s, null);
    const sent = apiRequests().length;
    await clickButton(s, "Insert from Image");
    await answerDialog("Open File", image);
    await until("the key prompt", async () => (await toast(s)) === "Please set your Anthropic API key to continue.");
    await until("the key field", () => s.run(`return !!document.querySelector("#api-key")`));
    assert.equal(await s.run(`return document.querySelector("#api-key").value`), "");
    assert.equal(await s.run(`return document.querySelector(".error-banner")`), null);

    await clickKeyField(s);
    await xdotool("type", "--delay", "10", ` ${GOOD_KEY} `);
    await until("the typed key", async () => (await s.run(`return document.querySelector("#api-key").value`)) === ` ${GOOD_KEY} `);
    await clickButton(s, "Save", ".modal");
    await until("the saved banner", () =>
      s.run(`return document.querySelector(".success-banner")?.textContent === "API key saved to keychain."`),
    );
    await until("the dialog to close", async () => !(await s.run(`return !!document.querySelector(".modal")`)));
    await until("the success toast", async () => (await toast(s)) === "LaTeX inserted from image.", 20000);
    await sleep(500);
    assert.equal(apiRequests().length, sent + 1, "one translation");
    assert.equal((await editorText(s)).split(LATEX).length, 2, "inserted once");
    assert.equal(await storedKey(), GOOD_KEY, "the trimmed key is in the keyring");
  });

  // The next launch loads it into the dialog, and Remove Key deletes it.
  await withWindow(async (s) => {
    await clickOn(s, '.toolbar-right button[title="Settings"]');
    await until("the stored key in the field", async () =>
      (await s.run(`return document.querySelector("#api-key")?.value ?? null`)) === GOOD_KEY,
    );
    await clickButton(s, "Remove Key", ".modal");
    await until("the emptied field", async () => (await s.run(`return document.querySelector("#api-key").value`)) === "");
    assert.equal(await storedKey(), null);
    await clickButton(s, "Cancel", ".modal");
    await until("the dialog to close", async () => !(await s.run(`return !!document.querySelector(".modal")`)));
  });
});

test("a key the service refuses shows its 401 in the toast", async () => {
  await withWindow(async (s) => {
    await storeKey(s, BAD_KEY);
    await clickButton(s, "Insert from Image");
    await answerDialog("Open File", image);
    await until(
      "the failure toast",
      async () => (await toast(s)) === "Translation failed: Anthropic API error 401 Unauthorized: invalid x-api-key",
      20000,
    );
  });
});

test("a selection dragged out of the key field onto the overlay keeps the dialog open", async () => {
  await withWindow(async (s) => {
    await storeKey(s, null);
    await clickOn(s, '.toolbar-right button[title="Settings"]');
    await until("the key field", () => s.run(`return !!document.querySelector("#api-key")`));
    await clickKeyField(s);
    await xdotool("type", "--delay", "10", "sk-ant-typed-key");
    await until("the typed key", async () => (await s.run(`return document.querySelector("#api-key").value`)) === "sk-ant-typed-key");
    await moveTo(s, "#api-key");
    await xdotool("mousedown", "1");
    await xdotool("mousemove", "--sync", "60", "700");
    await xdotool("mouseup", "1");
    await sleep(300);
    assert.equal(await s.run(`return document.querySelector("#api-key")?.value ?? null`), "sk-ant-typed-key");
    // A real click on the overlay, pressed and released there, closes it.
    await xdotool("click", "1");
    await until("the dialog to close", async () => !(await s.run(`return !!document.querySelector(".modal")`)));
  });
});
