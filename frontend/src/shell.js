// Page side of the bridge to the native shell. See BRIDGE.md for the wire format.

// The token the native side gave this page before any of its scripts ran. Read once: a page
// that a reload replaced still runs late reply handlers, and through `window` it would read
// the new page's token. The native side drops calls whose token is not the current page's.
const pageToken = window.__TOVIRA_PAGE__;

function bridge() {
    return window.webkit?.messageHandlers?.tovira;
}

// WebKit rejects with an Error wrapping the native text; callers expect the text itself.
function plainError(error) {
    return error instanceof Error ? error.message : error;
}

export async function invoke(cmd, args = {}) {
    const handler = bridge();
    if (!handler) {
        throw "native bridge unavailable";
    }
    let reply;
    try {
        reply = await handler.postMessage({ cmd, args, page: pageToken });
    } catch (error) {
        throw plainError(error);
    }
    return JSON.parse(reply);
}

const listeners = new Map();
let nextListenerId = 1;

window.__TOVIRA_EVENT__ = (message) => {
    const handler = listeners.get(message?.id);
    if (handler) {
        handler({ event: message.event, id: message.id, payload: message.payload });
    }
};

// Resolves to a function that ends the subscription.
export async function listen(event, handler) {
    const id = nextListenerId++;
    // Registered before the call so that an event sent right after registration is not lost.
    listeners.set(id, handler);
    let eventId;
    try {
        eventId = await invoke("plugin:event|listen", { event, handler: id });
    } catch (error) {
        listeners.delete(id);
        throw error;
    }
    return async () => {
        listeners.delete(id);
        await invoke("plugin:event|unlisten", { event, eventId });
    };
}

export function getAllWindows() {
    return invoke("plugin:window|get_all_windows", {});
}

export function setFocus(label) {
    return invoke("plugin:window|set_focus", { label });
}

export function closeWindow(label) {
    return invoke("plugin:window|close", { label });
}

export function createWebviewWindow(options) {
    return invoke("plugin:webview|create_webview_window", { options });
}

export function openUrl(url, openWith) {
    const args = openWith === undefined ? { url } : { url, with: openWith };
    return invoke("plugin:opener|open_url", args);
}

export function blockContextMenu() {
    window.addEventListener("contextmenu", (event) => event.preventDefault());
}
