// The init script every page gets: the shell's bridge as the pages expect it in the desktop web
// view, carried over HTTP to tovira_test_server. `label` is the window the page stands for.
export function installBridge({ label }) {
    const postMessage = async (message) => {
        const response = await fetch("/ipc", {
            method: "POST",
            headers: { "content-type": "application/json" },
            body: JSON.stringify({ window: label, command: message.cmd, args: message.args ?? {} }),
        });
        const body = await response.json();
        // Like WebKit: a native failure arrives as an Error carrying the text.
        if ("error" in body) throw new Error(body.error);
        // Like WebKit: the reply arrives as its JSON text.
        return JSON.stringify(body.ok);
    };
    window.webkit = { messageHandlers: { tovira: { postMessage } } };
    const events = new EventSource(`/events?window=${encodeURIComponent(label)}`);
    events.onmessage = (event) => {
        const message = JSON.parse(event.data);
        window.__TOVIRA_E2E_EVENTS__ = [...(window.__TOVIRA_E2E_EVENTS__ ?? []), message.event];
        window.__TOVIRA_EVENT__?.(message);
    };
}
