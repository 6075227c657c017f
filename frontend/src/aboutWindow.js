import { ABOUT_WINDOW_LABEL } from "./constants";
import { createWebviewWindow, getAllWindows, setFocus } from "./shell";

const ABOUT_WINDOW_OPTIONS = {
    label: ABOUT_WINDOW_LABEL,
    url: "about.html",
    title: "About Tovira",
    width: 360,
    height: 260,
    resizable: false,
    center: true,
};

// Failures are dropped: two quick presses may both try to create the window, and the
// second creation fails harmlessly because the label is taken.
export async function openAboutWindow() {
    let labels;
    try {
        labels = await getAllWindows();
    } catch {
        return;
    }
    if (Array.isArray(labels) && labels.includes(ABOUT_WINDOW_LABEL)) {
        await setFocus(ABOUT_WINDOW_LABEL).catch(() => {});
        return;
    }
    await createWebviewWindow(ABOUT_WINDOW_OPTIONS).catch(() => {});
}
