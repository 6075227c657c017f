// The program's GTK shell over a few fixture pages, for what the real pages never do: a page
// that fails to load, a page that asks for a window of another site.
//   page_shell <address of the main window's page>
// Prints every application command that reaches the dispatcher, one a line: "<name> <args>".
// Every 300 ms it also makes the main window's document send "probe" with its address, so
// the output shows whether that document is taken for one of ours.
#include <fmt/format.h>
#include <glib.h>

#include <cstdio>
#include <string>

#include "shell/gtk/application.h"

namespace {

using tovira::Result;
namespace shell = tovira::shell;

constexpr const char* kCall =
    "const call = (cmd, args = {}) =>"
    " window.webkit.messageHandlers.tovira.postMessage("
    "{cmd, args, page: window.__TOVIRA_PAGE__});";

std::string page(const std::string& script) {
    return fmt::format(
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head>"
        "<body style=\"background: #ffd6a7\"><h1>fixture page</h1><script>{} {}</script>"
        "</body></html>",
        kCall, script);
}

Result<shell::Page> fixture_page(std::string_view path) {
    // Ours, then a load of ours that fails: the window keeps this page.
    if (path == "/stays.html") {
        return shell::Page{
            page("call('loaded'); setTimeout(() => location.href = '/broken', 500);"), "text/html"};
    }
    // Asks for windows of other sites and of our own, and reports each answer.
    if (path == "/opens.html") {
        return shell::Page{
            page("for (const url of ['https://example.com/', 'file:///etc/passwd', 'about.html']) {"
                 " call('plugin:webview|create_webview_window',"
                 " {options: {label: url, url, title: 'opened'}})"
                 " .then(r => call('answer', {url, reply: r}),"
                 " e => call('answer', {url, error: e.message})); }"),
            "text/html"};
    }
    if (path == "/about.html") return shell::Page{page("call('loaded');"), "text/html"};
    // Any other address fails, with an error text that is markup and a script calling us.
    return std::unexpected(
        "<h1 id=\"from-error\">failed</h1>"
        "<script>window.webkit.messageHandlers.tovira.postMessage("
        "{cmd: 'from_error_text', args: {}})</script>");
}

shell::AppHandle* app = nullptr;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <page address>\n", argv[0]);
        return 2;
    }
    shell::ShellConfig config;
    config.app_id = "com.tovira.test.pageshell";
    shell::WindowOptions main_window;
    main_window.label = "main";
    main_window.title = "Tovira";
    main_window.url = argv[1];
    config.windows.push_back(main_window);
    config.pages = fixture_page;
    config.access = [](const shell::Caller& caller, std::string_view key,
                       const nlohmann::json&) -> Result<void> {
        if (!caller.local)
            return std::unexpected(fmt::format("Command {} not allowed by ACL", key));
        return {};
    };

    shell::Hooks hooks;
    hooks.commands = [](std::string_view command, const nlohmann::json& args, shell::Reply reply) {
        std::printf("%s %s\n", std::string(command).c_str(), args.dump().c_str());
        std::fflush(stdout);
        reply(std::string("null"));
        return true;
    };
    hooks.setup = [](shell::AppHandle& handle, shell::EventEmitter&) -> Result<void> {
        app = &handle;
        g_timeout_add(
            300,
            +[](gpointer) -> gboolean {
                (void)app->windows().eval(
                    "main",
                    fmt::format("(() => {{ {} call('probe', {{address: location.href}}); }})();",
                                kCall));
                return G_SOURCE_CONTINUE;
            },
            nullptr);
        return {};
    };
    return shell::gtk::run_application(std::move(config), std::move(hooks));
}
