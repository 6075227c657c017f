import { act, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { fakeShell } from "./fakeShell";
import { defaultReplies, renderApp, topic } from "./render";

vi.mock("../src/shell", () => import("./fakeShell"));

beforeEach(defaultReplies);

const field = (placeholder) => screen.getByPlaceholderText(placeholder);

async function fillAndSubmit(user, { word, meaning, topicText }) {
    if (word) await user.type(field("e.g. hello"), word);
    if (meaning) await user.type(field("e.g. bonjour"), meaning);
    if (topicText !== undefined) {
        await user.clear(field("general"));
        if (topicText) await user.type(field("general"), topicText);
    }
    await user.click(screen.getByRole("button", { name: "Add Word" }));
}

describe("topics", () => {
    it("says so when there are none", async () => {
        renderApp("/");
        expect(await screen.findByText("No topics yet. Add a word to create your first topic.")).toHaveClass(
            "text-base-content/60",
        );
    });

    it("lists a card per topic with a link to its word book and its switch", async () => {
        fakeShell.reply({ get_topics: () => [topic(2, "food", true), topic(1, "general", false)] });
        renderApp("/");
        const link = await screen.findByRole("link", { name: "food" });
        expect(link).toHaveAttribute("href", "/wordbook/2");
        expect(link.className).toBe("link link-primary font-medium truncate");
        const switches = screen.getAllByRole("checkbox");
        expect(switches.map((s) => s.checked)).toEqual([true, false]);
        expect(switches[0].className).toBe("toggle toggle-primary");
    });

    it("flips a topic's switch after each successful toggle", async () => {
        const user = userEvent.setup();
        fakeShell.reply({ get_topics: () => [topic(1, "verbs")], toggle_topic: () => true });
        renderApp("/");
        const toggle = await screen.findByRole("checkbox");
        await user.click(toggle);
        await waitFor(() => expect(toggle).toBeChecked());
        await user.click(toggle);
        await waitFor(() => expect(toggle).not.toBeChecked());
        expect(fakeShell.calls("toggle_topic")).toEqual([{ topic: "verbs" }, { topic: "verbs" }]);
        expect(fakeShell.calls("get_topics")).toHaveLength(1);
    });

    it("keeps the switch and only logs when a toggle fails", async () => {
        const error = vi.spyOn(console, "error").mockImplementation(() => {});
        fakeShell.reply({
            get_topics: () => [topic(1, "verbs")],
            toggle_topic: () => {
                throw "database is locked";
            },
        });
        renderApp("/");
        const toggle = await screen.findByRole("checkbox");
        await userEvent.click(toggle);
        await waitFor(() => expect(error).toHaveBeenCalledWith("Failed to toggle topic:", "database is locked"));
        expect(toggle).not.toBeChecked();
        expect(document.querySelector(".Toastify__toast")).toBeNull();
    });

    it("logs a failed load and keeps the empty list", async () => {
        const error = vi.spyOn(console, "error").mockImplementation(() => {});
        fakeShell.reply({
            get_topics: () => {
                throw "no such table: topics";
            },
        });
        renderApp("/");
        await waitFor(() => expect(error).toHaveBeenCalledWith("Failed to fetch topics:", "no such table: topics"));
        expect(screen.getByText("No topics yet. Add a word to create your first topic.")).toBeInTheDocument();
    });
});

describe("adding a word", () => {
    it.each([
        ["the default topic", undefined, "general"],
        ["an emptied topic", "", "general"],
        ["a topic of spaces", "   ", "general"],
        ["a padded topic", "  food  ", "food"],
    ])("sends trimmed values with %s", async (_name, topicText, sentTopic) => {
        const user = userEvent.setup();
        fakeShell.reply({ add_word: () => null });
        renderApp("/");
        await fillAndSubmit(user, { word: " hello ", meaning: " bonjour ", topicText });
        await waitFor(() =>
            expect(fakeShell.calls("add_word")).toEqual([{ word: "hello", meaning: "bonjour", topic: sentTopic }]),
        );
    });

    it("empties word and meaning, keeps the topic and reloads the topics", async () => {
        const user = userEvent.setup();
        let topics = [];
        fakeShell.reply({
            get_topics: () => topics,
            add_word: ({ topic: name }) => {
                topics = [topic(1, name)];
                return null;
            },
        });
        renderApp("/");
        await fillAndSubmit(user, { word: "apple", meaning: "pomme", topicText: "food" });
        const card = await screen.findByRole("link", { name: "food" });
        expect(within(card.parentElement).getByRole("checkbox")).not.toBeChecked();
        expect(field("e.g. hello")).toHaveValue("");
        expect(field("e.g. bonjour")).toHaveValue("");
        expect(field("general")).toHaveValue("food");
        expect(fakeShell.calls("get_topics")).toHaveLength(2);
    });

    it("sends nothing for a word of spaces only", async () => {
        const user = userEvent.setup();
        renderApp("/");
        await fillAndSubmit(user, { word: "   ", meaning: "x" });
        expect(fakeShell.calls("add_word")).toEqual([]);
        expect(document.querySelector(".Toastify__toast")).toBeNull();
    });

    it("is blocked by the browser while a required field is empty", async () => {
        const user = userEvent.setup();
        renderApp("/");
        await fillAndSubmit(user, { word: "hello" });
        expect(field("e.g. bonjour")).toBeRequired();
        expect(fakeShell.calls("add_word")).toEqual([]);
    });

    it("disables the button while adding, so a second submission does not happen", async () => {
        const user = userEvent.setup();
        let finish;
        fakeShell.reply({ add_word: () => new Promise((resolve) => (finish = resolve)) });
        renderApp("/");
        await fillAndSubmit(user, { word: "a", meaning: "b" });
        const button = await screen.findByRole("button", { name: "Adding..." });
        expect(button).toBeDisabled();
        await user.click(button);
        await user.type(field("e.g. bonjour"), "{Enter}");
        finish(null);
        expect(await screen.findByRole("button", { name: "Add Word" })).toBeEnabled();
        expect(fakeShell.calls("add_word")).toHaveLength(1);
    });

    it("keeps the form and shows a toast when the add fails", async () => {
        const user = userEvent.setup();
        const error = vi.spyOn(console, "error").mockImplementation(() => {});
        fakeShell.reply({
            add_word: () => {
                throw "disk I/O error";
            },
        });
        renderApp("/");
        await fillAndSubmit(user, { word: "a", meaning: "b", topicText: "t" });
        expect(await screen.findByText("Failed to add word")).toBeInTheDocument();
        expect(error).toHaveBeenCalledWith("Failed to add word:", "disk I/O error");
        expect([field("e.g. hello"), field("e.g. bonjour"), field("general")].map((f) => f.value)).toEqual(["a", "b", "t"]);
        expect(screen.getByRole("button", { name: "Add Word" })).toBeEnabled();
    });
});

describe("many topics", () => {
    const size = 1000;
    const topics = Array.from({ length: size }, (_, i) => topic(i + 1, `topic ${i + 1}`, false));
    const mountedTopics = () => screen.queryAllByRole("link", { name: /^topic / }).map((l) => l.textContent);

    async function renderTopics() {
        // jsdom has no layout: a page far taller than the window, so that it can be scrolled.
        vi.spyOn(Element.prototype, "scrollHeight", "get").mockImplementation(function () {
            return this === document.documentElement ? size * 1000 : 0;
        });
        fakeShell.reply({ get_topics: () => topics, toggle_topic: () => null });
        renderApp("/");
        await screen.findByRole("link", { name: "topic 1" });
    }

    it("mounts only the cards near the window, in reply order, and ends on the last topic", async () => {
        await renderTopics();
        const first = mountedTopics();
        expect(first.length).toBeGreaterThan(5);
        expect(first.length).toBeLessThan(100);
        expect(first).toEqual(topics.slice(0, first.length).map((t) => t.topic));

        act(() => window.scrollTo({ top: size * 1000 - window.innerHeight }));
        const last = mountedTopics();
        expect(last.length).toBeLessThan(100);
        expect(last).toEqual(topics.slice(size - last.length).map((t) => t.topic));
    });

    it("switches the topic of the card after scrolling", async () => {
        const user = userEvent.setup();
        await renderTopics();
        act(() => window.scrollTo({ top: size * 1000 - window.innerHeight }));
        const card = screen.getByRole("link", { name: "topic 998" }).parentElement;
        await user.click(within(card).getByRole("checkbox"));
        await waitFor(() => expect(within(card).getByRole("checkbox")).toBeChecked());
        expect(fakeShell.calls("toggle_topic")).toEqual([{ topic: "topic 998" }]);
    });
});
