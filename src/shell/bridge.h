#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "shell/events.h"
#include "shell/opener.h"
#include "shell/window.h"

namespace tovira::shell {

// The page that made a call: its window's label and whether it was served from our own assets.
struct Caller {
    std::string label;
    bool local = false;
    // The page's address, for pages that are not our own.
    std::string url;
};

// A call's answer: the reply as JSON text, or the plain error text the page's promise rejects with.
using Reply = std::function<void(Result<std::string>)>;
// Decides whether a caller may run a shell command with these arguments; the error is the refusal.
using AccessCheck =
    std::function<Result<void>(const Caller&, std::string_view key, const nlohmann::json& args)>;
// The application's command handler; false when it does not know the name. It may answer later,
// on another thread.
using Dispatch = std::function<bool(std::string_view command, const nlohmann::json& args, Reply)>;
// Runs a task on the main thread, soon; callable from any thread.
using Post = std::function<void(std::function<void()>)>;

// Listener ids that pages registered, per window and event name.
class Listeners {
  public:
    struct Target {
        std::string label;
        std::int64_t id;
    };

    void listen(std::string_view label, std::string_view event, std::int64_t id);
    void unlisten(std::string_view label, std::string_view event, std::int64_t id);
    void forget(std::string_view label);
    // Every listener of `event`, by window in first-listen order, then in registration order.
    std::vector<Target> targets(std::string_view event) const;

  private:
    struct Entry {
        std::string event;
        std::int64_t id;
    };
    std::vector<std::pair<std::string, std::vector<Entry>>> by_window_;
};

// Limits on one page call, far above anything the pages send (their deepest call nests three
// levels, their largest is a word with its meaning). A call past either is refused before a JSON
// tree is built, since copying or printing a tree recurses once per level.
inline constexpr std::size_t kMaxMessageDepth = 128;
inline constexpr std::size_t kMaxMessageBytes = 4 * 1024 * 1024;

// Refuses JSON text longer than kMaxMessageBytes or whose arrays and objects nest deeper than
// kMaxMessageDepth. Only counts brackets outside strings: it does not validate the JSON.
Result<void> check_message_limits(std::string_view text);
// The refusals of a call that nests too deep or is too large, for checks made before the text
// exists.
std::string too_deep_refusal();
std::string too_large_refusal();

// One call as a page sends it: {"cmd": <text>, "args": <json, {} when absent>, "page": <the
// sending document's token, when it has one>}.
struct PageMessage {
    std::string command;
    nlohmann::json args;
    std::string page;
};

// Reads a page call from its JSON text, within the limits above.
Result<PageMessage> read_page_message(std::string_view text);

// The script that hands one event to a page's listener.
std::string event_script(std::string_view event, std::int64_t id, const nlohmann::json& payload);

// The native end of the page bridge: routes page calls to the shell's own commands (after the
// access check) or to the application's dispatcher, and delivers events to listening pages.
// Everything but `emit` runs on the main thread.
class Bridge : public EventEmitter {
  public:
    Bridge(Windows& windows, UrlOpener& opener, AccessCheck check, Dispatch dispatch, Post post);

    // `page` is the token of the document that sent the call (see page_replaced), empty when
    // the call carried none.
    void invoke(const Caller& caller, std::string_view command, const nlohmann::json& args,
                Reply reply, std::string_view page = {});

    // Any thread: delivery happens on the main thread.
    void emit(const std::string& event, const nlohmann::json& payload) override;

    // The window is gone: its listeners go with it.
    void window_closed(std::string_view label);
    // The window now holds a new document (reloaded or replaced): the old page's listeners
    // are gone with it. A replaced page's script may still send (a late reply's handler), so
    // from now on the window's calls wait until `page_identified` names the new document's
    // token; the answer is the number to name it with.
    std::uint64_t page_replaced(std::string_view label);
    // The token read from the window's document after replacement `number` (empty when it has
    // none): waiting calls that carry it go on, the others are dropped, and so are later calls
    // with another token. Ignored when the window was replaced again or closed meanwhile.
    void page_identified(std::string_view label, std::uint64_t number, std::string token);

    // Main thread: evaluates the event in every listening page now.
    void deliver(std::string_view event, const nlohmann::json& payload);

  private:
    Result<nlohmann::json> run_shell_command(const Caller& caller, std::string_view command,
                                             const nlohmann::json& args);

    Windows& windows_;
    UrlOpener& opener_;
    AccessCheck check_;
    Dispatch dispatch_;
    Post post_;
    Listeners listeners_;

    // The document a window holds, for windows whose pages were replaced at least once (the
    // first load counts): calls from other documents never act on it.
    struct HeldCall {
        Caller caller;
        std::string page;
        std::string command;
        nlohmann::json args;
        Reply reply;
    };
    struct CurrentPage {
        std::uint64_t number = 0;
        // Unknown until read from the document; calls wait meanwhile.
        std::optional<std::string> token;
        std::vector<HeldCall> held;
    };
    std::map<std::string, CurrentPage, std::less<>> pages_;
    std::uint64_t last_page_number_ = 0;
};

}  // namespace tovira::shell
