import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { fakeShell } from "./fakeShell";
import { defaultReplies, renderApp } from "./render";

vi.mock("../src/shell", () => import("./fakeShell"));

beforeEach(defaultReplies);

const user = { id: "7", email: "ann@example.com", role: "user", isEmailVerified: true };
const intervalField = () => screen.getByRole("spinbutton");
const save = () => screen.getByRole("button", { name: "Save Settings" });

async function renderSettings(settings = { id: 1, interval_minutes: 30, is_active: true }) {
    fakeShell.reply({ get_settings: () => settings, update_settings: () => null });
    renderApp("/settings");
    await screen.findByRole("heading", { name: "Settings" });
}

describe("loading", () => {
    it("shows Loading... and then the stored values", async () => {
        let finish;
        fakeShell.reply({ get_settings: () => new Promise((resolve) => (finish = resolve)) });
        renderApp("/settings");
        expect(await screen.findByText("Loading...")).toHaveClass("flex", "justify-center", "p-8");
        act(() => finish({ id: 1, interval_minutes: 0, is_active: true }));
        expect(await screen.findByRole("spinbutton")).toHaveValue(0);
        expect(screen.getByRole("checkbox", { name: "Receive vocabulary pings" })).toBeChecked();
        expect(screen.getByText("v0.3.2")).toHaveClass("text-left", "text-xs", "text-base-content/60", "mt-4");
        expect(screen.getByText("Between 1 and 1440 minutes (24 hours)")).toHaveClass("label");
    });

    it("keeps 60 and off when loading fails, and a save sends them", async () => {
        const error = vi.spyOn(console, "error").mockImplementation(() => {});
        fakeShell.reply({
            get_settings: () => {
                throw "Query returned no rows";
            },
            update_settings: () => null,
        });
        renderApp("/settings");
        expect(await screen.findByRole("spinbutton")).toHaveValue(60);
        expect(error).toHaveBeenCalledWith("Failed to load settings:", "Query returned no rows");
        await userEvent.click(save());
        await waitFor(() => expect(fakeShell.calls("update_settings")).toEqual([{ intervalMinutes: 60, isActive: false }]));
    });
});

describe("saving", () => {
    it.each([
        ["0", false],
        ["", false],
        ["1441", false],
        ["1.5", false],
        ["-5", false],
        ["1", true],
        ["1440", true],
    ])("an interval of %j is saved: %s", async (typed, saved) => {
        await renderSettings();
        fireEvent.change(intervalField(), { target: { value: typed } });
        await userEvent.click(save());
        await act(async () => {});
        expect(fakeShell.calls("update_settings")).toEqual(saved ? [{ intervalMinutes: Number(typed), isActive: true }] : []);
    });

    it("sends the unchanged interval with the new switch state", async () => {
        await renderSettings();
        await userEvent.click(screen.getByText("Receive vocabulary pings"));
        await userEvent.click(save());
        await waitFor(() => expect(fakeShell.calls("update_settings")).toEqual([{ intervalMinutes: 30, isActive: false }]));
    });

    it("shows Saved! for 2000 ms after each save", async () => {
        await renderSettings();
        vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
        const saveAndFlush = async () => {
            fireEvent.submit(save().closest("form"));
            await act(async () => {});
        };
        await saveAndFlush();
        expect(screen.getByText("Saved!")).toHaveClass("text-success", "font-medium");
        act(() => vi.advanceTimersByTime(1500));
        await saveAndFlush();
        act(() => vi.advanceTimersByTime(1999));
        expect(screen.getByText("Saved!")).toBeInTheDocument();
        act(() => vi.advanceTimersByTime(1));
        expect(screen.queryByText("Saved!")).toBeNull();
    });

    it("keeps the form and shows a toast when saving fails", async () => {
        const error = vi.spyOn(console, "error").mockImplementation(() => {});
        await renderSettings();
        fakeShell.reply({
            update_settings: () => {
                throw "attempt to write a readonly database";
            },
        });
        fireEvent.change(intervalField(), { target: { value: "45" } });
        await userEvent.click(save());
        expect(await screen.findByText("Failed to save settings")).toBeInTheDocument();
        expect(error).toHaveBeenCalledWith("Failed to save settings:", "attempt to write a readonly database");
        expect(intervalField()).toHaveValue(45);
        expect(screen.queryByText("Saved!")).toBeNull();
    });
});

describe("profile", () => {
    it("invites to sign in when nobody is signed in", async () => {
        await renderSettings();
        expect(screen.getByText("You are not signed in.")).toBeInTheDocument();
        await userEvent.click(screen.getByRole("button", { name: "Log In" }));
        expect(await screen.findByRole("heading", { name: "Account" })).toBeInTheDocument();
        expect(window.location.pathname).toBe("/login");
    });

    it("shows the user restored after start, and signs out with a toast", async () => {
        await renderSettings();
        fakeShell.reply({ get_user_data: () => user, logout: () => null });
        act(() => fakeShell.emit("auth-state-changed"));
        expect(await screen.findByText("ann@example.com")).toHaveClass("font-medium");
        await userEvent.click(screen.getByRole("button", { name: "Log Out" }));
        expect(await screen.findByText("Signed out")).toBeInTheDocument();
        expect(screen.queryByText("ann@example.com")).toBeNull();
        expect(screen.getByText("You are not signed in.")).toBeInTheDocument();
        expect(window.location.pathname).toBe("/settings");
    });
});
