// A page's call as the window's script-message handler receives it: the message text is read
// the way the handler reads it, then goes through the bridge with the program's access rules,
// to the shell's own commands or the application's commands over a fresh word book.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "session.h"
#include "shell/access.h"
#include "shell/bridge.h"
#include "shell/context.h"
#include "shell/asset_table.h"
#include "shell_doubles.h"

namespace {

using namespace tovira;

const shell::ApplicationContext& context() {
    static const shell::ApplicationContext built = [] {
        auto made = shell::build_application_context(shell::AssetTable{});
        fuzz::require(made.has_value(), "application context builds", made ? "" : made.error());
        return std::move(*made);
    }();
    return built;
}

// The window backend's stand-in: records like the test double and, like the GTK backend,
// hands the window's size to the toolkit as whole pixels.
class ToolkitBackend final : public testing::FakeWindowBackend {
  public:
    Result<void> create(const shell::WindowOptions& o) override {
        sizes.emplace_back(shell::whole_pixels(o.width), shell::whole_pixels(o.height));
        return FakeWindowBackend::create(o);
    }
    std::vector<std::pair<int, int>> sizes;
};

// Everything one call changed or answered, to compare two runs of the same message.
struct Outcome {
    std::vector<Result<std::string>> replies;
    std::vector<std::string> window_calls;
    std::vector<std::pair<std::string, std::string>> scripts;
    std::vector<std::string> opened;
    std::vector<std::pair<int, int>> sizes;

    bool operator==(const Outcome&) const = default;
};

// Each line of the input is one page call, in order, on one bridge: listeners registered by
// one call get the events of a later one. Each message is read the way the handler reads it:
// an object with a string "cmd" and optional "args".
Outcome run(std::string_view text, const shell::Caller& caller) {
    ToolkitBackend backend;
    shell::Windows windows(backend);
    // As at start-up: the configured main window only; pages create the About window.
    (void)windows.create(testing::window("main"));
    backend.calls.clear();
    testing::FakeOpener opener;
    // Made on the first application command only: most messages never reach one.
    std::optional<fuzz::Session> session;
    shell::Bridge bridge(
        windows, opener,
        [](const shell::Caller& c, std::string_view command, const nlohmann::json& args) {
            const auto origin =
                c.local ? shell::PageOrigin::local() : shell::PageOrigin::remote(c.url);
            return shell::authorize_page_call(*context().authority, c.label, origin, command,
                                              args);
        },
        [&](std::string_view command, const nlohmann::json& args, shell::Reply reply) {
            if (!session) session.emplace();
            return commands::dispatch_command(session->states(), command, args, std::move(reply));
        },
        [](std::function<void()> task) { task(); });

    Outcome out;
    auto answer = [&out](Result<std::string> r) { out.replies.push_back(std::move(r)); };
    for (int line = 0; line < 8 && !text.empty(); ++line) {
        const auto end = std::min(text.find('\n'), text.size());
        const std::size_t answered = out.replies.size();
        auto message = shell::read_page_message(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
        if (!message) {
            answer(std::unexpected(message.error()));
        } else {
            bridge.invoke(caller, message->command, message->args, answer);
        }
        // No task runtime runs here, so every call is answered before invoke returns.
        fuzz::require(out.replies.size() == answered + 1, "a page call is answered exactly once");
    }
    out.window_calls = backend.calls;
    out.scripts = backend.scripts;
    out.sizes = backend.sizes;
    out.opened = opener.opened;
    return out;
}

void check(const Outcome& out) {
    for (const auto& reply : out.replies) fuzz::check_answer(reply);
    // An event reaches a page as a script around one JSON message.
    const std::string before = "window.__TOVIRA_EVENT__ && window.__TOVIRA_EVENT__(";
    const std::string after = ");";
    for (const auto& [label, script] : out.scripts) {
        fuzz::require(script.starts_with(before) && script.ends_with(after),
                      "an event script calls the page's event hook", script);
        fuzz::require_json(std::string_view(script).substr(
                               before.size(), script.size() - before.size() - after.size()),
                           "an event script carries one JSON message");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const shell::Caller callers[] = {
        {"main", true, "tovira://localhost/"},
        {"about", true, "tovira://localhost/about"},
        {"main", false, "https://example.com/page"},
    };
    for (const auto& caller : callers) {
        const Outcome first = run(text, caller);
        check(first);
        fuzz::require(run(text, caller) == first, "the same call gives the same answer", text);
    }
    return 0;
}
