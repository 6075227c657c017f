// Starts tovira_test_server and Chromium for one journey, and opens pages as the shell's
// windows would show them.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { installBridge } from "./bridge.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
export const artifactsDir = path.join(here, "..", "artifacts");

const serverPath = process.env.TOVIRA_TEST_SERVER ?? path.join(here, "../../../build/debug/tests/tovira_test_server");
const chromiumPath = process.env.TOVIRA_CHROMIUM ?? "/usr/bin/chromium";

// A fresh data folder, removed with cleanup().
export function makeDataDir() {
    const dir = mkdtempSync(path.join(tmpdir(), "tovira-e2e-data-"));
    return { dir, cleanup: () => rmSync(dir, { recursive: true, force: true }) };
}

export async function startServer({ dataDir, account, minuteMs } = {}) {
    const args = ["--port", "0", "--data-dir", dataDir];
    if (account) args.push("--api-base-url", account.baseUrl, "--api-ca", account.caFile);
    else args.push("--api-base-url", "https://127.0.0.1:9/api/v1");
    if (minuteMs) args.push("--minute-ms", String(minuteMs));
    const child = spawn(serverPath, args, { stdio: ["ignore", "pipe", "inherit"] });
    const exited = new Promise((resolve) => child.once("exit", (code, signal) => resolve({ code, signal })));
    const lines = createInterface({ input: child.stdout });
    const first = await Promise.race([
        new Promise((resolve) => lines.once("line", resolve)),
        exited.then(({ code }) => {
            throw new Error(`tovira_test_server exited with ${code} before listening`);
        }),
    ]);
    const match = /^listening on (http:\/\/127\.0\.0\.1:\d+)$/.exec(first);
    if (!match) throw new Error(`unexpected first line: ${first}`);
    const url = match[1];
    const getJson = async (route) => (await fetch(url + route)).json();
    return {
        url,
        // What the page's postMessage would receive: { ok } or { error }.
        async ipc(command, args = {}, window = "main") {
            const response = await fetch(url + "/ipc", {
                method: "POST",
                headers: { "content-type": "application/json" },
                body: JSON.stringify({ window, command, args }),
            });
            return response.json();
        },
        notifications: () => getJson("/notifications"),
        opened: () => getJson("/opened"),
        windows: () => getJson("/windows"),
        async stop() {
            child.kill("SIGTERM");
            return exited;
        },
    };
}

export async function launchBrowser() {
    return chromium.launch({
        executablePath: chromiumPath,
        headless: true,
        args: [
            "--headless",
            "--no-sandbox",
            "--disable-gpu",
            "--disable-background-networking",
            "--disable-component-update",
            "--no-first-run",
        ],
    });
}

// A page for the window `label`, loading `route` of the server, with the bridge installed
// before any of the page's own scripts run. Page errors fail the journey.
export async function openWindow(browser, server, { label = "main", route = "/", width = 800, height = 600 } = {}) {
    const context = await browser.newContext({ viewport: { width, height } });
    const page = await context.newPage();
    page.pageErrors = [];
    page.on("pageerror", (error) => page.pageErrors.push(error));
    // Every command the page sends, in order: { window, command, args }.
    page.ipcCalls = [];
    // ... and those answered, in the order their answers arrived.
    page.ipcAnswered = [];
    const isIpc = (request) => new URL(request.url()).pathname === "/ipc";
    page.on("request", (request) => {
        if (isIpc(request)) page.ipcCalls.push(JSON.parse(request.postData()));
    });
    page.on("requestfinished", (request) => {
        if (isIpc(request)) page.ipcAnswered.push(JSON.parse(request.postData()));
    });
    await page.addInitScript(installBridge, { label });
    await page.goto(server.url + route);
    return page;
}

export async function screenshot(page, name) {
    mkdirSync(artifactsDir, { recursive: true });
    // Toasts and dialogs slide in after they count as visible.
    await page.waitForTimeout(800);
    await page.screenshot({ path: path.join(artifactsDir, `${name}.png`) });
}

// Polls `read` until `accept` holds for its value; returns that value.
export async function until(read, accept, { timeout = 10000, interval = 100 } = {}) {
    const end = Date.now() + timeout;
    let value;
    for (;;) {
        value = await read();
        if (accept(value)) return value;
        if (Date.now() > end) throw new Error(`timed out; last value: ${JSON.stringify(value)}`);
        await new Promise((resolve) => setTimeout(resolve, interval));
    }
}

function isDeepEqual(a, b) {
    try {
        assert.deepStrictEqual(a, b);
        return true;
    } catch {
        return false;
    }
}

// Polls `read` until its value deep-equals `expected`; fails with the last value otherwise.
export async function eventually(read, expected, { timeout = 10000 } = {}) {
    const end = Date.now() + timeout;
    for (;;) {
        const value = await read();
        if (isDeepEqual(value, expected)) return;
        if (Date.now() > end) assert.deepStrictEqual(value, expected);
        await new Promise((resolve) => setTimeout(resolve, 100));
    }
}

export const visible = (locator, timeout = 10000) => locator.waitFor({ state: "visible", timeout });
export const gone = (locator, timeout = 10000) => locator.waitFor({ state: "hidden", timeout });

// The input of a labelled field (the label is the legend of its fieldset).
export function field(scope, label) {
    const page = typeof scope.page === "function" ? scope.page() : scope;
    return scope
        .locator("fieldset")
        .filter({ has: page.locator("legend", { hasText: new RegExp(`^${label}$`) }) })
        .locator("input");
}

export function toast(page, text) {
    return page.locator(".Toastify__toast", { hasText: text });
}
