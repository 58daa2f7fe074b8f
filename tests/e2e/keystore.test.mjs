// The API key outlives the program: saved in one run, loaded in the next.
import { test } from "node:test";
import assert from "node:assert/strict";
import { Session, makeHome, until } from "./harness.mjs";

async function withSession(home, body) {
  const session = await Session.start(home.env);
  try {
    return await body(session);
  } finally {
    await session.close();
  }
}

test("a saved key survives a restart and a deleted one is gone after it", async () => {
  const home = makeHome();
  const key = "  sk-ant-test ü  ";
  try {
    await withSession(home, async (s) => {
      const deleted = await s.invoke("delete_api_key");
      if (!deleted.ok) assert.equal(deleted.error, "No matching entry found in secure storage");
      assert.deepEqual(await s.invoke("save_api_key", { key }), { ok: true, value: null });
    });
    await withSession(home, async (s) => {
      assert.deepEqual(await s.invoke("load_api_key", { ignored: true }), { ok: true, value: key });
      assert.deepEqual(await s.invoke("delete_api_key"), { ok: true, value: null });
    });
    await withSession(home, async (s) => {
      assert.deepEqual(await s.invoke("load_api_key"), {
        ok: false,
        error: "No matching entry found in secure storage",
      });
    });
  } finally {
    home.remove();
  }
});
