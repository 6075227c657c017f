// Words, topics and one topic's word book, read back through the commands after each step.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import path from "node:path";
import { after, before, test } from "node:test";
import {
    eventually, field, gone, launchBrowser, makeDataDir, openWindow, screenshot, startServer, visible,
} from "../lib/harness.mjs";

let data, server, browser;
before(async () => {
    data = makeDataDir();
    server = await startServer({ dataDir: data.dir });
    browser = await launchBrowser();
});
after(async () => {
    await browser?.close();
    await server?.stop();
    data?.cleanup();
});

const rowTexts = (page) => page.locator("tbody tr td:first-child").allTextContents();

test("add words under a new topic, switch it on, and work its word book", async () => {
    const page = await openWindow(browser, server);
    await visible(page.getByText("No topics yet. Add a word to create your first topic."));

    // Three words under a new topic, typed with spaces around the topic's name.
    await field(page, "Topic").fill("  fruits ");
    for (const [word, meaning] of [["apple", "pomme"], ["banana", "banane"], ["cherry", "cerise"]]) {
        await field(page, "Word").fill(word);
        await field(page, "Meaning").fill(meaning);
        await page.getByRole("button", { name: "Add Word" }).click();
        await eventually(() => field(page, "Word").inputValue(), "");
    }
    await eventually(() => field(page, "Meaning").inputValue(), "");
    await eventually(() => field(page, "Topic").inputValue(), "  fruits ");

    // The new topic's card appears switched off.
    const card = page.locator(".card", { has: page.getByRole("link", { name: "fruits" }) });
    const toggle = card.locator("input.toggle");
    await eventually(() => toggle.isChecked(), false);
    let topics = (await server.ipc("get_topics")).ok;
    assert.equal(topics.length, 1);
    assert.deepEqual(topics[0], { id: topics[0].id, topic: "fruits", is_active: false });
    await screenshot(page, "words-topic-added");

    await toggle.click();
    await eventually(() => toggle.isChecked(), true);
    topics = (await server.ipc("get_topics")).ok;
    assert.equal(topics[0].is_active, true);
    const topicId = topics[0].id;

    // The word book of the topic.
    await card.getByRole("link", { name: "fruits" }).click();
    await page.waitForURL(`${server.url}/wordbook/${topicId}`);
    await visible(page.getByRole("heading", { name: "fruits" }));
    await eventually(() => rowTexts(page), ["apple", "banana", "cherry"]);

    // Typing within the debounce sends one search, after the last key.
    const search = page.getByPlaceholder("Search words...");
    const searchesBefore = page.ipcCalls.filter((c) => c.command === "get_words").length;
    await search.pressSequentially(" che", { delay: 60 });
    await eventually(() => rowTexts(page), ["cherry"]);
    await page.waitForTimeout(500);
    const searches = page.ipcCalls.filter((c) => c.command === "get_words").slice(searchesBefore);
    assert.deepEqual(searches.map((c) => c.args.params), [
        { topicId, sortField: "word", sortDirection: "asc", search: "che" },
    ]);
    await search.fill("zzz");
    await visible(page.getByText("No words match your search."));
    await search.fill("");
    await eventually(() => rowTexts(page), ["apple", "banana", "cherry"]);

    // Sorting: the same column flips, another column starts ascending.
    const header = (name) => page.locator("thead").getByRole("button", { name });
    await header("Word").click();
    await eventually(() => rowTexts(page), ["cherry", "banana", "apple"]);
    await header("Meaning").click();
    await eventually(() => rowTexts(page), ["banana", "cherry", "apple"]);
    await header("Meaning").click();
    await eventually(() => rowTexts(page), ["apple", "cherry", "banana"]);
    const sorts = page.ipcCalls.filter((c) => c.command === "get_words").slice(-3).map((c) => c.args.params);
    assert.deepEqual(sorts.map((p) => [p.sortField, p.sortDirection]), [["word", "desc"], ["meaning", "asc"], ["meaning", "desc"]]);
    await screenshot(page, "wordbook-sorted");

    // Edit a word's meaning.
    const row = (word) => page.locator("tbody tr", { has: page.locator("td:first-child", { hasText: new RegExp(`^${word}$`) }) });
    await row("apple").getByRole("button", { name: "Edit word" }).click();
    const dialog = page.locator(".modal.modal-open");
    await visible(dialog.getByRole("heading", { name: "Edit Word" }));
    await eventually(() => field(dialog, "Word").inputValue(), "apple");
    await eventually(() => field(dialog, "Meaning").inputValue(), "pomme");
    await field(dialog, "Meaning").fill("  pomme verte ");
    await screenshot(page, "wordbook-edit");
    await dialog.getByRole("button", { name: "Save" }).click();
    await gone(dialog);
    await eventually(() => row("apple").locator("td").nth(1).textContent(), "pomme verte");

    // Delete a word after the confirmation.
    await row("banana").getByRole("button", { name: "Delete word" }).click();
    await visible(dialog.getByRole("heading", { name: "Delete word" }));
    await visible(dialog.getByText(`Delete "banana"? This can't be undone.`));
    await screenshot(page, "wordbook-delete-confirm");
    await dialog.getByRole("button", { name: "Delete" }).click();
    await gone(dialog);
    await eventually(() => rowTexts(page), ["apple", "cherry"]);

    const words = (await server.ipc("get_words", {
        params: { topicId, sortField: "word", sortDirection: "asc", search: null },
    })).ok;
    assert.deepEqual(words.map((w) => [w.word, w.meaning, w.topic]), [
        ["apple", "pomme verte", "fruits"],
        ["cherry", "cerise", "fruits"],
    ]);
    assert.deepEqual(page.pageErrors, []);
});

test("a word book of a few thousand words scrolls, edits and deletes through a window of rows", async () => {
    // "w0001" to "w2999" with meanings "m0001" to "m2999", then one long last word with a long
    // meaning, written straight into the store: filing them one command at a time would take most
    // of a minute.
    const size = 3000;
    const longWord = "w3000-Donaudampfschifffahrtsgesellschaftskapitaensmuetzenabzeichenhersteller";
    const longMeaning = "the badge maker for the caps of the captains of the Danube steamship company, ".repeat(3);
    const name = (i) => (i === size ? longWord : `w${String(i).padStart(4, "0")}`);
    execFileSync("sqlite3", [path.join(data.dir, "tovira.db")], {
        input: `INSERT INTO topics (topic, is_active) VALUES ('big', 0);
            WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${size - 1})
            INSERT INTO words (word, meaning, topic)
            SELECT 'w' || substr('000' || i, -4), 'm' || substr('000' || i, -4), 'big' FROM n;
            INSERT INTO words (word, meaning, topic) VALUES ('${longWord}', '${longMeaning}', 'big');`,
    });
    const topicId = (await server.ipc("get_topics")).ok.find((t) => t.topic === "big").id;

    const page = await openWindow(browser, server);
    await page.getByRole("link", { name: "big" }).click();
    await page.waitForURL(`${server.url}/wordbook/${topicId}`);
    await visible(page.getByText("w0001"));
    const mounted = await rowTexts(page);
    assert.ok(mounted.length < 100, `${mounted.length} rows mounted`);
    assert.deepEqual(mounted, Array.from({ length: mounted.length }, (_, i) => name(i + 1)));
    // Where each column starts and ends; they must not move with the rows that are mounted.
    const columnEdges = () =>
        page.$$eval("thead th", (cells) => cells.map((c) => [c.getBoundingClientRect().left, c.getBoundingClientRect().right]));
    const edgesAtTop = await columnEdges();

    // Tab walks the rows' buttons past the first window of rows, scrolling as it goes.
    const row = (word) => page.locator("tbody tr", { has: page.locator("td:first-child", { hasText: new RegExp(`^${word}$`) }) });
    await row("w0001").getByRole("button", { name: "Edit word" }).focus();
    for (let i = 0; i < 2 * 60; i++) await page.keyboard.press("Tab");
    const focused = await page.evaluate(() => [
        document.activeElement.getAttribute("aria-label"),
        document.activeElement.closest("tr").querySelector("td").textContent,
    ]);
    assert.deepEqual(focused, ["Edit word", name(61)]);

    // End takes the window to the last words, but focus stays on row 2's button (its row stays
    // mounted), and Tab goes on from there.
    const focusedButton = () => page.evaluate(() => {
        const row = document.activeElement.closest("tr");
        return [document.activeElement.getAttribute("aria-label"), row?.querySelector("td").textContent, row?.getAttribute("aria-rowindex")];
    });
    await page.evaluate(() => window.scrollTo(0, 0));
    await row(name(2)).getByRole("button", { name: "Edit word" }).focus();
    await page.keyboard.press("End");
    await eventually(async () => (await rowTexts(page)).at(-1), name(size));
    assert.deepEqual(await focusedButton(), ["Edit word", name(2), "3"]);
    assert.equal(await page.locator("table").getAttribute("aria-rowcount"), String(size + 1));
    await page.keyboard.press("Tab");
    assert.deepEqual(await focusedButton(), ["Delete word", name(2), "3"]);
    await page.keyboard.press("Tab");
    assert.deepEqual(await focusedButton(), ["Edit word", name(3), "4"]);
    await visible(row(name(3)));

    // The end of the page shows the last words.
    await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
    await visible(row(name(size)));
    await eventually(async () => (await rowTexts(page)).at(-1), name(size));
    assert.ok((await rowTexts(page)).length < 100);
    // The long last word and its meaning wrap inside their columns, which stay where they were.
    assert.deepEqual(await columnEdges(), edgesAtTop);
    const lastCells = await row(name(size)).locator("td").evaluateAll((cells) =>
        cells.map((c) => [c.getBoundingClientRect().left, c.getBoundingClientRect().right, c.scrollWidth <= c.clientWidth]));
    assert.deepEqual(lastCells, edgesAtTop.map(([left, right]) => [left, right, true]));
    await screenshot(page, "wordbook-long-end");

    // Edit and delete act on the words of their rows down there.
    await row(name(size - 1)).getByRole("button", { name: "Edit word" }).click();
    const dialog = page.locator(".modal.modal-open");
    await eventually(() => field(dialog, "Word").inputValue(), name(size - 1));
    await field(dialog, "Meaning").fill("edited");
    await dialog.getByRole("button", { name: "Save" }).click();
    await gone(dialog);
    await eventually(() => row(name(size - 1)).locator("td").nth(1).textContent(), "edited");
    await row(name(size)).getByRole("button", { name: "Delete word" }).click();
    await visible(dialog.getByText(`Delete "${name(size)}"? This can't be undone.`));
    await dialog.getByRole("button", { name: "Delete" }).click();
    await gone(dialog);
    await eventually(async () => (await rowTexts(page)).at(-1), name(size - 1));

    const words = (await server.ipc("get_words", {
        params: { topicId, sortField: "word", sortDirection: "asc", search: null },
    })).ok;
    assert.equal(words.length, size - 1);
    assert.deepEqual(words.at(-1), { ...words.at(-1), word: name(size - 1), meaning: "edited" });
    assert.deepEqual(page.pageErrors, []);
});
