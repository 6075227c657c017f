import "@testing-library/jest-dom/vitest";
import { cleanup, configure } from "@testing-library/react";
import { afterEach, vi } from "vitest";

// The suite shares the machine with native builds and browser journeys; under that load a
// screen can take longer than the default second to appear.
configure({ asyncUtilTimeout: 5000 });

afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
    vi.useRealTimers();
    window.history.replaceState(null, "", "/");
});
