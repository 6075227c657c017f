import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { fakeShell } from "./fakeShell";
import { defaultReplies, deferred, renderApp, topic, word } from "./render";

vi.mock("../src/shell", () => import("./fakeShell"));

beforeEach(() => {
    defaultReplies();
    fakeShell.reply({ get_topics: () => [topic(7, "food"), topic(9, "verbs")] });
});

const user = () => userEvent.setup();
const firstParams = { topicId: 7, sortField: "word", sortDirection: "asc", search: null };
const lastParams = () => fakeShell.calls("get_words").at(-1).params;
const title = () => screen.getByRole("heading", { level: 1 });
const status = () => document.querySelector(".py-8.text-center");
const rowOf = async (text) => (await screen.findByText(text)).closest("tr");
const shownWords = () => [...document.querySelectorAll("tbody tr td:first-child")].map((td) => td.textContent);

describe("title and list", () => {
    it.each([
        ["/wordbook/7", "food", 7],
        ["/wordbook/07", "", 7],
        ["/wordbook/99", "", 99],
    ])("%s has the title %j and lists topic %i", async (path, expectedTitle, topicId) => {
        renderApp(path);
        await waitFor(() => expect(fakeShell.calls("get_topics")).toHaveLength(1));
        await waitFor(() => expect(title()).toHaveTextContent(expectedTitle));
        expect(fakeShell.calls("get_words")[0]).toEqual({ params: { ...firstParams, topicId } });
        expect(await screen.findByText("No words in this topic yet.")).toBe(status());
    });

    it("shows rows in reply order with edit and delete buttons", async () => {
        fakeShell.reply({ get_words: () => [word(2, "pear", "poire"), word(1, "apple", "pomme")] });
        renderApp("/wordbook/7");
        await screen.findByText("pear");
        const rows = screen.getAllByRole("row");
        expect(rows.slice(1).map((r) => r.textContent)).toEqual(["pearpoire", "applepomme"]);
        expect(within(rows[1]).getByText("pear")).toHaveClass("font-medium");
        expect(within(rows[1]).getByRole("button", { name: "Edit word" }).className).toBe(
            "btn btn-primary btn-sm btn-ghost btn-square",
        );
        expect(within(rows[1]).getByRole("button", { name: "Delete word" }).className).toBe(
            "btn btn-error btn-sm btn-ghost btn-square",
        );
        expect(status()).toBeNull();
        expect(screen.getByRole("link", { name: "Back to Words page" })).toHaveAttribute("href", "/");
    });

    it("shows Loading... while a fetch runs", async () => {
        let finish;
        fakeShell.reply({ get_words: () => new Promise((resolve) => (finish = resolve)) });
        renderApp("/wordbook/7");
        expect(await screen.findByText("Loading...")).toBeInTheDocument();
        act(() => finish([word(1, "a", "b")]));
        await waitFor(() => expect(status()).toBeNull());
    });

    it("empties the table and logs when the fetch fails", async () => {
        const error = vi.spyOn(console, "error").mockImplementation(() => {});
        fakeShell.reply({
            get_words: () => {
                throw "invalid args `params` for command `get_words`";
            },
        });
        renderApp("/wordbook/abc");
        expect(await screen.findByText("No words in this topic yet.")).toBeInTheDocument();
        expect(error).toHaveBeenCalledWith("Failed to fetch words:", "invalid args `params` for command `get_words`");
        expect(title()).toHaveTextContent("");
    });

    it("takes the title from the lookup of the topic shown now, whatever answer comes last", async () => {
        const lookups = [];
        fakeShell.reply({
            get_topics: () => {
                lookups.push(deferred());
                return lookups.at(-1).promise;
            },
        });
        renderApp("/wordbook/7");
        await waitFor(() => expect(lookups).toHaveLength(1));
        act(() => {
            window.history.pushState(null, "", "/wordbook/9");
            window.dispatchEvent(new PopStateEvent("popstate"));
        });
        await waitFor(() => expect(lookups).toHaveLength(2));
        const topics = [topic(7, "food"), topic(9, "verbs")];
        await act(async () => lookups[1].resolve(topics));
        expect(title()).toHaveTextContent("verbs");
        await act(async () => lookups[0].resolve(topics));
        expect(title()).toHaveTextContent("verbs");
    });
});

describe("answers in any order", () => {
    const apple = word(1, "apple", "pomme");
    const kiwi = word(2, "kiwi", "kiwi");
    const pear = word(3, "pear", "poire");
    const byWord = [apple, kiwi, pear];

    // Two sorts asked for in a row: word descending (older), then meaning ascending (newest).
    it.each([
        ["in order", [1, 2], "answers"],
        ["newest first", [2, 1], "answers"],
        ["newest first, the older failing", [2, 1], "fails"],
    ])("only the newest reaches the table: %s", async (_, order, older) => {
        const error = vi.spyOn(console, "error").mockImplementation(() => {});
        const pending = [];
        fakeShell.reply({
            get_words: () => {
                pending.push(deferred());
                return pending.at(-1).promise;
            },
        });
        renderApp("/wordbook/7");
        await waitFor(() => expect(pending).toHaveLength(1));
        await act(async () => pending[0].resolve(byWord));
        await user().click(screen.getByRole("button", { name: "Word" }));
        await user().click(screen.getByRole("button", { name: "Meaning" }));
        expect(pending).toHaveLength(3);

        const answers = {
            1: () => (older === "fails" ? pending[1].reject("database is locked") : pending[1].resolve([pear, kiwi, apple])),
            2: () => pending[2].resolve([kiwi, pear, apple]),
        };
        let newestAnswered = false;
        for (const i of order) {
            await act(async () => answers[i]());
            newestAnswered ||= i === 2;
            expect(shownWords()).toEqual(newestAnswered ? ["kiwi", "pear", "apple"] : ["apple", "kiwi", "pear"]);
            expect(status()?.textContent ?? null).toBe(newestAnswered ? null : "Loading...");
        }
        expect(error).toHaveBeenCalledTimes(older === "fails" ? 1 : 0);
    });

    // The case: the command is answered only after a search was typed and fetched.
    it.each([
        ["Delete word", "delete_word", "Delete"],
        ["Edit word", "update_word", "Save"],
    ])("%s answered late reloads with the search typed meanwhile", async (button, command, confirm) => {
        const u = user();
        let words = [apple, word(4, "w01a", "m1"), word(5, "w01b", "m2"), word(6, "w02", "m3")];
        const late = deferred();
        fakeShell.reply({
            get_words: ({ params }) => words.filter((w) => w.word.includes(params.search ?? "")),
            [command]: (args) => {
                words =
                    command === "delete_word"
                        ? words.filter((w) => w.id !== args.id)
                        : words.map((w) => (w.id === args.id ? { ...w, meaning: args.meaning } : w));
                return late.promise;
            },
        });
        renderApp("/wordbook/7");
        await u.click(within(await rowOf("w02")).getByRole("button", { name: button }));
        await u.click(within(document.querySelector(".modal.modal-open")).getByRole("button", { name: confirm }));
        await waitFor(() => expect(fakeShell.calls(command)).toHaveLength(1));

        await u.type(screen.getByPlaceholderText("Search words..."), "w01");
        await waitFor(() => expect(lastParams().search).toBe("w01"));
        await waitFor(() => expect(shownWords()).toEqual(["w01a", "w01b"]));
        const callsBefore = fakeShell.calls("get_words").length;

        await act(async () => late.resolve(null));
        await waitFor(() => expect(document.querySelector(".modal.modal-open")).toBeNull());
        await waitFor(() => expect(fakeShell.calls("get_words").length).toBe(callsBefore + 1));
        expect(lastParams()).toEqual({ ...firstParams, search: "w01" });
        await waitFor(() => expect(status()).toBeNull());
        expect(shownWords()).toEqual(["w01a", "w01b"]);
    });
});

describe("search", () => {
    async function renderAndSettle() {
        renderApp("/wordbook/7");
        await waitFor(() => expect(fakeShell.calls("get_words")).toHaveLength(1));
        await waitFor(() => expect(status()).toHaveTextContent("No words in this topic yet."));
        vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
        return screen.getByPlaceholderText("Search words...");
    }

    it("sends one get_words 300 ms after the last keystroke", async () => {
        const input = await renderAndSettle();
        for (const text of ["c", "ca", "cat"]) {
            fireEvent.change(input, { target: { value: text } });
            act(() => vi.advanceTimersByTime(200));
        }
        act(() => vi.advanceTimersByTime(99));
        expect(fakeShell.calls("get_words")).toHaveLength(1);
        act(() => vi.advanceTimersByTime(1));
        await act(async () => {});
        expect(fakeShell.calls("get_words")).toHaveLength(2);
        expect(lastParams()).toEqual({ ...firstParams, search: "cat" });
        expect(status()).toHaveTextContent("No words match your search.");
    });

    it.each([
        ["   ", null, "No words in this topic yet."],
        ["  cat ", "cat", "No words match your search."],
    ])("sends %j as %j", async (typed, sent, empty) => {
        const input = await renderAndSettle();
        fireEvent.change(input, { target: { value: typed } });
        act(() => vi.advanceTimersByTime(300));
        await act(async () => {});
        expect(lastParams().search).toBe(sent);
        expect(status()).toHaveTextContent(empty);
    });

    it("fetches again when only surrounding spaces change", async () => {
        const input = await renderAndSettle();
        for (const text of ["cat", "cat "]) {
            fireEvent.change(input, { target: { value: text } });
            act(() => vi.advanceTimersByTime(300));
            await act(async () => {});
        }
        expect(fakeShell.calls("get_words").map((c) => c.params.search)).toEqual([null, "cat", "cat"]);
    });
});

it("sorts by clicking headers", async () => {
    const user = userEvent.setup();
    renderApp("/wordbook/7");
    await waitFor(() => expect(fakeShell.calls("get_words")).toHaveLength(1));
    const header = (name) => screen.getByRole("button", { name });
    // The icon's name, with its opacity class when it has one.
    const icons = () =>
        ["Word", "Meaning"].map((name) =>
            [...header(name).querySelector("svg").classList].filter((c) => c !== "lucide").join(" "),
        );
    expect(icons()).toEqual(["lucide-chevron-up", "lucide-arrow-up-down opacity-40"]);

    const steps = [
        ["Word", "word", "desc", ["lucide-chevron-down", "lucide-arrow-up-down opacity-40"]],
        ["Meaning", "meaning", "asc", ["lucide-arrow-up-down opacity-40", "lucide-chevron-up"]],
        ["Meaning", "meaning", "desc", ["lucide-arrow-up-down opacity-40", "lucide-chevron-down"]],
        ["Word", "word", "asc", ["lucide-chevron-up", "lucide-arrow-up-down opacity-40"]],
    ];
    for (const [click, sortField, sortDirection, expectedIcons] of steps) {
        await user.click(header(click));
        await waitFor(() => expect(lastParams()).toEqual({ ...firstParams, sortField, sortDirection }));
        expect(icons()).toEqual(expectedIcons);
    }
    expect(fakeShell.calls("get_words")).toHaveLength(5);
});

describe("editing", () => {
    async function openEditor(user) {
        renderApp("/wordbook/7");
        const row = await rowOf("apple");
        await user.click(within(row).getByRole("button", { name: "Edit word" }));
        const dialog = screen.getByText("Edit Word").closest(".modal");
        expect(dialog).toHaveClass("modal-open");
        return dialog;
    }

    it("prefills the fields, saves trimmed text, refetches and closes", async () => {
        const user = userEvent.setup();
        let words = [word(1, "apple", "pomme")];
        fakeShell.reply({
            get_words: () => words,
            update_word: ({ id, word: text, meaning }) => {
                words = [word(id, text, meaning)];
                return null;
            },
        });
        const dialog = await openEditor(user);
        const [wordField, meaningField] = within(dialog).getAllByRole("textbox");
        expect([wordField.value, meaningField.value]).toEqual(["apple", "pomme"]);
        await user.clear(meaningField);
        await user.type(meaningField, "  la pomme ");
        await user.click(within(dialog).getByRole("button", { name: "Save" }));
        await waitFor(() => expect(dialog).not.toHaveClass("modal-open"));
        expect(fakeShell.calls("update_word")).toEqual([{ id: 1, word: "apple", meaning: "la pomme" }]);
        expect(await screen.findByText("la pomme")).toBeInTheDocument();
    });

    it("does nothing when a field is blank", async () => {
        const user = userEvent.setup();
        fakeShell.reply({ get_words: () => [word(1, "apple", "pomme")], update_word: () => null });
        const dialog = await openEditor(user);
        await user.clear(within(dialog).getAllByRole("textbox")[1]);
        await user.type(within(dialog).getAllByRole("textbox")[1], "   ");
        await user.click(within(dialog).getByRole("button", { name: "Save" }));
        expect(fakeShell.calls("update_word")).toEqual([]);
        expect(dialog).toHaveClass("modal-open");
    });

    it("keeps the dialog open with a toast when saving fails", async () => {
        const user = userEvent.setup();
        const error = vi.spyOn(console, "error").mockImplementation(() => {});
        fakeShell.reply({
            get_words: () => [word(1, "apple", "pomme")],
            update_word: () => {
                throw "UNIQUE constraint failed";
            },
        });
        const dialog = await openEditor(user);
        await user.type(within(dialog).getAllByRole("textbox")[0], "s");
        await user.click(within(dialog).getByRole("button", { name: "Save" }));
        expect(await screen.findByText("Failed to update word")).toBeInTheDocument();
        expect(error).toHaveBeenCalledWith("Failed to update word:", "UNIQUE constraint failed");
        expect(dialog).toHaveClass("modal-open");
        expect(within(dialog).getAllByRole("textbox")[0]).toHaveValue("apples");
        await user.click(within(dialog).getByRole("button", { name: "Cancel" }));
        expect(dialog).not.toHaveClass("modal-open");
    });
});

describe("deleting", () => {
    async function openConfirm(user) {
        renderApp("/wordbook/7");
        const row = await rowOf("apple");
        await user.click(within(row).getByRole("button", { name: "Delete word" }));
        const dialog = screen.getByText("Delete word", { selector: "h3" }).closest(".modal");
        expect(dialog).toHaveClass("modal-open");
        expect(within(dialog).getByText(`Delete "apple"? This can't be undone.`)).toBeInTheDocument();
        return dialog;
    }

    it("deletes after confirmation and refetches", async () => {
        const user = userEvent.setup();
        let words = [word(3, "apple", "pomme")];
        fakeShell.reply({
            get_words: () => words,
            delete_word: () => {
                words = [];
                return null;
            },
        });
        const dialog = await openConfirm(user);
        await user.click(within(dialog).getByRole("button", { name: "Delete" }));
        expect(await screen.findByText("No words in this topic yet.")).toBeInTheDocument();
        expect(fakeShell.calls("delete_word")).toEqual([{ id: 3 }]);
        expect(dialog).not.toHaveClass("modal-open");
    });

    it("keeps the confirmation open with a toast when deleting fails", async () => {
        const user = userEvent.setup();
        const error = vi.spyOn(console, "error").mockImplementation(() => {});
        fakeShell.reply({
            get_words: () => [word(3, "apple", "pomme")],
            delete_word: () => {
                throw "database is locked";
            },
        });
        const dialog = await openConfirm(user);
        await user.click(within(dialog).getByRole("button", { name: "Delete" }));
        expect(await screen.findByText("Failed to delete word")).toBeInTheDocument();
        expect(error).toHaveBeenCalledWith("Failed to delete word:", "database is locked");
        expect(dialog).toHaveClass("modal-open");
        expect(within(dialog).getByRole("button", { name: "Delete" })).toBeEnabled();
    });

    it("cancels without deleting", async () => {
        const user = userEvent.setup();
        fakeShell.reply({ get_words: () => [word(3, "apple", "pomme")] });
        const dialog = await openConfirm(user);
        await user.click(within(dialog).getByRole("button", { name: "Cancel" }));
        expect(dialog).not.toHaveClass("modal-open");
        expect(fakeShell.calls("delete_word")).toEqual([]);
    });
});

describe("a long word book", () => {
    // Reply order differs from id order, so that a row acting on the wrong word shows.
    const size = 3000;
    const book = Array.from({ length: size }, (_, i) => {
        const n = String(i + 1).padStart(4, "0");
        return word(size - i, `w${n}`, `m${n}`);
    });
    const mountedWords = () => [...document.querySelectorAll("tbody tr td:first-child")].map((td) => td.textContent);
    const scrollToEnd = () =>
        act(() => window.scrollTo({ top: document.documentElement.scrollHeight - window.innerHeight }));

    async function renderBook() {
        // jsdom has no layout: rows are 40 px tall, spacer rows as tall as their style says, and
        // the page is as tall as the table body.
        const heightOf = (tr) => (tr.style.height ? parseFloat(tr.style.height) : 40);
        vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockImplementation(function () {
            return this instanceof HTMLTableRowElement && this.closest("tbody") ? heightOf(this) : 0;
        });
        vi.spyOn(Element.prototype, "scrollHeight", "get").mockImplementation(function () {
            if (this !== document.documentElement) {
                return 0;
            }
            return [...document.querySelectorAll("tbody tr")].reduce((sum, tr) => sum + heightOf(tr), 0);
        });
        fakeShell.reply({ get_words: () => book, update_word: () => null, delete_word: () => null });
        renderApp("/wordbook/7");
        await screen.findByText("w0001");
    }

    it("mounts only the rows near the window, in reply order, and ends on the last word", async () => {
        await renderBook();
        const first = mountedWords();
        expect(first.length).toBeGreaterThan(5);
        expect(first.length).toBeLessThan(100);
        expect(first).toEqual(book.slice(0, first.length).map((w) => w.word));
        expect(screen.getByRole("table")).toHaveAttribute("aria-rowcount", String(size + 1));

        scrollToEnd();
        const last = mountedWords();
        expect(last.length).toBeLessThan(100);
        expect(last).toEqual(book.slice(size - last.length).map((w) => w.word));
        expect(screen.queryByText("w0001")).toBeNull();
        expect((await rowOf("w3000")).getAttribute("aria-rowindex")).toBe(String(size + 1));
    });

    it("keeps the focused row while the window moves away, and Tab goes on from it", async () => {
        const u = user();
        await renderBook();
        const edit = within(await rowOf("w0002")).getByRole("button", { name: "Edit word" });
        act(() => edit.focus());
        scrollToEnd();
        expect(document.activeElement).toBe(edit);
        expect(edit.closest("tr")).toHaveAttribute("aria-rowindex", "3");
        expect(screen.getByRole("table")).toHaveAttribute("aria-rowcount", String(size + 1));
        // The focused row and its neighbours, then the rows at the end.
        const mounted = mountedWords();
        expect(mounted.slice(0, 4)).toEqual(["w0001", "w0002", "w0003", mounted[3]]);
        expect(mounted.at(-1)).toBe("w3000");
        expect(mounted.length).toBeLessThan(100);

        const focused = () => [
            document.activeElement.getAttribute("aria-label"),
            document.activeElement.closest("tr").querySelector("td").textContent,
        ];
        await u.tab();
        expect(focused()).toEqual(["Delete word", "w0002"]);
        await u.tab();
        expect(focused()).toEqual(["Edit word", "w0003"]);
        await u.tab({ shift: true });
        await u.tab({ shift: true });
        expect(focused()).toEqual(["Edit word", "w0002"]);

        // Once focus has left, the row goes with the next move of the window.
        act(() => screen.getByPlaceholderText("Search words...").focus());
        act(() => window.scrollTo({ top: window.scrollY - 400 }));
        expect(screen.queryByText("w0002")).toBeNull();
    });

    it.each([
        ["Edit word", "update_word", { id: 2, word: "w2999", meaning: "m2999" }],
        ["Delete word", "delete_word", { id: 2 }],
    ])("%s acts on the word of its row after scrolling", async (button, command, args) => {
        const user = userEvent.setup();
        await renderBook();
        scrollToEnd();
        await user.click(within(await rowOf("w2999")).getByRole("button", { name: button }));
        const dialog = document.querySelector(".modal.modal-open");
        if (command === "update_word") {
            expect(within(dialog).getAllByRole("textbox").map((f) => f.value)).toEqual(["w2999", "m2999"]);
            await user.click(within(dialog).getByRole("button", { name: "Save" }));
        } else {
            expect(within(dialog).getByText(`Delete "w2999"? This can't be undone.`)).toBeInTheDocument();
            await user.click(within(dialog).getByRole("button", { name: "Delete" }));
        }
        await waitFor(() => expect(fakeShell.calls(command)).toEqual([args]));
    });
});
