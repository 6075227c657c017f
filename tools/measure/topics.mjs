// How the words screen copes with many topics: the real pages in Chromium against
// tovira_test_server (the browser-journey harness), with 1 and with 1,000 topics written straight
// into the store. Prints, median of 3 runs: ms from loading the page until the first topic card
// shows, and ms from one keystroke in the "Word" field until the next frame has been drawn.
// usage: scripts/session.sh node tools/measure/topics.mjs   (after cmake --build --preset debug)
import { execFileSync } from "node:child_process";
import path from "node:path";
import { field, launchBrowser, makeDataDir, openWindow, startServer, visible } from "../../tests/e2e/lib/harness.mjs";

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function once(browser, count) {
    const data = makeDataDir();
    const server = await startServer({ dataDir: data.dir });
    try {
        execFileSync("sqlite3", [path.join(data.dir, "tovira.db")], {
            input: `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${count})
                INSERT INTO topics (topic, is_active) SELECT 'topic ' || i, i % 2 FROM n;`,
        });
        const start = Date.now();
        const page = await openWindow(browser, server);
        await visible(page.getByRole("link", { name: "topic 1", exact: true }));
        const open = Date.now() - start;
        await field(page, "Word").focus();
        const keys = [];
        for (let i = 0; i < 9; i++) {
            keys.push(await page.evaluate(() => new Promise((resolve) => {
                const input = document.activeElement;
                const began = performance.now();
                // What a typed key does to a React field: a new value, then an input event.
                Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, input.value + "x");
                input.dispatchEvent(new Event("input", { bubbles: true }));
                requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - began), 0));
            })));
        }
        await page.context().close();
        return { open, key: median(keys) };
    } finally {
        await server.stop();
        data.cleanup();
    }
}

const browser = await launchBrowser();
const results = {};
for (let run = 0; run < 3; run++) {
    for (const count of [1, 1000]) {
        (results[count] ??= []).push(await once(browser, count));
    }
}
await browser.close();
const figures = {};
for (const [count, runs] of Object.entries(results)) {
    figures[count] = { open: median(runs.map((r) => r.open)), key: median(runs.map((r) => r.key)) };
    console.log(`${count.padStart(5)} topics  open ${figures[count].open} ms  keystroke ${figures[count].key.toFixed(1)} ms`);
}
console.log(`open 1000 / open 1: ${(figures[1000].open / figures[1].open).toFixed(2)}`);
console.log(`keystroke 1000 / keystroke 1: ${(figures[1000].key / figures[1].key).toFixed(2)}`);
