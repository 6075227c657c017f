// The GTK shell with the program's access rules and opener around test pages instead of the
// app's own: desktop checks drive what a page script does in a real web view.
//
// usage: shell_host [--probe] <pages folder> <page>
// Serves the folder at the app's origin and the pages' real bridge module at "/shell.js",
// opens <page> in the window "main". An address with no file behind it fails with an error
// text that is markup and a script calling us. Page calls besides the shell's own:
//   note {text}  prints the text as one line on standard output
//   later {ms}   answers null after ms milliseconds, from another thread, and prints
//                "answered later <ms>" then
//   any other    prints "<name> <args>" and answers null
// With --probe, every 300 ms the main window's document sends "probe" with its address, so
// the output shows whether that document is taken for one of ours.
#include <fmt/format.h>
#include <glib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "platform/opener.h"
#include "shell/access.h"
#include "shell/context.h"
#include "shell/gtk/application.h"

namespace {

using namespace tovira;

Result<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::unexpected(fmt::format("no file {}", path));
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Markup that must show as text, and a script that must not run.
constexpr const char* kMissingPage =
    "<h1 id=\"from-error\">failed</h1>"
    "<script>window.webkit.messageHandlers.tovira.postMessage("
    "{cmd: 'from_error_text', args: {}})</script>";

constexpr const char* kProbe =
    "(() => { window.webkit.messageHandlers.tovira.postMessage("
    "{cmd: 'probe', args: {address: location.href}, page: window.__TOVIRA_PAGE__}); })();";

shell::AppHandle* app = nullptr;

std::string mime_type(std::string_view path) {
    if (path.ends_with(".html")) return "text/html";
    if (path.ends_with(".js")) return "text/javascript";
    return "application/octet-stream";
}

}  // namespace

int main(int argc, char** argv) {
    const bool probe = argc == 4 && std::string_view(argv[1]) == "--probe";
    if (argc != 3 && !probe) {
        std::fprintf(stderr, "usage: %s [--probe] <pages folder> <page>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[argc - 2];
    static platform::GioOpener opener;
    static shell::ApplicationContext context =
        shell::create_context_on_thread([] { return shell::build_application_context({}); });

    shell::ShellConfig config;
    config.app_id = "com.tovira.shellhost";
    shell::WindowOptions main_window;
    main_window.label = "main";
    main_window.url = argv[argc - 1];
    main_window.title = "Shell host";
    config.windows.push_back(main_window);
    config.pages = [folder](std::string_view path) -> Result<shell::Page> {
        const std::string file =
            path == "/shell.js" ? std::string(TOVIRA_PAGE_BRIDGE) : folder + std::string(path);
        auto body = read_file(file);
        if (!body) return std::unexpected(std::string(kMissingPage));
        return shell::Page{std::move(*body), mime_type(path)};
    };
    config.access = [](const shell::Caller& caller, std::string_view command,
                       const nlohmann::json& args) {
        auto origin =
            caller.local ? shell::PageOrigin::local() : shell::PageOrigin::remote(caller.url);
        return shell::authorize_page_call(*context.authority, caller.label, origin, command, args);
    };
    config.link_scope = [](std::string_view url) {
        return shell::check_url_scope(context.authority->command_scope("opener", {}), url,
                                      std::nullopt)
            .has_value();
    };

    shell::Hooks hooks;
    hooks.link_opener = &opener;
    hooks.opener = &opener;
    hooks.commands = [](std::string_view command, const nlohmann::json& args, shell::Reply reply) {
        if (command == "note") {
            std::printf("%s\n", args.value("text", std::string()).c_str());
            std::fflush(stdout);
            reply("null");
            return true;
        }
        if (command == "later") {
            std::thread([ms = args.value("ms", 0), reply = std::move(reply)] {
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                std::printf("answered later %d\n", ms);
                std::fflush(stdout);
                reply("null");
            }).detach();
            return true;
        }
        std::printf("%s %s\n", std::string(command).c_str(), args.dump().c_str());
        std::fflush(stdout);
        reply("null");
        return true;
    };
    if (probe) {
        hooks.setup = [](shell::AppHandle& handle, shell::EventEmitter&) -> Result<void> {
            app = &handle;
            g_timeout_add(
                300,
                +[](gpointer) -> gboolean {
                    (void)app->windows().eval("main", kProbe);
                    return G_SOURCE_CONTINUE;
                },
                nullptr);
            return {};
        };
    }
    return shell::gtk::run_application(std::move(config), std::move(hooks));
}
