// A page's call as the window's script-message handler receives it: the message text is read
// the way the handler reads it, then goes through the bridge with the program's access rules,
// to the shell's own commands or the application's commands over a fresh word book.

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

// The handler's reading of the message text: an object with a string "cmd" and optional "args".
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
    auto message = nlohmann::json::parse(text, nullptr, false);
    if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
        answer(std::unexpected("malformed page call"));
    } else {
        nlohmann::json args = message.value("args", nlohmann::json::object());
        bridge.invoke(caller, message["cmd"].get<std::string>(), args, answer);
    }
    out.window_calls = backend.calls;
    out.scripts = backend.scripts;
    out.sizes = backend.sizes;
    out.opened = opener.opened;
    return out;
}

void check(const Outcome& out) {
    // No task runtime runs here, so every call is answered before invoke returns.
    fuzz::require(out.replies.size() == 1, "a page call is answered exactly once");
    fuzz::check_answer(out.replies.front());
    for (const auto& [label, script] : out.scripts) {
        fuzz::require(!tovira::utf8::validate(script), "event scripts are valid UTF-8", script);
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
