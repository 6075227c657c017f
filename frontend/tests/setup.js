import "@testing-library/jest-dom/vitest";
import { cleanup, configure } from "@testing-library/react";
import { afterEach, vi } from "vitest";

// The suite shares the machine with native builds and browser journeys; under that load a
// screen can take longer than the default second to appear.
configure({ asyncUtilTimeout: 5000 });

// jsdom lays nothing out and cannot scroll. Scrolling the window here moves its offset and, as a
// browser does when the offset changes, fires "scroll": the windowed word table reads both.
window.scrollTo = (x, y) => {
    const top = typeof x === "object" ? (x.top ?? window.scrollY) : y;
    if (top === window.scrollY) {
        return;
    }
    window.scrollY = top;
    window.pageYOffset = top;
    window.dispatchEvent(new Event("scroll"));
};

afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
    vi.useRealTimers();
    window.history.replaceState(null, "", "/");
    window.scrollY = 0;
    window.pageYOffset = 0;
});
