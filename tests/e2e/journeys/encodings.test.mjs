// Whatever codings the caller takes (Chromium takes br), the test server's answers decode to the
// same text (no browser).
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { request } from "node:http";
import path from "node:path";
import { after, before, test } from "node:test";
import zlib from "node:zlib";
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

const decoders = {
    identity: (bytes) => bytes,
    gzip: zlib.gunzipSync,
    deflate: zlib.inflateSync,
    br: zlib.brotliDecompressSync,
};

// The answer's bytes as sent, decoded by its Content-Encoding, which must be one the caller took.
function get(route, acceptEncoding, body) {
    return new Promise((resolve, reject) => {
        const headers = acceptEncoding === null ? {} : { "accept-encoding": acceptEncoding };
        if (body) headers["content-type"] = "application/json";
        const call = request(server.url + route, { method: body ? "POST" : "GET", headers }, (response) => {
            const chunks = [];
            response.on("data", (chunk) => chunks.push(chunk));
            response.on("error", reject);
            response.on("end", () => {
                const coding = response.headers["content-encoding"] ?? "identity";
                try {
                    assert.equal(response.statusCode, 200);
                    assert.ok(coding === "identity" || (acceptEncoding ?? "").includes(coding),
                        `${route} sent ${coding} to a caller taking ${acceptEncoding}`);
                    resolve(decoders[coding](Buffer.concat(chunks)).toString("utf8"));
                } catch (error) {
                    reject(error);
                }
            });
        });
        call.on("error", reject);
        call.end(body);
    });
}

test("the word list, the pages and their script decode alike for every accepted coding", async () => {
    execFileSync("sqlite3", [path.join(data.dir, "tovira.db")], {
        input: `INSERT INTO topics (topic, is_active) VALUES ('mixed', 0);
            WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500)
            INSERT INTO words (word, meaning, topic) SELECT 'mot ' || i || ' é', '語 ' || i, 'mixed' FROM n;`,
    });
    const topicId = (await server.ipc("get_topics")).ok[0].id;
    const words = JSON.stringify({
        window: "main", command: "get_words",
        args: { params: { topicId, sortField: "word", sortDirection: "asc", search: null } },
    });
    const plainWords = await get("/ipc", null, words);
    assert.equal(JSON.parse(plainWords).ok.length, 500);
    assert.equal(JSON.parse(plainWords).ok.find((w) => w.word === "mot 7 é").meaning, "語 7");
    const plainPage = await get("/settings", null);
    const script = /src="([^"]+\.js)"/.exec(plainPage)[1];
    const plainScript = await get(script, null);

    for (const acceptEncoding of ["gzip, deflate, br, zstd", "br", "gzip", "br;q=0, gzip", "identity"]) {
        assert.equal(await get("/ipc", acceptEncoding, words), plainWords, acceptEncoding);
        assert.equal(await get("/settings", acceptEncoding), plainPage, acceptEncoding);
        assert.equal(await get(script, acceptEncoding), plainScript, acceptEncoding);
    }
});
