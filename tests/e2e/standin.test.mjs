// The loopback stand-in is reached and trusted under real host names by both the web view
// and the recognition client, with nothing in the program told about it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { Session, makeHome, until } from "./harness.mjs";
import { startStandIn } from "./standin.mjs";

test("the web view and the recognition client trust the stand-in for the real hosts", async () => {
  const standIn = await startStandIn({
    hosts: {
      "api.anthropic.com": (request) =>
        request.headers["x-api-key"] === "good" ? { json: { id: "msg" } }
          : { status: 401, json: { error: { message: "bad key" } } },
      "cdn.jsdelivr.net": (request) => ({
        headers: { "Access-Control-Allow-Origin": "*", "Content-Type": "text/plain" },
        body: `served ${request.path}`,
      }),
    },
  });
  const home = makeHome();
  const session = await Session.start({ ...home.env, ...standIn.env });
  try {

    assert.deepEqual(await session.invoke("test_api_key", { key: "good" }), { ok: true, value: null });
    assert.deepEqual(await session.invoke("test_api_key", { key: "other" }), {
      ok: false,
      error: "HTTP 401 Unauthorized: bad key",
    });
    const page = await session.run(`
      const r = await fetch("https://cdn.jsdelivr.net/npm/probe.js");
      return [r.status, await r.text()];
    `);
    assert.deepEqual(page, [200, "served /npm/probe.js"]);
    // A host without a handler is refused at the proxy, never reached directly.
    const elsewhere = await session.run(`
      try { await fetch("https://example.com/"); return "reached"; } catch { return "refused"; }
    `);
    assert.equal(elsewhere, "refused");

    // The page also fetches the editor from the CDN on its own; only the calls above count.
    const seen = standIn.requests
      .filter((r) => r.host === "api.anthropic.com" || r.path === "/npm/probe.js")
      .map((r) => [r.host, r.method, r.path]);
    assert.deepEqual(seen, [
      ["api.anthropic.com", "POST", "/v1/messages"],
      ["api.anthropic.com", "POST", "/v1/messages"],
      ["cdn.jsdelivr.net", "GET", "/npm/probe.js"],
    ]);
    assert.ok(standIn.refused.includes("example.com:443"), standIn.refused.join());
  } finally {
    await session.close();
    await standIn.stop();
    home.remove();
  }
});
