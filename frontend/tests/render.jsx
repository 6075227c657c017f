import { render } from "@testing-library/react";
import { toast } from "react-toastify";
import App from "../src/App";
import { AppProvider } from "../src/context/AppContext";
import { fakeShell } from "./fakeShell";

// Replies of a signed-out, empty app; tests override what they need.
export function defaultReplies() {
    fakeShell.reset();
    toast.dismiss();
    fakeShell.reply({
        get_user_data: () => null,
        get_pending_update: () => null,
        get_topics: () => [],
        get_words: () => [],
        get_settings: () => ({ id: 1, interval_minutes: 60, is_active: false }),
    });
}

// The whole main page at a path, as main.jsx mounts it.
export function renderApp(path = "/") {
    window.history.pushState(null, "", path);
    return render(
        <AppProvider>
            <App />
        </AppProvider>,
    );
}

export const topic = (id, name, isActive = false) => ({ id, topic: name, is_active: isActive });
export const word = (id, text, meaning) => ({
    id,
    word: text,
    meaning,
    topic: "general",
    times_shown: 0,
    last_shown: null,
    created_at: "2024-01-01 00:00:00",
});

// A reply that the test settles later.
export function deferred() {
    let resolve, reject;
    const promise = new Promise((res, rej) => ((resolve = res), (reject = rej)));
    return { promise, resolve, reject };
}
