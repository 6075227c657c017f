/*
 * Tests the Bridge that answers page calls, covering application commands handed to a dispatcher,
 * built-in window, webview, event and opener commands, and the drop rules tied to page tokens. The
 * fixture gives the Bridge fake window and opener backends, an access callback and a dispatcher,
 * and a post callback that parks every task in a queue so each test decides when the "main loop"
 * runs. A window's page is tracked by passing what page_replaced returns to page_identified with a
 * token, and calls tagged with a token the window no longer holds are answered with a drop error.
 * A second suite routes the same calls through the compiled-in access rules, and a last one checks
 * read_page_message's depth and size limits.
 */
#include "shell/bridge.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <deque>

#include "shell/access.h"
#include "shell/asset_table.h"
#include "shell/context.h"
#include "shell_doubles.h"

namespace tovira::shell {
namespace {

using nlohmann::json;
using testing::FakeOpener;
using testing::FakeWindowBackend;

// A bridge over fakes: the access check refuses what `refused` names, the dispatcher knows
// only "get_topics", and posted tasks wait in `queue` until the test runs them.
class BridgeTest : public ::testing::Test {
  protected:
    // Records what the bridge asks of windows: the calls list, created window options and the
    // scripts run per label.
    FakeWindowBackend backend;
    Windows windows{backend};
    FakeOpener opener;
    // Command keys the access callback refuses even for local callers.
    std::set<std::string> refused;
    // Each command and its arguments that reached the dispatcher, in order, so tests can prove a
    // call never got there.
    std::vector<std::pair<std::string, json>> dispatched;
    // Tasks handed to the post callback, kept until run_posted drains them in FIFO order.
    std::deque<std::function<void()>> queue;
    Bridge bridge{windows, opener,
                  [this](const Caller& c, std::string_view key, const json&) -> Result<void> {
                      // A remote caller is refused for every key, and the message has the same
                      // wording as the compiled-in access rules produce.
                      if (refused.contains(std::string(key)) || !c.local) {
                          return std::unexpected(fmt::format("Command {} not allowed by ACL", key));
                      }
                      return {};
                  },
                  [this](std::string_view cmd, const json& args, Reply reply) {
                      // Returning false for any other name makes the bridge answer "Command <name>
                      // not found", as UnknownNamesAreRejectedWithTheirName expects.
                      if (cmd != "get_topics") return false;
                      dispatched.emplace_back(std::string(cmd), args);
                      // Replies synchronously with an empty JSON array, so any delay a test sees
                      // comes from the bridge posting the answer.
                      reply(std::string("[]"));
                      return true;
                  },
                  [this](std::function<void()> task) { queue.push_back(std::move(task)); }};

    void SetUp() override {
        // Both windows exist before each test, in this order, which get_all_windows and labels()
        // later report.
        ASSERT_TRUE(windows.create(testing::window("main")));
        ASSERT_TRUE(windows.create(testing::window("about")));
        // Clearing after setup means each test sees only the backend calls its own commands cause.
        backend.calls.clear();
        backend.created.clear();
    }

    void run_posted() {
        // The emptiness check runs on every turn, so tasks posted while a task runs are drained in
        // the same call.
        while (!queue.empty()) {
            // The task leaves the queue before it runs, so a task that posts more work only
            // appends to the queue.
            auto task = std::move(queue.front());
            queue.pop_front();
            task();
        }
    }

    // Calls from `label` and returns the answer, running posted tasks first.
    Result<std::string> call(std::string_view command, const json& args = json::object(),
                             const std::string& label = "main", bool local = true) {
        // Stays empty if the bridge never answers, which the EXPECT below reports by command name.
        std::optional<Result<std::string>> answer;
        // The caller is the window label, the local flag and a URL, which only remote callers
        // carry.
        bridge.invoke({label, local, local ? "" : "https://example.com/"}, command, args,
                      [&](Result<std::string> r) { answer = r; });
        run_posted();
        EXPECT_TRUE(answer) << command << " was not answered";
        // Falls back to an error result so a test that got no answer goes on and fails on its own
        // checks.
        return answer.value_or(std::unexpected("no answer"));
    }

    // Sends from the main window's document with token `page`; the answer lands in the slot
    // whenever it comes.
    using Slot = std::shared_ptr<std::optional<Result<std::string>>>;
    Slot send(std::string_view page, std::string_view command, const json& args = json::object()) {
        // Shared with the reply callback, so an answer can still land after send returns, for
        // instance once page_identified lets a waiting call through.
        auto slot = std::make_shared<std::optional<Result<std::string>>>();
        bridge.invoke(
            {"main", true, ""}, command, args,
            [slot](Result<std::string> r) { *slot = std::move(r); }, page);
        run_posted();
        return slot;
    }
};

TEST_F(BridgeTest, ApplicationCommandsGoToTheDispatcherUnchecked) {
    // Even with the key refused, a local call from "about" reaches the dispatcher with its
    // arguments unchanged.
    refused = {"get_topics"};
    auto answer = call("get_topics", {{"x", 1}}, "about");
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, "[]");
    ASSERT_EQ(dispatched.size(), 1u);
    EXPECT_EQ(dispatched[0].second, json({{"x", 1}}));
}

TEST_F(BridgeTest, ApplicationCommandsAreRefusedToRemotePages) {
    // A remote caller gets the access refusal for known, shell and unknown names alike, never "not
    // found", and nothing reaches the dispatcher.
    for (const char* name : {"get_topics", "get_user_data", "delete_word", "no_such_command"}) {
        for (const char* label : {"main", "about"}) {
            auto answer = call(name, {{"id", 1}}, label, false);
            ASSERT_FALSE(answer) << name;
            EXPECT_EQ(answer.error(), fmt::format("Command {} not allowed by ACL", name));
        }
    }
    EXPECT_TRUE(dispatched.empty());
}

TEST_F(BridgeTest, ApplicationAnswersReachThePageOnlyThroughTheMainLoop) {
    bool answered = false;
    // The dispatcher replies at once, yet the bridge only delivers the reply through a posted
    // task.
    bridge.invoke({"main", true, ""}, "get_topics", json::object(),
                  [&](Result<std::string>) { answered = true; });
    EXPECT_FALSE(answered);
    run_posted();
    EXPECT_TRUE(answered);
}

TEST_F(BridgeTest, UnknownNamesAreRejectedWithTheirName) {
    // Names match exactly: a different case, a missing letter, a trailing space, the empty name
    // and a bare prefix are all unknown.
    for (const char* name : {"Get_topics", "get_topic", "get_topics ", "", "plugin"}) {
        auto answer = call(name);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), fmt::format("Command {} not found", name));
    }
    EXPECT_TRUE(dispatched.empty());
}

TEST_F(BridgeTest, RefusedShellCommandsDoNotRun) {
    // Shell commands pass the access check first; both the refused key and the remote caller fail
    // before the window backend is touched.
    refused = {"plugin:window|close"};
    auto answer = call("plugin:window|close", {{"label", "about"}});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "Command plugin:window|close not allowed by ACL");
    auto remote = call("plugin:window|get_all_windows", json::object(), "main", false);
    ASSERT_FALSE(remote);
    EXPECT_EQ(remote.error(), "Command plugin:window|get_all_windows not allowed by ACL");
    EXPECT_TRUE(backend.calls.empty());
}

TEST_F(BridgeTest, WindowCommands) {
    // Labels come back as a JSON array in creation order.
    EXPECT_EQ(call("plugin:window|get_all_windows").value(), R"(["main","about"])");

    EXPECT_EQ(call("plugin:window|set_focus", {{"label", "about"}}).value(), "null");
    // Focusing a window unminimizes it, shows it and focuses it, in that order, and answers JSON
    // null.
    EXPECT_EQ(backend.calls,
              (std::vector<std::string>{"unminimize about", "show about", "focus about"}));

    // The "about" window may close itself here because the fixture's access check allows every
    // local call.
    EXPECT_EQ(call("plugin:window|close", {{"label", "about"}}, "about").value(), "null");
    EXPECT_EQ(backend.calls.back(), "close about");

    auto missing = call("plugin:window|set_focus", {{"label", "settings"}});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "window not found: settings");
    // Without the required label the error names both the argument and the command.
    auto no_label = call("plugin:window|close", json::object(), "about");
    ASSERT_FALSE(no_label);
    EXPECT_EQ(no_label.error(),
              "invalid args `label` for command `close`: command close missing required key label");
}

TEST_F(BridgeTest, CreatingAWindowUsesThePageOptionsAndRefusesATakenLabel) {
    // Removes "about" only from the window registry, so its label is free again while the backend
    // records no new window.
    windows.forget("about");
    json options = {{"label", "about"}, {"url", "about.html"}, {"title", "About Tovira"},
                    {"width", 360},     {"height", 260},       {"resizable", false},
                    {"center", true},   {"decorations", true}};
    // The webview options travel nested under "options", and each field is passed to the backend
    // as given.
    EXPECT_EQ(call("plugin:webview|create_webview_window", {{"options", options}}).value(), "null");
    ASSERT_EQ(backend.created.size(), 1u);
    const auto& o = backend.created[0];
    EXPECT_EQ(o.label, "about");
    EXPECT_EQ(o.url, "about.html");
    EXPECT_EQ(o.title, "About Tovira");
    EXPECT_EQ(o.width, 360);
    EXPECT_EQ(o.height, 260);
    EXPECT_FALSE(o.resizable);
    EXPECT_TRUE(o.center);
    EXPECT_EQ(windows.labels(), (std::vector<std::string>{"main", "about"}));

    // The label is taken again, so the second create fails and the backend gets no second window.
    auto again = call("plugin:webview|create_webview_window", {{"options", options}});
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "a window with the label `about` already exists");
    EXPECT_EQ(backend.created.size(), 1u);
}

TEST_F(BridgeTest, EventsReachEveryListenerOfEveryPage) {
    // Listening answers with the handler id as a JSON number; "main" registers 7 and 8, "about"
    // registers 2 for the same event.
    EXPECT_EQ(
        call("plugin:event|listen", {{"event", "auth-state-changed"}, {"handler", 7}}).value(),
        "7");
    EXPECT_EQ(call("plugin:event|listen", {{"event", "update-available"}, {"handler", 8}}).value(),
              "8");
    EXPECT_EQ(
        call("plugin:event|listen", {{"event", "auth-state-changed"}, {"handler", 2}}, "about")
            .value(),
        "2");

    // From another thread: nothing happens until the main loop runs the delivery.
    bridge.emit("auth-state-changed", nullptr);
    // emit only posts the delivery, so no script runs until the queue is drained.
    EXPECT_TRUE(backend.scripts.empty());
    run_posted();
    // One script per listener of the event: main's handler 7 first, then about's handler 2.
    ASSERT_EQ(backend.scripts.size(), 2u);
    EXPECT_EQ(backend.scripts[0].first, "main");
    EXPECT_EQ(
        backend.scripts[0].second,
        R"(window.__TOVIRA_EVENT__ && window.__TOVIRA_EVENT__({"event":"auth-state-changed","id":7,"payload":null});)");
    EXPECT_EQ(backend.scripts[1].first, "about");

    backend.scripts.clear();
    // Unlistening removes main's handler 7 by eventId, so the page-sent emit below reaches about's
    // handler alone.
    EXPECT_EQ(
        call("plugin:event|unlisten", {{"event", "auth-state-changed"}, {"eventId", 7}}).value(),
        "null");
    EXPECT_EQ(call("plugin:event|emit",
                   {{"event", "auth-state-changed"}, {"payload", {{"a", "</script>"}}}})
                  .value(),
              "null");
    ASSERT_EQ(backend.scripts.size(), 1u);
    EXPECT_EQ(backend.scripts[0].first, "about");

    backend.scripts.clear();
    // Closing "about" drops its listeners, so its auth-state-changed handler is gone and only
    // main's update-available handler 8 gets a script.
    bridge.window_closed("about");
    bridge.emit("auth-state-changed", nullptr);
    bridge.emit("update-available", {{"latestVersion", "1.0.0"}, {"showNotification", true}});
    run_posted();
    ASSERT_EQ(backend.scripts.size(), 1u);
    // The payload object is serialised with its keys as given inside the delivered script.
    EXPECT_NE(
        backend.scripts[0].second.find(
            R"({"event":"update-available","id":8,"payload":{"latestVersion":"1.0.0","showNotification":true}})"),
        std::string::npos);
}

TEST_F(BridgeTest, AReplacedPageLosesItsListenersAndOnlyItsOwn) {
    // Both pages register the same handler id 1; the listeners are kept apart by window.
    ASSERT_TRUE(call("plugin:event|listen", {{"event", "update-available"}, {"handler", 1}}));
    ASSERT_TRUE(
        call("plugin:event|listen", {{"event", "update-available"}, {"handler", 1}}, "about"));
    // The reloaded main page registers again, under the same id.
    bridge.page_identified("main", bridge.page_replaced("main"), "second");
    ASSERT_TRUE(
        send("second", "plugin:event|listen", {{"event", "update-available"}, {"handler", 1}})
            ->value());
    bridge.emit("update-available", nullptr);
    run_posted();
    // about's listener, registered earlier, is delivered first, then the new main page's handler
    // 1.
    ASSERT_EQ(backend.scripts.size(), 2u);
    EXPECT_EQ(backend.scripts[0].first, "about");
    EXPECT_EQ(backend.scripts[1].first, "main");
}

TEST_F(BridgeTest, CallsOfAPageTheWindowNoLongerHoldsAreDropped) {
    const std::string dropped = "page call dropped: the window holds a newer page";
    // Gives main a known document "first" so its calls run at once.
    bridge.page_identified("main", bridge.page_replaced("main"), "first");
    ASSERT_TRUE(
        send("first", "plugin:event|listen", {{"event", "update-available"}, {"handler", 1}})
            ->value());

    // A reload: until the new document's token is read, nothing of the window's runs. The old
    // page's late replies still run its scripts, which listen and call like the new page.
    const auto reload = bridge.page_replaced("main");
    auto late_listen =
        send("first", "plugin:event|listen", {{"event", "update-available"}, {"handler", 2}});
    auto late_command = send("first", "get_topics");
    auto new_listen =
        send("second", "plugin:event|listen", {{"event", "update-available"}, {"handler", 1}});
    auto untagged = send("", "get_topics");
    EXPECT_FALSE(*late_listen || *late_command || *new_listen || *untagged);
    // Other windows are not held up.
    EXPECT_TRUE(call("get_topics", json::object(), "about"));
    // Cleared so that the count below only holds calls made after main's new page is identified.
    dispatched.clear();

    // With "second" identified, waiting calls tagged "first" or untagged are dropped, and the call
    // tagged "second" runs.
    bridge.page_identified("main", reload, "second");
    run_posted();
    for (const auto& slot : {late_listen, late_command, untagged}) {
        ASSERT_TRUE(*slot);
        ASSERT_FALSE(**slot);
        EXPECT_EQ((*slot)->error(), dropped);
    }
    EXPECT_EQ(new_listen->value().value(), "1");
    // Later calls of the old page are dropped at once; the new page's go on.
    EXPECT_EQ(send("first", "plugin:event|listen", {{"event", "update-available"}, {"handler", 3}})
                  ->value()
                  .error(),
              dropped);
    EXPECT_EQ(send("second", "get_topics")->value().value(), "[]");
    // Only the "second" page's get_topics reached the dispatcher; the late command of "first" was
    // dropped before dispatch.
    EXPECT_EQ(dispatched.size(), 1u);

    // The event reaches the new page's handler 1 once: no listener of the old page was
    // registered against it.
    bridge.emit("update-available", nullptr);
    run_posted();
    ASSERT_EQ(backend.scripts.size(), 1u);
    EXPECT_EQ(backend.scripts[0].first, "main");
    // The handler id shows which listener got the script: 1, not the late 2 or 3 of the old page.
    EXPECT_NE(backend.scripts[0].second.find(R"("id":1,)"), std::string::npos);
}

TEST_F(BridgeTest, CallsWaitingForAPageThatIsGoneAreDropped) {
    const std::string dropped = "page call dropped: the window holds a newer page";
    // Replaced again before its token was read: the waiting calls cannot be told apart.
    const auto first = bridge.page_replaced("main");
    // This call waits because the first document's token has not been read yet.
    auto waiting = send("a", "get_topics");
    // A second replacement before identification drops the waiting call at once, since it cannot
    // tell which document sent it.
    const auto second = bridge.page_replaced("main");
    ASSERT_TRUE(*waiting);
    EXPECT_EQ((*waiting)->error(), dropped);
    // The read of the first document comes too late to count.
    bridge.page_identified("main", first, "a");
    auto next = send("b", "get_topics");
    EXPECT_FALSE(*next);
    // Identifying the current document with "b" lets the waiting call run once the queue drains.
    bridge.page_identified("main", second, "b");
    run_posted();
    EXPECT_EQ(next->value().value(), "[]");

    // A window that closes drops what waits for it.
    bridge.page_replaced("main");
    auto orphan = send("c", "get_topics");
    // Closing the window drops its waiting call immediately.
    bridge.window_closed("main");
    ASSERT_TRUE(*orphan);
    EXPECT_EQ((*orphan)->error(), dropped);
    // A document without a token never sends a call that runs.
    bridge.page_identified("about", bridge.page_replaced("about"), "");
    EXPECT_EQ(call("get_topics", json::object(), "about").error(), dropped);
    // The one dispatched call is the "b" call; every dropped call stayed away from the dispatcher.
    EXPECT_EQ(dispatched.size(), 1u);
}

TEST_F(BridgeTest, OpenerOpensTheCheckedAddress) {
    // An allowed address is handed to the opener unchanged and answered with JSON null.
    EXPECT_EQ(call("plugin:opener|open_url", {{"url", "https://tovira.app/changelog"}}).value(),
              "null");
    EXPECT_EQ(opener.opened, std::vector<std::string>{"https://tovira.app/changelog"});
}

TEST_F(BridgeTest, OpenerRefusesAnApplicationThatIsNotText) {
    struct Case {
        json with;
        std::string error;
    };
    // A "with" that is not a string fails with an error naming the JSON type it got, and nothing
    // is opened.
    const Case cases[] = {
        {5,
         "invalid args `with` for command `open_url`: invalid type: integer `5`, expected a "
         "string"},
        {true,
         "invalid args `with` for command `open_url`: invalid type: boolean `true`, "
         "expected a string"},
        {json::object(),
         "invalid args `with` for command `open_url`: invalid type: map, expected a string"},
    };
    for (const auto& c : cases) {
        auto answer =
            call("plugin:opener|open_url", {{"url", "https://tovira.app"}, {"with", c.with}});
        ASSERT_FALSE(answer) << c.with;
        EXPECT_EQ(answer.error(), c.error);
    }
    EXPECT_TRUE(opener.opened.empty());
    // Null names no application.
    EXPECT_TRUE(call("plugin:opener|open_url", {{"url", "https://tovira.app"}, {"with", nullptr}}));
    EXPECT_EQ(opener.opened, std::vector<std::string>{"https://tovira.app"});
}

TEST_F(BridgeTest, AllowedCommandsThisProgramHasNoUseForFailClearly) {
    // An allowed command with no handler here gets its own error, distinct from "not found" and
    // from the access refusal.
    auto answer = call("plugin:path|join", {{"paths", {"a", "b"}}});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "Command plugin:path|join is not available in this program");
}

// The same routing over the compiled-in access rules of the two windows.
TEST(BridgeAccess, CompiledInRulesDecidePerCallingWindow) {
    // Built from an empty asset table, since only the access authority is needed here.
    auto context = build_application_context(AssetTable{});
    ASSERT_TRUE(context) << context.error();
    FakeWindowBackend backend;
    Windows windows{backend};
    ASSERT_TRUE(windows.create(testing::window("main")));
    ASSERT_TRUE(windows.create(testing::window("about")));
    FakeOpener opener;
    const AccessAuthority& authority = *context->authority;
    // The post callback runs each task inline, so every answer arrives before invoke returns; the
    // null dispatcher leaves application commands unknown.
    Bridge bridge{windows, opener,
                  [&](const Caller& c, std::string_view key, const json& args) {
                      // Local callers are checked as local pages, and others by the URL they
                      // carry.
                      auto origin = c.local ? PageOrigin::local() : PageOrigin::remote(c.url);
                      return authorize_page_call(authority, c.label, origin, key, args);
                  },
                  nullptr, [](std::function<void()> task) { task(); }};

    struct Case {
        const char* label;
        const char* command;
        json args;
        std::optional<std::string> error;
    };
    // Each case is one caller window and command: about may close itself but main may not close
    // it, about may not focus main, an unknown window may not listen, and main may open only
    // allowed addresses with no named application, which about may not do at all.
    const Case cases[] = {
        {"about", "plugin:window|close", {{"label", "about"}}, std::nullopt},
        {"main",
         "plugin:window|close",
         {{"label", "about"}},
         "Command plugin:window|close not allowed by ACL"},
        {"about",
         "plugin:window|set_focus",
         {{"label", "main"}},
         "Command plugin:window|set_focus not allowed by ACL"},
        {"settings",
         "plugin:event|listen",
         {{"event", "x"}, {"handler", 1}},
         "Command plugin:event|listen not allowed by ACL"},
        {"main",
         "plugin:opener|open_url",
         {{"url", "file:///etc/passwd"}},
         "Not allowed to open url file:///etc/passwd"},
        {"main",
         "plugin:opener|open_url",
         {{"url", "https://tovira.app"}, {"with", "firefox"}},
         "Not allowed to open url https://tovira.app with firefox"},
        {"about",
         "plugin:opener|open_url",
         {{"url", "https://tovira.app"}},
         "Command plugin:opener|open_url not allowed by ACL"},
        {"main", "plugin:opener|open_url", {{"url", "https://tovira.app"}}, std::nullopt},
        {"main", "get_topics", json::object(), "Command get_topics not found"},
    };
    for (const auto& c : cases) {
        std::optional<Result<std::string>> answer;
        bridge.invoke({c.label, true, ""}, c.command, c.args,
                      [&](Result<std::string> r) { answer = r; });
        ASSERT_TRUE(answer) << c.command;
        if (c.error) {
            ASSERT_FALSE(*answer) << c.label << " " << c.command;
            EXPECT_EQ(answer->error(), *c.error);
        } else {
            EXPECT_TRUE(*answer) << c.label << " " << c.command << ": " << answer->error();
        }
    }
    // Only the allowed close reached the backend, and only the allowed address reached the opener.
    EXPECT_EQ(backend.calls.back(), "close about");
    EXPECT_EQ(opener.opened, std::vector<std::string>{"https://tovira.app"});
}

std::string nested(std::size_t depth, std::string_view inner = "") {
    // Wraps `inner` in `depth` pairs of brackets, e.g. depth 2 around "x" gives "[[x]]".
    return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

TEST(PageMessage, ReadsTheCallAndRefusesWhatIsTooDeepOrTooLarge) {
    const std::string deep_refusal =
        fmt::format("page call refused: nested deeper than {} levels", kMaxMessageDepth);
    const std::string large_refusal =
        fmt::format("page call refused: larger than {} bytes", kMaxMessageBytes);
    // The envelope object is the first level.
    const std::string at_limit =
        R"({"cmd":"get_topics","args":)" + nested(kMaxMessageDepth - 1) + "}";
    const std::string over_limit =
        R"({"cmd":"get_topics","args":)" + nested(kMaxMessageDepth) + "}";
    std::string largest = R"({"cmd":"add_word","args":{"word":")";
    // Prefix, padding and the three closing bytes `"}}` add up to exactly kMaxMessageBytes.
    largest += std::string(kMaxMessageBytes - largest.size() - 3, 'a') + R"("}})";
    struct Case {
        std::string text;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {R"({"cmd":"get_topics"})", std::nullopt},
        {at_limit, std::nullopt},
        {over_limit, deep_refusal},
        // What a page that means harm sends: far deeper, and not even closed.
        {R"({"cmd":"get_topics","args":)" + nested(400000), deep_refusal},
        {std::string(400000, '['), deep_refusal},
        // Brackets inside strings, escaped quotes included, are text.
        {R"({"cmd":"add_word","args":{"word":")" + std::string(1000, '[') + R"(\"[[","x":[]}})",
         std::nullopt},
        // An escaped backslash does not escape the quote after it.
        {R"({"cmd":"get_topics","args":{"w":"\\","d":)" + nested(kMaxMessageDepth) + "}}",
         deep_refusal},
        {largest, std::nullopt},
        {largest + " ", large_refusal},
        {R"({"cmd":5})", "malformed page call"},
        {R"(["get_topics"])", "malformed page call"},
        {R"({"cmd":"get_topics")", "malformed page call"},
        {"", "malformed page call"},
    };
    for (const auto& c : cases) {
        auto read = read_page_message(c.text);
        const std::string head = c.text.substr(0, 60);
        if (c.error) {
            ASSERT_FALSE(read) << head;
            EXPECT_EQ(read.error(), *c.error) << head;
        } else {
            ASSERT_TRUE(read) << head << ": " << read.error();
        }
    }
    auto bare = read_page_message(R"({"cmd":"get_topics"})");
    // Without "args" the call gets an empty JSON object.
    EXPECT_EQ(bare->command, "get_topics");
    EXPECT_EQ(bare->args, json::object());
    auto deepest = read_page_message(at_limit);
    const json* level = &deepest->args;
    // Starts at 1 for the outermost array of args and adds one per descent until the innermost
    // empty array, counting the arrays nested(kMaxMessageDepth - 1) built.
    std::size_t depth = 1;
    while (level->is_array() && !level->empty()) {
        level = &level->front();
        ++depth;
    }
    EXPECT_EQ(depth, kMaxMessageDepth - 1);
}

}  // namespace
}  // namespace tovira::shell
