// The About window: created once, focused the second time, closed from its own page only.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { eventually, launchBrowser, makeDataDir, openWindow, screenshot, startServer, visible } from "../lib/harness.mjs";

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

const windowOps = async () => (await server.windows()).log.filter((e) => e.label === "about").map((e) => e.op);

test("About opens once, comes forward on the second press and closes itself", async () => {
    const main = await openWindow(browser, server);
    const aboutButton = main.getByRole("button", { name: "About Tovira" });
    await aboutButton.click();
    await eventually(windowOps, ["create"]);
    const created = (await server.windows()).log.find((e) => e.op === "create" && e.label === "about");
    assert.deepEqual(created, {
        op: "create", label: "about", url: "about.html", title: "About Tovira",
        width: 360, height: 260, resizable: false, center: true,
    });
    assert.deepEqual((await server.windows()).windows, ["main", "about"]);

    // The shell would now show about.html in the new window.
    const about = await openWindow(browser, server, { label: "about", route: "/about.html", width: 360, height: 260 });
    await visible(about.getByText("Tovira", { exact: true }));
    await visible(about.getByText("0.3.2", { exact: true }));
    await screenshot(about, "about-window");

    await aboutButton.click();
    await eventually(windowOps, ["create", "unminimize", "show", "focus"]);

    // The main window may not close windows; the About window may close itself.
    assert.deepEqual(await server.ipc("plugin:window|close", { label: "about" }, "main"), {
        error: "Command plugin:window|close not allowed by ACL",
    });
    await about.getByRole("button", { name: "Close" }).click();
    await eventually(async () => (await server.windows()).windows, ["main"]);
    await about.close();

    // The next press creates it anew.
    await aboutButton.click();
    await eventually(windowOps, ["create", "unminimize", "show", "focus", "close", "destroyed", "create"]);
    assert.deepEqual(main.pageErrors, []);
});
