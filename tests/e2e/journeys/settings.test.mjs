// Reminder settings: loaded, saved, kept over a reload, and a reminder once they are on.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import {
    eventually, field, gone, launchBrowser, makeDataDir, openWindow, screenshot, startServer, until, visible,
} from "../lib/harness.mjs";

// One reminder minute lasts this long, so a one-minute interval fires within the test.
const MINUTE_MS = 400;

let data, server, browser;
before(async () => {
    data = makeDataDir();
    server = await startServer({ dataDir: data.dir, minuteMs: MINUTE_MS });
    browser = await launchBrowser();
});
after(async () => {
    await browser?.close();
    await server?.stop();
    data?.cleanup();
});

test("settings are saved, kept over a reload, and switch the reminders on", async () => {
    // A word of an active topic for the reminder to draw.
    assert.deepEqual(await server.ipc("add_word", { word: "ephemeral", meaning: "lasting a very short time", topic: "adjectives" }), { ok: null });
    assert.deepEqual(await server.ipc("toggle_topic", { topic: "adjectives" }), { ok: true });

    // The settings screen is a history route: the server answers it with the main page.
    const page = await openWindow(browser, server, { route: "/settings" });
    const interval = field(page, "Notification Interval \\(minutes\\)");
    const reminders = page.getByLabel("Receive vocabulary pings");
    await visible(page.getByRole("heading", { name: "Settings", exact: true }));
    await eventually(() => interval.inputValue(), "60");
    await eventually(() => reminders.isChecked(), false);
    await visible(page.getByText("v0.3.2"));
    await screenshot(page, "settings-loaded");

    // Reminders are off: none arrives over several intervals.
    await page.waitForTimeout(3 * MINUTE_MS);
    assert.deepEqual(await server.notifications(), []);

    await interval.fill("1");
    await reminders.check();
    await page.getByRole("button", { name: "Save Settings" }).click();
    const saved = page.getByText("Saved!");
    await visible(saved);
    await screenshot(page, "settings-saved");
    assert.deepEqual(await server.ipc("get_settings"), { ok: { id: 1, interval_minutes: 1, is_active: true } });
    // The notice goes after two seconds.
    await gone(saved, 4000);

    await page.reload();
    await eventually(() => interval.inputValue(), "1");
    await eventually(() => reminders.isChecked(), true);

    // One interval after the save, the word arrives as a notification.
    const shown = await until(() => server.notifications(), (list) => list.length > 0);
    assert.deepEqual(shown[0], { title: "ephemeral", body: "lasting a very short time\n[adjectives]" });
    assert.deepEqual(page.pageErrors, []);
});
