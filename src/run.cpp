#include "run.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/handlers.h"
#include "app/setup.h"
#include "platform/notifier.h"
#include "platform/opener.h"
#include "shell/gtk/application.h"

namespace tovira {

namespace {

[[noreturn]] void fatal(const std::string& text, int status) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    std::_Exit(status);
}

}  // namespace

void run() {
    // Process-wide services; the process ends without tearing them down.
    static platform::GioOpener opener;
    auto notifier = platform::LibnotifyNotifier::create("Tovira", "com.tovira.app");
    if (!notifier) fatal("failed to run the application: " + notifier.error(), 101);
    static std::unique_ptr<shell::Notifier> notifications = std::move(*notifier);

    shell::Hooks hooks;
    hooks.second_instance = app::handle_second_instance;
    hooks.link_opener = &opener;
    hooks.opener = &opener;
    hooks.window_event = app::handle_window_event;
    hooks.setup = [](shell::AppHandle& app, shell::EventEmitter& events) {
        return app::setup_app(app, {*notifications, events});
    };
    hooks.run_event = app::handle_run_event;

    shell::ShellConfig config;
    config.app_id = "com.tovira.app";
    config.windows.push_back({.label = "main", .url = "index.html", .title = "Tovira"});
    config.pages = [](std::string_view) -> Result<shell::Page> {
        return shell::Page{"<!doctype html><h1>Tovira</h1>", "text/html"};
    };
    config.access = [](const shell::Caller&, std::string_view,
                       const nlohmann::json&) -> Result<void> { return {}; };

    int status = shell::gtk::run_application(std::move(config), std::move(hooks));
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

}  // namespace tovira
