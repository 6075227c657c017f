import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import * as commands from "../src/commands";
import * as shell from "../src/shell";

// Stands in for WebKit's script message handler: records messages and answers with the JSON text
// of what `answer` gives, as the native side does.
let messages;
let answer;
beforeEach(() => {
    messages = [];
    answer = async () => null;
    window.webkit = {
        messageHandlers: {
            tovira: {
                postMessage: async (message) => {
                    messages.push(message);
                    return JSON.stringify(await answer(message));
                },
            },
        },
    };
});
afterEach(() => {
    delete window.webkit;
});

describe("invoke", () => {
    it("posts the command and its args and resolves with the reply", async () => {
        answer = async () => [{ id: 1 }];
        await expect(shell.invoke("get_topics", {})).resolves.toEqual([{ id: 1 }]);
        expect(messages).toEqual([{ cmd: "get_topics", args: {} }]);
    });

    it.each([
        ["an Error from WebKit", new Error("UNAUTHORIZED"), "UNAUTHORIZED"],
        ["a plain text", "Command nope not found", "Command nope not found"],
        ["a non-text value", 42, 42],
    ])("rejects with the plain value for %s", async (_name, thrown, expected) => {
        answer = async () => {
            throw thrown;
        };
        await expect(shell.invoke("login", {})).rejects.toBe(expected);
    });

    it("rejects with a text when the page runs outside the app", async () => {
        delete window.webkit;
        await expect(shell.invoke("get_topics")).rejects.toBeTypeOf("string");
    });
});

describe("listen", () => {
    it("registers a handler id, delivers events to it and unlistens with the reply's id", async () => {
        answer = async ({ cmd, args }) => (cmd === "plugin:event|listen" ? args.handler : null);
        const handler = vi.fn();
        const unlisten = await shell.listen("auth-state-changed", handler);
        const { handler: id } = messages[0].args;
        expect(messages[0]).toEqual({ cmd: "plugin:event|listen", args: { event: "auth-state-changed", handler: id } });
        expect(Number.isInteger(id)).toBe(true);

        window.__TOVIRA_EVENT__({ event: "auth-state-changed", id, payload: null });
        window.__TOVIRA_EVENT__({ event: "auth-state-changed", id: id + 1000, payload: null });
        expect(handler).toHaveBeenCalledExactlyOnceWith({ event: "auth-state-changed", id, payload: null });

        await unlisten();
        expect(messages[1]).toEqual({ cmd: "plugin:event|unlisten", args: { event: "auth-state-changed", eventId: id } });
        window.__TOVIRA_EVENT__({ event: "auth-state-changed", id, payload: null });
        expect(handler).toHaveBeenCalledOnce();
    });

    it("gives each listener its own id and forgets a handler whose registration failed", async () => {
        answer = async ({ args }) => args.handler;
        const first = vi.fn();
        await shell.listen("update-available", first);
        answer = async () => {
            throw new Error("denied");
        };
        const second = vi.fn();
        await expect(shell.listen("update-available", second)).rejects.toBe("denied");
        const [a, b] = messages.map((m) => m.args.handler);
        expect(a).not.toBe(b);
        window.__TOVIRA_EVENT__({ event: "update-available", id: b, payload: {} });
        expect(second).not.toHaveBeenCalled();
        window.__TOVIRA_EVENT__({ event: "update-available", id: a, payload: { latestVersion: "1.0.0" } });
        expect(first).toHaveBeenCalledWith({ event: "update-available", id: a, payload: { latestVersion: "1.0.0" } });
    });
});

describe("messages sent", () => {
    const cases = [
        ["getAllWindows", () => shell.getAllWindows(), "plugin:window|get_all_windows", {}],
        ["setFocus", () => shell.setFocus("about"), "plugin:window|set_focus", { label: "about" }],
        ["closeWindow", () => shell.closeWindow("about"), "plugin:window|close", { label: "about" }],
        [
            "createWebviewWindow",
            () => shell.createWebviewWindow({ label: "about", url: "about.html" }),
            "plugin:webview|create_webview_window",
            { options: { label: "about", url: "about.html" } },
        ],
        ["openUrl", () => shell.openUrl("https://x.test/"), "plugin:opener|open_url", { url: "https://x.test/" }],
        [
            "openUrl with an application",
            () => shell.openUrl("https://x.test/", "firefox"),
            "plugin:opener|open_url",
            { url: "https://x.test/", with: "firefox" },
        ],
        ["getUserData", () => commands.getUserData(), "get_user_data", {}],
        ["login", () => commands.login("a@b.c", " pw "), "login", { email: "a@b.c", password: " pw " }],
        ["logout", () => commands.logout(), "logout", {}],
        ["getPendingUpdate", () => commands.getPendingUpdate(), "get_pending_update", {}],
        ["getTopics", () => commands.getTopics(), "get_topics", {}],
        ["toggleTopic", () => commands.toggleTopic("verbs"), "toggle_topic", { topic: "verbs" }],
        ["addWord", () => commands.addWord("hi", "salut", "general"), "add_word", { word: "hi", meaning: "salut", topic: "general" }],
        [
            "getWords",
            () => commands.getWords({ topicId: 3, sortField: "word", sortDirection: "asc", search: null, extra: 1 }),
            "get_words",
            { params: { topicId: 3, sortField: "word", sortDirection: "asc", search: null } },
        ],
        ["updateWord", () => commands.updateWord(5, "hi", "salut"), "update_word", { id: 5, word: "hi", meaning: "salut" }],
        ["deleteWord", () => commands.deleteWord(5), "delete_word", { id: 5 }],
        ["getSettings", () => commands.getSettings(), "get_settings", {}],
        ["updateSettings", () => commands.updateSettings(15, true), "update_settings", { intervalMinutes: 15, isActive: true }],
    ];
    it.each(cases)("%s", async (_name, call, cmd, args) => {
        await call();
        expect(messages).toEqual([{ cmd, args }]);
    });
});

it("sends with every call the token its page had when it loaded", async () => {
    const hook = window.__TOVIRA_EVENT__;
    window.__TOVIRA_PAGE__ = "4f-1a";
    try {
        vi.resetModules();
        const loaded = await import("../src/shell");
        // After a reload the old page's scripts see the new page's token through `window`.
        window.__TOVIRA_PAGE__ = "77-02";
        await loaded.invoke("get_topics", {});
        await loaded.listen("auth-state-changed", () => {});
    } finally {
        delete window.__TOVIRA_PAGE__;
        window.__TOVIRA_EVENT__ = hook;
    }
    expect(messages.map((m) => m.page)).toEqual(["4f-1a", "4f-1a"]);
});

it("cancels the context menu", () => {
    shell.blockContextMenu();
    const event = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
    document.body.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
});
