import { act, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { fakeShell } from "./fakeShell";
import { defaultReplies, renderApp } from "./render";

vi.mock("../src/shell", () => import("./fakeShell"));

beforeEach(defaultReplies);

const user = { id: "7", email: "ann@example.com", role: "user", isEmailVerified: true };
const emailField = () => document.querySelector('input[type="email"]');
const passwordField = () => document.querySelector('input[type="password"]');

async function signIn(email, password) {
    const u = userEvent.setup();
    await u.type(emailField(), email);
    await u.type(passwordField(), password);
    await u.click(screen.getByRole("button", { name: "Log In" }));
}

describe("signing in", () => {
    it("sends the trimmed e-mail and the password as typed, then shows the words screen", async () => {
        fakeShell.reply({ login: () => user });
        renderApp("/login");
        await signIn("  ann@example.com ", " pass word ");
        expect(await screen.findByText("Signed in")).toBeInTheDocument();
        expect(window.location.pathname).toBe("/");
        expect(fakeShell.calls("login")).toEqual([{ email: "ann@example.com", password: " pass word " }]);

        await userEvent.click(screen.getByRole("link", { name: /Settings/ }));
        expect(await screen.findByText("ann@example.com")).toBeInTheDocument();
    });

    it.each([
        ["the command's text", "NETWORK_ERROR", "NETWORK_ERROR"],
        ["the command's text", "SERVER_ERROR_500: boom", "SERVER_ERROR_500: boom"],
        ["a fixed text for a non-text rejection", new TypeError("bad"), "Login failed"],
    ])("shows %s in the error toast and stays", async (_name, thrown, toastText) => {
        fakeShell.reply({
            login: () => {
                throw thrown;
            },
        });
        renderApp("/login");
        await signIn("ann@example.com", "pw");
        expect(await screen.findByText(toastText)).toBeInTheDocument();
        expect(window.location.pathname).toBe("/login");
        expect(emailField()).toHaveValue("ann@example.com");
        expect(passwordField()).toHaveValue("pw");
        expect(screen.getByRole("button", { name: "Log In" })).toBeEnabled();
    });

    it("disables the button while signing in and leaves the fields editable", async () => {
        let finish;
        fakeShell.reply({ login: () => new Promise((resolve) => (finish = resolve)) });
        renderApp("/login");
        await signIn("ann@example.com", "pw");
        await waitFor(() => expect(screen.getByRole("button", { name: "Log In" })).toBeDisabled());
        expect(emailField()).toBeEnabled();
        await act(async () => finish(user));
        expect(await screen.findByText("Signed in")).toBeInTheDocument();
    });

    it("leaves the user on the screen they went to when the sign-in ends later", async () => {
        let finish;
        fakeShell.reply({ login: () => new Promise((resolve) => (finish = resolve)) });
        renderApp("/login");
        await signIn("ann@example.com", "pw");
        await waitFor(() => expect(fakeShell.calls("login")).toHaveLength(1));
        await userEvent.click(screen.getByRole("link", { name: /Settings/ }));
        await screen.findByRole("heading", { name: "Settings" });
        await act(async () => finish(user));
        expect(await screen.findByText("Signed in")).toBeInTheDocument();
        expect(await screen.findByText("ann@example.com")).toBeInTheDocument();
        expect(window.location.pathname).toBe("/settings");
    });

    it.each([
        ["an invalid e-mail", "not-an-email", "pw"],
        ["an empty password", "ann@example.com", ""],
    ])("is blocked by the browser for %s", async (_name, email, password) => {
        renderApp("/login");
        const u = userEvent.setup();
        await u.type(emailField(), email);
        if (password) await u.type(passwordField(), password);
        await u.click(screen.getByRole("button", { name: "Log In" }));
        await act(async () => {});
        expect(fakeShell.calls("login")).toEqual([]);
    });
});

it("opens the sign-up page in the browser and stays", async () => {
    fakeShell.reply({ "plugin:opener|open_url": () => null });
    renderApp("/login");
    const link = screen.getByRole("link", { name: "Sign Up." });
    expect(link).toHaveAttribute("href", "https://tovira.app/signup");
    expect(link.parentElement).toHaveTextContent("Don't have an account? Sign Up.");
    await userEvent.click(link);
    expect(fakeShell.calls("plugin:opener|open_url")).toEqual([{ url: "https://tovira.app/signup" }]);
    expect(window.location.pathname).toBe("/login");
});
