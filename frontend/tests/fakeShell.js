// Test double of src/shell.js: commands are answered from per-test handlers and every call is
// recorded; events are emitted by the test.
const state = { handlers: {}, calls: [], listeners: [] };

export const fakeShell = {
    // handlers: { command: (args) => reply }; a handler throws to reject the call.
    reply(handlers) {
        Object.assign(state.handlers, handlers);
    },
    calls(cmd) {
        return state.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
    },
    get allCalls() {
        return state.calls;
    },
    emit(event, payload = null) {
        for (const l of state.listeners.filter((l) => l.event === event)) {
            l.handler({ event, id: l.id, payload });
        }
    },
    listenerCount(event) {
        return state.listeners.filter((l) => l.event === event).length;
    },
    reset() {
        state.handlers = {};
        state.calls = [];
        state.listeners = [];
    },
};

export async function invoke(cmd, args = {}) {
    state.calls.push({ cmd, args });
    const handler = state.handlers[cmd];
    if (!handler) {
        throw `Command ${cmd} not found`;
    }
    return handler(args);
}

let nextId = 1;
// A test makes subscriptions fail with a "plugin:event|listen" handler that throws.
export async function listen(event, handler) {
    await state.handlers["plugin:event|listen"]?.({ event });
    const id = nextId++;
    state.listeners.push({ event, id, handler });
    return async () => {
        state.listeners = state.listeners.filter((l) => l.id !== id);
    };
}

export const getAllWindows = () => invoke("plugin:window|get_all_windows", {});
export const setFocus = (label) => invoke("plugin:window|set_focus", { label });
export const closeWindow = (label) => invoke("plugin:window|close", { label });
export const createWebviewWindow = (options) => invoke("plugin:webview|create_webview_window", { options });
export const openUrl = (url) => invoke("plugin:opener|open_url", { url });
export const blockContextMenu = () => {};
