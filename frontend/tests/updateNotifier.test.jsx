import { act, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { fakeShell } from "./fakeShell";
import { defaultReplies, deferred, renderApp } from "./render";

vi.mock("../src/shell", () => import("./fakeShell"));

beforeEach(defaultReplies);

const update = { latestVersion: "1.0.0", showNotification: true };
const notices = () => screen.queryAllByText("Update Available!");
const toastOf = (node) => node.closest(".Toastify__toast");
// The toast library marks a toast that is leaving with data-in="false".
const isShown = (toast) => toast.getAttribute("data-in") === "true";

describe("update notice", () => {
    it("shows nothing without a pending update until the event arrives", async () => {
        renderApp("/");
        await waitFor(() => expect(fakeShell.listenerCount("update-available")).toBe(1));
        expect(notices()).toHaveLength(0);
        act(() => fakeShell.emit("update-available", update));
        expect(await screen.findByText("Update Available!")).toBeInTheDocument();
    });

    it("shows an update stored while the subscription was being set up", async () => {
        const registration = deferred();
        let pending = null;
        fakeShell.reply({
            "plugin:event|listen": ({ event }) => (event === "update-available" ? registration.promise : null),
            get_pending_update: () => pending,
        });
        renderApp("/");
        // The check stores the notice and announces it before the page's subscription stands.
        pending = update;
        act(() => fakeShell.emit("update-available", update));
        await act(async () => registration.resolve());
        expect(await screen.findByText("Update Available!")).toBeInTheDocument();
    });

    it("shows one notice for the stored update and the event, with id update-available", async () => {
        fakeShell.reply({ get_pending_update: () => update });
        renderApp("/settings");
        const heading = await screen.findByText("Update Available!");
        act(() => fakeShell.emit("update-available", update));
        act(() => fakeShell.emit("update-available", update));
        await act(async () => {});
        expect(notices()).toHaveLength(1);
        const notice = toastOf(heading);
        expect(notice).toHaveAttribute("id", "update-available");
        expect(notice.querySelector(".Toastify__close-button")).toBeNull();
        expect(within(notice).getByText("Get the newest features and fixes. Update now or see what's new.")).toHaveClass(
            "text-sm",
            "text-base-content/70",
        );
    });

    it("has no auto-close timer, unlike other toasts, and stays when its body is clicked", async () => {
        vi.spyOn(console, "error").mockImplementation(() => {});
        fakeShell.reply({
            get_pending_update: () => update,
            update_settings: () => {
                throw "disk full";
            },
        });
        renderApp("/settings");
        const notice = toastOf(await screen.findByText("Update Available!"));
        await userEvent.click(await screen.findByRole("button", { name: "Save Settings" }));
        const other = toastOf(await screen.findByText("Failed to save settings"));
        const timerHidden = (toast) => toast.querySelector(".Toastify__progress-bar--wrp").getAttribute("data-hidden");
        expect([timerHidden(notice), timerHidden(other)]).toEqual(["true", "false"]);
        await userEvent.click(within(notice).getByText("Update Available!"));
        expect(isShown(notice)).toBe(true);
    });

    it.each([
        ["See what's new", "https://tovira.app/changelog"],
        ["Update now", "https://tovira.app/install"],
        ["Dismiss update notification", null],
    ])("%s opens %s and closes the notice", async (button, url) => {
        fakeShell.reply({ get_pending_update: () => update, "plugin:opener|open_url": () => null });
        renderApp("/");
        const notice = toastOf(await screen.findByText("Update Available!"));
        await userEvent.click(within(notice).getByRole("button", { name: button }));
        expect(fakeShell.calls("plugin:opener|open_url")).toEqual(url ? [{ url }] : []);
        await waitFor(() => expect(isShown(notice)).toBe(false));
    });

    it("logs a failed check and still shows the notice on the event", async () => {
        const error = vi.spyOn(console, "error").mockImplementation(() => {});
        fakeShell.reply({
            get_pending_update: () => {
                throw "poisoned lock: another task failed inside";
            },
        });
        renderApp("/");
        await waitFor(() =>
            expect(error).toHaveBeenCalledWith("Failed to check for update:", "poisoned lock: another task failed inside"),
        );
        act(() => fakeShell.emit("update-available", update));
        expect(await screen.findByText("Update Available!")).toBeInTheDocument();
    });
});

it("places the toast container at the bottom right with the dark theme", async () => {
    fakeShell.reply({ get_pending_update: () => update });
    renderApp("/");
    const notice = toastOf(await screen.findByText("Update Available!"));
    expect(notice).toHaveClass("Toastify__toast-theme--dark");
    expect(notice.closest(".Toastify__toast-container")).toHaveClass("Toastify__toast-container--bottom-right");
});
