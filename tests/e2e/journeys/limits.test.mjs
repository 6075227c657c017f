// Calls past the bridge's limits are refused before they reach either side, and the native side
// keeps answering.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { makeDataDir, startServer } from "../lib/harness.mjs";

let data, server;
before(async () => {
    data = makeDataDir();
    server = await startServer({ dataDir: data.dir });
});
after(async () => {
    await server?.stop();
    data?.cleanup();
});

async function post(body) {
    const response = await fetch(server.url + "/ipc", {
        method: "POST",
        headers: { "content-type": "application/json" },
        body,
    });
    return { status: response.status, body: await response.json() };
}

test("calls nested too deep or too large are refused, and the next call is answered", async () => {
    const deep = "[".repeat(400000) + "]".repeat(400000);
    const word = "a".repeat(4 * 1024 * 1024);
    const cases = [
        [`{"window":"main","command":"get_topics","args":${deep}}`, "page call refused: nested deeper than 128 levels"],
        [`{"window":"main","command":"get_topics","args":[${deep}`, "page call refused: nested deeper than 128 levels"],
        [`{"window":"main","command":"add_word","args":{"word":"${word}"}}`, "page call refused: larger than 4194304 bytes"],
    ];
    for (const [body, error] of cases) {
        assert.deepEqual(await post(body), { status: 400, body: { error } });
    }
    assert.deepEqual(await server.ipc("get_topics"), { ok: [] });
});
