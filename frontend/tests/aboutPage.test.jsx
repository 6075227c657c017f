import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, expect, it, vi } from "vitest";
import AboutPage from "../src/pages/AboutPage";
import { fakeShell } from "./fakeShell";

vi.mock("../src/shell", () => import("./fakeShell"));

beforeEach(() => fakeShell.reset());

it("shows the logo, the name and the version without its v, and closes its window", async () => {
    fakeShell.reply({ "plugin:window|close": () => null });
    render(<AboutPage />);
    expect(screen.getByAltText("Tovira")).toHaveAttribute("src", "/tovira_logo_1024_square.png");
    expect(screen.getByText("Tovira")).toHaveClass("text-2xl", "font-bold");
    expect(screen.getByText("0.3.2")).toHaveClass("mt-3", "text-sm", "opacity-70");
    const close = screen.getByRole("button", { name: "Close" });
    expect(close.className).toBe("btn btn-neutral btn-sm btn-outline");
    await userEvent.click(close);
    expect(fakeShell.allCalls).toEqual([{ cmd: "plugin:window|close", args: { label: "about" } }]);
});
