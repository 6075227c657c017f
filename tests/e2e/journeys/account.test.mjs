// Sign-in against a loopback HTTPS account server, sign-out, and the sign-in restored from the
// secret store when the native side starts again.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { startAccountServer } from "../lib/account_server.mjs";
import {
    field, launchBrowser, makeDataDir, openWindow, screenshot, startServer, toast, until, visible,
} from "../lib/harness.mjs";

const ada = { id: 42, email: "ada@example.com", password: " correct horse ", role: "user", isEmailVerified: true };

let data, account, server, browser;
before(async () => {
    data = makeDataDir();
    account = await startAccountServer({ users: [ada] });
    server = await startServer({ dataDir: data.dir, account });
    browser = await launchBrowser();
});
after(async () => {
    // Leave no tokens in the secret store for the next run.
    await server?.ipc("logout");
    await browser?.close();
    await server?.stop();
    await account?.close();
    data?.cleanup();
});

test("sign in, sign out, and the sign-in restored at the next start", async () => {
    const page = await openWindow(browser, server, { route: "/settings" });
    await visible(page.getByText("You are not signed in."));
    await page.getByRole("button", { name: "Log In" }).click();
    await page.waitForURL(`${server.url}/login`);

    // A wrong password: the server's own message, and the form keeps its text.
    await field(page, "Email").fill("  ada@example.com ");
    await field(page, "Password").fill("wrong");
    await page.getByRole("button", { name: "Log In" }).click();
    await visible(toast(page, "SERVER_ERROR_401: Invalid email or password"));
    await screenshot(page, "login-refused");
    assert.equal(new URL(page.url()).pathname, "/login");
    assert.deepEqual(await server.ipc("get_user_data"), { ok: null });

    // The right password, spaces and all: signed in, on the words screen.
    await field(page, "Password").fill(ada.password);
    await page.getByRole("button", { name: "Log In" }).click();
    await visible(toast(page, "Signed in"));
    await page.waitForURL(`${server.url}/`);
    await visible(page.getByRole("heading", { name: "Add a Word" }));
    await screenshot(page, "login-signed-in");
    const user = { id: "42", email: ada.email, role: "user", isEmailVerified: true };
    assert.deepEqual(await server.ipc("get_user_data"), { ok: user });

    await page.getByRole("link", { name: "Settings" }).click();
    await visible(page.getByText(ada.email));
    await screenshot(page, "settings-signed-in");

    await page.getByRole("button", { name: "Log Out" }).click();
    await visible(toast(page, "Signed out"));
    await visible(page.getByText("You are not signed in."));
    assert.deepEqual(await server.ipc("get_user_data"), { ok: null });

    // Signed in again, then the native side starts anew over the same secret store. The
    // profile request of the restore is held until the page is up, so the page first shows
    // nobody and then the user, on the event.
    assert.deepEqual(await server.ipc("login", { email: ada.email, password: ada.password }), { ok: user });
    await page.close();
    await server.stop();
    const release = account.holdProfile();
    const sentBefore = account.requests.length;
    server = await startServer({ dataDir: data.dir, account });
    const restored = await openWindow(browser, server, { route: "/settings" });
    await visible(restored.getByText("You are not signed in."));
    await until(
        async () => restored.ipcAnswered,
        (calls) => calls.some((c) => c.command === "plugin:event|listen" && c.args.event === "auth-state-changed"),
    );
    await until(
        async () => account.requests.slice(sentBefore).map((r) => r.path),
        (paths) => paths.includes("/users/me"),
    );
    release();
    await visible(restored.getByText(ada.email));
    assert.ok((await restored.evaluate(() => window.__TOVIRA_E2E_EVENTS__)).includes("auth-state-changed"));
    await screenshot(restored, "settings-restored");
    assert.deepEqual(await server.ipc("get_user_data"), { ok: user });
    assert.deepEqual(restored.pageErrors, []);
});
