// Builds the pages, serves them with `vite preview` on loopback and photographs every screen in
// Debian's Chromium with a fake bridge. Fails when a page throws or logs a console error, or
// when the theme's styles did not apply.
import { mkdir, readFile } from "node:fs/promises";
import { createServer } from "node:net";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { build, preview } from "vite";

const root = fileURLToPath(new URL("..", import.meta.url));
const outDir = `${root}/screenshots`;

const shots = [
    { name: "words", path: "/", waitFor: "text=travel phrases" },
    { name: "wordbook", path: "/wordbook/1", waitFor: "text=fromage" },
    {
        name: "wordbook-edit",
        path: "/wordbook/1",
        waitFor: "text=fromage",
        action: (page) => page.getByRole("button", { name: "Edit word" }).first().click(),
    },
    {
        name: "wordbook-delete",
        path: "/wordbook/1",
        waitFor: "text=fromage",
        action: (page) => page.getByRole("button", { name: "Delete word" }).nth(2).click(),
    },
    { name: "settings", path: "/settings", waitFor: "text=ann@example.com" },
    { name: "login", path: "/login", waitFor: "text=Account" },
    { name: "about", path: "/about.html", waitFor: "text=0.3.2", viewport: { width: 360, height: 260 } },
];

function freePort() {
    return new Promise((resolve, reject) => {
        const server = createServer();
        server.once("error", reject);
        server.listen(0, "127.0.0.1", () => {
            const { port } = server.address();
            server.close(() => resolve(port));
        });
    });
}

await build({ root, logLevel: "warn" });
const port = await freePort();
const server = await preview({ root, logLevel: "warn", preview: { host: "127.0.0.1", port, strictPort: true } });
const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: [
        "--headless",
        "--no-sandbox",
        "--disable-gpu",
        "--disable-background-networking",
        "--disable-component-update",
        "--no-first-run",
    ],
});

const problems = [];
try {
    await mkdir(outDir, { recursive: true });
    const fakeBridge = await readFile(`${root}/scripts/fake-bridge.js`, "utf8");
    for (const shot of shots) {
        const page = await browser.newPage({ viewport: shot.viewport ?? { width: 1000, height: 700 } });
        page.on("pageerror", (error) => problems.push(`${shot.name}: page error: ${error.message}`));
        page.on("console", (message) => {
            if (message.type() === "error") problems.push(`${shot.name}: console error: ${message.text()}`);
        });
        await page.addInitScript(fakeBridge);
        await page.goto(`http://127.0.0.1:${port}${shot.path}`);
        await page.waitForSelector(shot.waitFor);
        if (shot.action) await shot.action(page);
        // Without the style sheet the theme's box and bar colours would be missing.
        const themed = shot.name === "about" ? ".rounded-box" : ".navbar";
        const background = await page.$eval(themed, (el) => getComputedStyle(el).backgroundColor);
        if (["rgba(0, 0, 0, 0)", "transparent", ""].includes(background)) {
            problems.push(`${shot.name}: ${themed} is unstyled`);
        }
        await page.waitForTimeout(600); // let toasts and modals finish their entry animation
        await page.screenshot({ path: `${outDir}/${shot.name}.png` });
        await page.close();
    }
} finally {
    await browser.close();
    await new Promise((resolve) => server.httpServer.close(resolve));
}

if (problems.length > 0) {
    console.error(problems.join("\n"));
    process.exit(1);
}
console.log(`screenshots in ${outDir}: ${shots.map((s) => s.name).join(", ")}`);
