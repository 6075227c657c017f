import { act, renderHook, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { openAboutWindow } from "../src/aboutWindow";
import { AppProvider, useAppContext } from "../src/context/AppContext";
import { fakeShell } from "./fakeShell";
import { defaultReplies, deferred, renderApp } from "./render";

vi.mock("../src/shell", () => import("./fakeShell"));

beforeEach(defaultReplies);

const user = { id: "7", email: "ann@example.com", role: "user", isEmailVerified: true };

function renderContext() {
    return renderHook(() => useAppContext(), { wrapper: AppProvider });
}

describe("app context", () => {
    it("fails outside a provider", () => {
        vi.spyOn(console, "error").mockImplementation(() => {});
        expect(() => renderHook(() => useAppContext())).toThrow("useAppContext must be used within an AppProvider");
    });

    it("loads the user once at start and again on each auth-state-changed", async () => {
        let reply = null;
        fakeShell.reply({ get_user_data: () => reply });
        const { result } = renderContext();
        expect(result.current).toMatchObject({ isUserLoading: true, isUserLoggedIn: false, userData: null });
        await waitFor(() => expect(result.current.isUserLoading).toBe(false));
        expect(result.current.isUserLoggedIn).toBe(false);

        reply = user;
        act(() => fakeShell.emit("auth-state-changed"));
        await waitFor(() => expect(result.current.userData).toEqual(user));
        expect(result.current.isUserLoggedIn).toBe(true);
        expect(fakeShell.calls("get_user_data")).toHaveLength(2);
    });

    it("sees a sign-in restore that ends while the subscription is being set up", async () => {
        const registration = deferred();
        let stored = null;
        fakeShell.reply({ "plugin:event|listen": () => registration.promise, get_user_data: () => stored });
        const { result } = renderContext();
        // The restore stores the user and announces it before the page's subscription stands.
        stored = user;
        act(() => fakeShell.emit("auth-state-changed"));
        await act(async () => registration.resolve());
        await waitFor(() => expect(result.current.userData).toEqual(user));
    });

    it.each([
        ["a load after a later event", null, () => act(() => fakeShell.emit("auth-state-changed")), user],
        ["a sign-in", null, (context) => act(() => context.login("ann@example.com", "pw")), user],
        ["a sign-out", user, (context) => act(() => context.logout()), null],
    ])("keeps what %s found over an older load that answers late", async (_name, stale, newer, expected) => {
        const slow = deferred();
        const answers = [slow.promise];
        fakeShell.reply({ get_user_data: () => answers.shift() ?? user, login: () => user, logout: () => null });
        const { result } = renderContext();
        await waitFor(() => expect(fakeShell.listenerCount("auth-state-changed")).toBe(1));
        await waitFor(() => expect(fakeShell.calls("get_user_data")).toHaveLength(1));
        await newer(result.current);
        await waitFor(() => expect(result.current.userData).toEqual(expected));
        await act(async () => slow.resolve(stale));
        expect(result.current.userData).toEqual(expected);
    });

    it("keeps the user when a load fails and stops loading anyway", async () => {
        const error = vi.spyOn(console, "error").mockImplementation(() => {});
        fakeShell.reply({
            get_user_data: () => {
                throw "poisoned lock: another task failed inside";
            },
        });
        const { result } = renderContext();
        await waitFor(() => expect(result.current.isUserLoading).toBe(false));
        expect(result.current.userData).toBeNull();
        expect(error).toHaveBeenCalledWith("Failed to load user data:", "poisoned lock: another task failed inside");
    });

    it("ends the event subscription on unmount", async () => {
        const { unmount } = renderContext();
        await waitFor(() => expect(fakeShell.listenerCount("auth-state-changed")).toBe(1));
        unmount();
        await waitFor(() => expect(fakeShell.listenerCount("auth-state-changed")).toBe(0));
    });

    it.each([
        ["a text rejection", "UNAUTHORIZED", "UNAUTHORIZED"],
        ["a non-text rejection", { code: 1 }, "Login failed"],
    ])("login reports %s and keeps the user", async (_name, thrown, message) => {
        fakeShell.reply({
            get_user_data: () => user,
            login: () => {
                throw thrown;
            },
        });
        const { result } = renderContext();
        await waitFor(() => expect(result.current.userData).toEqual(user));
        let outcome;
        await act(async () => {
            outcome = await result.current.login("b@example.com", "pw");
        });
        expect(outcome).toEqual({ success: false, message });
        expect(result.current.userData).toEqual(user);
    });

    it("login success sets the user from the reply", async () => {
        fakeShell.reply({ login: () => user });
        const { result } = renderContext();
        // The stand-in's get_user_data keeps answering null, so sign in after the start-up load.
        await waitFor(() => expect(result.current.isUserLoading).toBe(false));
        let outcome;
        await act(async () => {
            outcome = await result.current.login("ann@example.com", " secret ");
        });
        expect(outcome).toEqual({ success: true, user });
        expect(result.current.userData).toEqual(user);
        expect(fakeShell.calls("login")).toEqual([{ email: "ann@example.com", password: " secret " }]);
    });

    it("logout leaves the page signed out even when the command fails", async () => {
        const error = vi.spyOn(console, "error").mockImplementation(() => {});
        fakeShell.reply({
            get_user_data: () => user,
            logout: () => {
                throw "KEYRING_ERROR: locked";
            },
        });
        const { result } = renderContext();
        await waitFor(() => expect(result.current.isUserLoggedIn).toBe(true));
        await act(() => result.current.logout());
        expect(result.current.userData).toBeNull();
        expect(error).toHaveBeenCalledWith("Logout error:", "KEYRING_ERROR: locked");
    });
});

it("keeps working without a word when the event subscriptions fail", async () => {
    const rejections = vi.fn();
    process.on("unhandledRejection", rejections);
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    fakeShell.reply({
        "plugin:event|listen": () => {
            throw "Command plugin:event|listen not allowed";
        },
        get_user_data: () => user,
        get_pending_update: () => ({ latestVersion: "9.0.0", showNotification: true }),
    });
    const { unmount } = renderApp("/settings");
    expect(await screen.findByText("ann@example.com")).toBeInTheDocument();
    expect(await screen.findByText("Update Available!")).toBeInTheDocument();
    unmount();
    await new Promise((resolve) => setTimeout(resolve, 10));
    process.off("unhandledRejection", rejections);
    expect(rejections).not.toHaveBeenCalled();
    expect(error).not.toHaveBeenCalled();
});

describe("main layout", () => {
    it.each([
        ["/", "Words"],
        ["/settings", "Settings"],
        ["/wordbook/1", null],
        ["/login", null],
    ])("on %s marks %s active", async (path, active) => {
        renderApp(path);
        const links = await screen.findAllByRole("link", { name: /Words|Settings/ });
        const marked = links.filter((l) => l.classList.contains("menu-active")).map((l) => l.textContent.trim());
        expect(marked).toEqual(active ? [active] : []);
    });

    it("shows neither navbar nor screen for an unknown path, while update notices still work", async () => {
        vi.spyOn(console, "warn").mockImplementation(() => {});
        fakeShell.reply({ get_pending_update: () => ({ latestVersion: "9.0.0", showNotification: true }) });
        renderApp("/nowhere");
        expect(await screen.findByText("Update Available!")).toBeInTheDocument();
        expect(document.querySelector(".navbar")).toBeNull();
        expect(document.querySelector("main")).toBeNull();
    });

    it("opens the About window from the navbar", async () => {
        fakeShell.reply({ "plugin:window|get_all_windows": () => ["main"], "plugin:webview|create_webview_window": () => null });
        renderApp("/");
        const about = screen.getByRole("button", { name: "About Tovira" });
        expect(about).toHaveAttribute("title", "About Tovira");
        expect(about.className).toBe("btn btn-neutral btn-sm btn-ghost btn-circle");
        await userEvent.click(about);
        await waitFor(() => expect(fakeShell.calls("plugin:webview|create_webview_window")).toHaveLength(1));
    });
});

describe("openAboutWindow", () => {
    it("creates the window once, then focuses it", async () => {
        const open = [];
        fakeShell.reply({
            "plugin:window|get_all_windows": () => ["main", ...open],
            "plugin:webview|create_webview_window": ({ options }) => {
                open.push(options.label);
                return null;
            },
            "plugin:window|set_focus": () => null,
        });
        await openAboutWindow();
        await openAboutWindow();
        expect(fakeShell.calls("plugin:webview|create_webview_window")).toEqual([
            {
                options: {
                    label: "about",
                    url: "about.html",
                    title: "About Tovira",
                    width: 360,
                    height: 260,
                    resizable: false,
                    center: true,
                },
            },
        ]);
        expect(fakeShell.calls("plugin:window|set_focus")).toEqual([{ label: "about" }]);
    });

    it.each([
        ["the lookup", { "plugin:window|get_all_windows": () => Promise.reject("boom") }],
        [
            "the creation",
            {
                "plugin:window|get_all_windows": () => ["main"],
                "plugin:webview|create_webview_window": () => Promise.reject("label in use"),
            },
        ],
        [
            "the focus",
            { "plugin:window|get_all_windows": () => ["about"], "plugin:window|set_focus": () => Promise.reject("gone") },
        ],
    ])("ignores a failure of %s", async (_name, replies) => {
        fakeShell.reply(replies);
        await expect(openAboutWindow()).resolves.toBeUndefined();
    });
});
