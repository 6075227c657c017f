// Injected before the pages load: answers the bridge from canned data, as the native side would.
(() => {
    const topics = [
        { id: 1, topic: "general", is_active: true },
        { id: 2, topic: "food", is_active: false },
        { id: 3, topic: "travel phrases", is_active: true },
        { id: 4, topic: "verbs", is_active: false },
        { id: 5, topic: "weather", is_active: true },
    ];
    const words = [
        ["apple", "pomme"],
        ["bread", "pain"],
        ["cheese", "fromage"],
        ["hello", "bonjour"],
        ["thank you", "merci"],
    ].map(([word, meaning], i) => ({
        id: i + 1,
        word,
        meaning,
        topic: "general",
        times_shown: i,
        last_shown: null,
        created_at: "2025-01-01 10:00:00",
    }));
    const replies = {
        get_user_data: () => ({ id: "42", email: "ann@example.com", role: "user", isEmailVerified: true }),
        get_pending_update: () => ({ latestVersion: "0.4.0", showNotification: true }),
        get_topics: () => topics,
        get_words: ({ params }) => {
            const sorted = [...words].sort((a, b) => a[params.sortField].localeCompare(b[params.sortField]));
            return params.sortDirection === "desc" ? sorted.reverse() : sorted;
        },
        get_settings: () => ({ id: 1, interval_minutes: 60, is_active: true }),
        "plugin:event|listen": ({ handler }) => handler,
        "plugin:event|unlisten": () => null,
        "plugin:window|get_all_windows": () => ["main"],
    };
    window.webkit = {
        messageHandlers: {
            tovira: {
                postMessage: async ({ cmd, args }) => {
                    const reply = replies[cmd];
                    if (!reply) throw new Error(`Command ${cmd} not found`);
                    // As JSON text, like the native side.
                    return JSON.stringify(reply(args));
                },
            },
        },
    };
})();
