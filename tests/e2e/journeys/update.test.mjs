// The update notice: one toast that stays, and "Update now" opens the install page.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { startAccountServer } from "../lib/account_server.mjs";
import { gone, launchBrowser, makeDataDir, openWindow, screenshot, startServer, toast, until, visible } from "../lib/harness.mjs";

let data, account, server, browser;
before(async () => {
    data = makeDataDir();
    account = await startAccountServer({ appConfigs: { latestVersion: "0.4.0", showNotification: true } });
    server = await startServer({ dataDir: data.dir, account });
    browser = await launchBrowser();
});
after(async () => {
    await browser?.close();
    await server?.stop();
    await account?.close();
    data?.cleanup();
});

test("a newer version shows one lasting notice whose button opens the install page", async () => {
    const page = await openWindow(browser, server);
    const notice = toast(page, "Update Available!");
    await visible(notice);
    assert.deepEqual(await server.ipc("get_pending_update"), { ok: { latestVersion: "0.4.0", showNotification: true } });

    // It outlasts the other toasts' 3.5 seconds, and a click on its body leaves it.
    await page.waitForTimeout(4000);
    await notice.getByText("Get the newest features and fixes.").click();
    await page.waitForTimeout(300);
    assert.equal(await notice.count(), 1);
    await screenshot(page, "update-notice");

    await notice.getByRole("button", { name: "Update now" }).click();
    await gone(notice);
    const opened = await until(() => server.opened(), (list) => list.length > 0);
    assert.deepEqual(opened, ["https://tovira.app/install"]);
    assert.deepEqual(page.pageErrors, []);
});
