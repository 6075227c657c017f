/*
 * Carries page calls to the shell. read_page_message checks size and nesting and pulls out the
 * command, arguments and page token, and Bridge::invoke routes each call. Calls from a window
 * whose current document has no token yet are held until page_identified supplies it; calls naming
 * another token are answered as dropped. Application commands go to the dispatch callback from
 * local pages only, and "plugin:" commands must pass the access check before run_shell_command
 * runs them. Listeners records which window handlers want which events, and deliver evaluates an
 * event script in each of those windows. page_identified takes effect only for the number
 * page_replaced last returned for that label.
 */
#include "shell/bridge.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "common/json_values.h"

namespace tovira::shell {

namespace {

// Text after the first "|": "plugin:window|close" gives "close". A key with no bar is returned
// whole.
std::string_view command_name(std::string_view key) {
    auto bar = key.find('|');
    return bar == std::string_view::npos ? key : key.substr(bar + 1);
}

std::string missing(std::string_view command, std::string_view key) {
    auto name = command_name(command);
    return fmt::format("invalid args `{}` for command `{}`: command {} missing required key {}",
                       key, name, name, key);
}

std::string wrong_type(std::string_view command, std::string_view key, const nlohmann::json& value,
                       std::string_view expected) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command_name(command),
                       invalid_type_text(value, expected));
}

Result<std::string> string_arg(const nlohmann::json& args, std::string_view command,
                               const char* key) {
    if (!args.is_object() || !args.contains(key)) return std::unexpected(missing(command, key));
    const auto& v = args.at(key);
    if (!v.is_string()) return std::unexpected(wrong_type(command, key, v, kExpectedString));
    return v.get<std::string>();
}

Result<std::int64_t> integer_arg(const nlohmann::json& args, std::string_view command,
                                 const char* key) {
    if (!args.is_object() || !args.contains(key)) return std::unexpected(missing(command, key));
    const auto& v = args.at(key);
    // Integers above INT64_MAX, stored as unsigned, are refused rather than wrapped;
    // floating-point numbers are refused too.
    if (!v.is_number_integer() || (v.is_number_unsigned() && v.get<std::uint64_t>() > INT64_MAX)) {
        return std::unexpected(wrong_type(command, key, v, kExpectedI64));
    }
    return v.get<std::int64_t>();
}

// Turns a successful void result into a JSON null reply.
Result<nlohmann::json> null_or(Result<void> r) {
    if (!r) return std::unexpected(r.error());
    return nullptr;
}

std::string not_allowed(std::string_view command) {
    return fmt::format("Command {} not allowed by ACL", command);
}

// The answer to a call from a page the window no longer holds; no page is left to read it.
constexpr const char* kDroppedCall = "page call dropped: the window holds a newer page";

}  // namespace

std::string too_deep_refusal() {
    return fmt::format("page call refused: nested deeper than {} levels", kMaxMessageDepth);
}

std::string too_large_refusal() {
    return fmt::format("page call refused: larger than {} bytes", kMaxMessageBytes);
}

// Counts bracket nesting without parsing and ignores brackets inside strings, so in {"a":"[["} the
// depth reaches only 1. Unmatched closers never take the depth below zero.
Result<void> check_message_limits(std::string_view text) {
    if (text.size() > kMaxMessageBytes) return std::unexpected(too_large_refusal());
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (char c : text) {
        if (in_string) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string.
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxMessageDepth) {
                return std::unexpected(too_deep_refusal());
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return {};
}

Result<PageMessage> read_page_message(std::string_view text) {
    if (auto within = check_message_limits(text); !within) return std::unexpected(within.error());
    // Parsing without exceptions yields a discarded value on bad JSON, which then fails is_object
    // like any other non-object.
    auto message = nlohmann::json::parse(text, nullptr, false);
    auto cmd = message.is_object() ? message.find("cmd") : message.end();
    if (!message.is_object() || cmd == message.end() || !cmd->is_string()) {
        return std::unexpected("malformed page call");
    }
    // args default to an empty object and page to empty. A non-string "page" stays empty, and
    // invoke drops such a call once the window's page has a token.
    PageMessage out{cmd->get<std::string>(), nlohmann::json::object(), {}};
    if (auto args = message.find("args"); args != message.end()) out.args = std::move(*args);
    if (auto page = message.find("page"); page != message.end() && page->is_string()) {
        out.page = page->get<std::string>();
    }
    return out;
}

void Listeners::listen(std::string_view label, std::string_view event, std::int64_t id) {
    // Windows keep the order of their first listen. Repeated listens are all kept, so one event
    // can reach a handler more than once.
    auto it = std::ranges::find(by_window_, label, &decltype(by_window_)::value_type::first);
    if (it == by_window_.end()) {
        by_window_.emplace_back(std::string(label), std::vector<Entry>{});
        it = std::prev(by_window_.end());
    }
    it->second.push_back({std::string(event), id});
}

void Listeners::unlisten(std::string_view label, std::string_view event, std::int64_t id) {
    auto it = std::ranges::find(by_window_, label, &decltype(by_window_)::value_type::first);
    if (it == by_window_.end()) return;
    // Removes only entries with both this id and this event; the window's record stays even when
    // it becomes empty.
    std::erase_if(it->second, [&](const Entry& e) { return e.id == id && e.event == event; });
}

void Listeners::forget(std::string_view label) {
    std::erase_if(by_window_, [&](const auto& w) { return w.first == label; });
}

// Targets come grouped by window, in first-listen order.
std::vector<Listeners::Target> Listeners::targets(std::string_view event) const {
    std::vector<Target> out;
    for (const auto& [label, entries] : by_window_) {
        for (const auto& e : entries) {
            if (e.event == event) out.push_back({label, e.id});
        }
    }
    return out;
}

std::string event_script(std::string_view event, std::int64_t id, const nlohmann::json& payload) {
    // Invalid UTF-8 in the payload is replaced while dumping, so a bad payload string does not
    // throw.
    nlohmann::json message = {{"event", event}, {"id", id}, {"payload", payload}};
    // A page that has not loaded its bridge module yet simply misses the event.
    return fmt::format("window.__TOVIRA_EVENT__ && window.__TOVIRA_EVENT__({});",
                       message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

Bridge::Bridge(Windows& windows, UrlOpener& opener, AccessCheck check, Dispatch dispatch, Post post)
    : windows_(windows),
      opener_(opener),
      check_(std::move(check)),
      dispatch_(std::move(dispatch)),
      post_(std::move(post)) {}

void Bridge::invoke(const Caller& caller, std::string_view command, const nlohmann::json& args,
                    Reply reply, std::string_view page) {
    // Windows absent from pages_ have no page tracking, and their calls pass straight through.
    if (auto current = pages_.find(caller.label); current != pages_.end()) {
        auto& held_by = current->second;
        // The current document has not reported its token yet. The call waits, with its reply,
        // until page_identified replays it or page_replaced or window_closed drops it.
        if (!held_by.token) {
            held_by.held.push_back(
                {caller, std::string(page), std::string(command), args, std::move(reply)});
            return;
        }
        // A call must name the current token exactly; an empty page never matches once a token is
        // set.
        if (page.empty() || page != *held_by.token) {
            reply(std::unexpected(kDroppedCall));
            return;
        }
    }
    if (!command.starts_with("plugin:")) {
        // The word book and the account are for our own pages only, whatever the access rules
        // say about shell commands.
        if (!caller.local) {
            reply(std::unexpected(not_allowed(command)));
            return;
        }
        // The application may answer on a worker thread; pages are only touched on the main one.
        Reply on_main = [post = post_, reply](Result<std::string> r) {
            post([reply, r = std::move(r)] { reply(r); });
        };
        // A false return from dispatch means the application has no such command, and the reply is
        // then given directly, on this thread.
        if (!dispatch_ || !dispatch_(command, args, std::move(on_main))) {
            reply(std::unexpected(fmt::format("Command {} not found", command)));
        }
        return;
    }
    if (!check_) {
        // Without access rules no page may run a shell command.
        reply(std::unexpected(not_allowed(command)));
        return;
    }
    if (auto allowed = check_(caller, command, args); !allowed) {
        reply(std::unexpected(allowed.error()));
        return;
    }
    auto result = run_shell_command(caller, command, args);
    if (!result) {
        reply(std::unexpected(result.error()));
        return;
    }
    // A success is sent as JSON text, a failure as its message.
    reply(result->dump());
}

// Commands are matched by their full key. A key that passed the access rules but is not listed
// here still fails with "not available".
Result<nlohmann::json> Bridge::run_shell_command(const Caller& caller, std::string_view command,
                                                 const nlohmann::json& args) {
    if (command == "plugin:window|get_all_windows") {
        return nlohmann::json(windows_.labels());
    }
    // The window is unminimized and shown before it is focused, stopping at the first step that
    // fails.
    if (command == "plugin:window|set_focus") {
        auto label = string_arg(args, command, "label");
        if (!label) return std::unexpected(label.error());
        if (auto r = windows_.unminimize(*label); !r) return std::unexpected(r.error());
        if (auto r = windows_.show(*label); !r) return std::unexpected(r.error());
        return null_or(windows_.focus(*label));
    }
    if (command == "plugin:window|close") {
        auto label = string_arg(args, command, "label");
        if (!label) return std::unexpected(label.error());
        return null_or(windows_.close(*label));
    }
    if (command == "plugin:webview|create_webview_window") {
        if (!args.is_object() || !args.contains("options")) {
            return std::unexpected(missing(command, "options"));
        }
        auto options = window_options_from_json(args.at("options"));
        if (!options) return std::unexpected(options.error());
        return null_or(windows_.create(*options));
    }
    if (command == "plugin:event|listen") {
        auto event = string_arg(args, command, "event");
        if (!event) return std::unexpected(event.error());
        auto id = integer_arg(args, command, "handler");
        if (!id) return std::unexpected(id.error());
        // The listener is filed under the calling window, not under a label from the arguments,
        // and the handler id is echoed back as the result.
        listeners_.listen(caller.label, *event, *id);
        return *id;
    }
    if (command == "plugin:event|unlisten") {
        auto event = string_arg(args, command, "event");
        if (!event) return std::unexpected(event.error());
        auto id = integer_arg(args, command, "eventId");
        if (!id) return std::unexpected(id.error());
        listeners_.unlisten(caller.label, *event, *id);
        return nullptr;
    }
    if (command == "plugin:event|emit") {
        auto event = string_arg(args, command, "event");
        if (!event) return std::unexpected(event.error());
        // payload defaults to null. Delivery here runs at once on this thread, unlike
        // Bridge::emit, which posts it.
        auto payload = args.contains("payload") ? args.at("payload") : nlohmann::json(nullptr);
        deliver(*event, payload);
        return nullptr;
    }
    if (command == "plugin:opener|open_url") {
        // The caller's URL scope was checked with the command.
        auto url = string_arg(args, command, "url");
        if (!url) return std::unexpected(url.error());
        // No application may be named (the scope refuses any), but a `with` that is not even
        // text is a fault of the arguments.
        if (auto with = args.find("with");
            with != args.end() && !with->is_null() && !with->is_string()) {
            return std::unexpected(wrong_type(command, "with", *with, kExpectedString));
        }
        return null_or(opener_.open(*url));
    }
    return std::unexpected(fmt::format("Command {} is not available in this program", command));
}

// Copies of the event and payload are captured so the caller's values need not outlive the call;
// delivery goes through post_, the same route replies take to the main thread.
void Bridge::emit(const std::string& event, const nlohmann::json& payload) {
    post_([this, event, payload] { deliver(event, payload); });
}

// Held calls are moved out before the erase and answered after it, so a reply that calls back into
// the bridge finds the window already gone.
void Bridge::window_closed(std::string_view label) {
    listeners_.forget(label);
    if (auto current = pages_.find(label); current != pages_.end()) {
        auto held = std::move(current->second.held);
        pages_.erase(current);
        for (auto& call : held) call.reply(std::unexpected(kDroppedCall));
    }
}

// Each new document gets a fresh number from one counter shared by all windows; two windows
// loading in turn get 1 and 2. The caller must pass that number back to page_identified.
std::uint64_t Bridge::page_replaced(std::string_view label) {
    listeners_.forget(label);
    auto current = pages_.find(label);
    if (current == pages_.end()) current = pages_.emplace(std::string(label), CurrentPage{}).first;
    // Calls that waited for the replaced document's token can no longer be told apart.
    auto held = std::exchange(current->second, CurrentPage{++last_page_number_, {}, {}}).held;
    const std::uint64_t number = last_page_number_;
    for (auto& call : held) call.reply(std::unexpected(kDroppedCall));
    return number;
}

void Bridge::page_identified(std::string_view label, std::uint64_t number, std::string token) {
    auto current = pages_.find(label);
    // A stale number, or a second token for the same document, is ignored, so only the first
    // identification of the newest document counts.
    if (current == pages_.end() || current->second.number != number || current->second.token) {
        return;
    }
    current->second.token = std::move(token);
    auto held = std::move(current->second.held);
    for (auto& call : held) {
        // A call let through may close or reload the window; the rest then have no page.
        auto still = pages_.find(label);
        if (still == pages_.end() || still->second.number != number) {
            call.reply(std::unexpected(kDroppedCall));
            continue;
        }
        // Replayed calls go through invoke again, now finding the token, so each is checked
        // against it like a fresh call.
        invoke(call.caller, call.command, call.args, std::move(call.reply), call.page);
    }
}

void Bridge::deliver(std::string_view event, const nlohmann::json& payload) {
    for (const auto& target : listeners_.targets(event)) {
        // A page that went away between listen and delivery has nothing to receive.
        (void)windows_.eval(target.label, event_script(event, target.id, payload));
    }
}

}  // namespace tovira::shell
