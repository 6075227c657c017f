/*
 * Starts the program: it registers the opener, notifier, state and hooks, builds the application
 * context on its own thread, derives the GTK shell configuration from it, runs the application and
 * ends the process with its exit status. Objects the hooks reach are static because the hook
 * lambdas capture nothing, and the process ends through _Exit, so no destructors run afterwards.
 */
#include "run.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "app/handlers.h"
#include "app/runtime.h"
#include "app/setup.h"
#include "commands/dispatch.h"
#include "common/memory.h"
#include "platform/notifier.h"
#include "platform/opener.h"
#include "platform/secret_service.h"
#include "shell/access.h"
#include "shell/asset_table.h"
#include "shell/config_source.h"
#include "shell/context.h"
#include "shell/gtk/application.h"
#include "shell/page_request.h"
#include "shell/state_registry.h"

namespace tovira {

namespace {

// Copies a configured window into the shell's options field by field.
shell::WindowOptions window_options(const shell::WindowConfig& w) {
    shell::WindowOptions o;
    o.label = w.label;
    o.url = w.url;
    o.title = w.title;
    o.width = w.width;
    o.height = w.height;
    o.resizable = w.resizable;
    o.center = w.center;
    o.visible = w.visible;
    o.focus = w.focus;
    return o;
}

// What the GTK shell needs from the application context. The context lives for the process.
shell::ShellConfig shell_config(const shell::ApplicationContext& context) {
    shell::ShellConfig config;
    config.app_id = context.config.identifier;
    for (const auto& w : context.config.windows) {
        // Only windows marked for creation are opened at start.
        if (w.create) config.windows.push_back(window_options(w));
    }
    if (const auto& icon = context.default_window_icon) {
        // IconImage points into the context's pixel data, which stays alive because the context is
        // static; the generated sizes are added only when a default icon exists.
        config.default_window_icon = shell::IconImage{icon->rgba.data(), icon->width, icon->height};
        for (const auto& size : shell::generated::icon_sizes) {
            config.icon_sizes.push_back(
                shell::IconImage{size.rgba.data(), size.width, size.height});
        }
    }
    config.pages = [&assets = *context.assets](std::string_view path) -> Result<shell::Page> {
        auto page = shell::resolve_page_request(assets, path);
        if (!page) return std::unexpected("no page for this address");
        // Copies the resolved body into a string and keeps its MIME type; an address that resolves
        // to nothing gives an error.
        return shell::Page{std::string(page->body.begin(), page->body.end()), page->mime_type};
    };
    config.access = [&authority = *context.authority](const shell::Caller& caller,
                                                      std::string_view command,
                                                      const nlohmann::json& args) {
        // Local pages get the local origin; all others are judged by their URL.
        auto origin =
            caller.local ? shell::PageOrigin::local() : shell::PageOrigin::remote(caller.url);
        return shell::authorize_page_call(authority, caller.label, origin, command, args);
    };
    config.link_scope = [&authority = *context.authority](std::string_view url) {
        // A link may be followed only when its URL falls within the scope of the "opener" command.
        return shell::check_url_scope(authority.command_scope("opener", {}), url, std::nullopt)
            .has_value();
    };
    return config;
}

}  // namespace

void run() {
    keep_freed_memory();
    // Registrations, in order: the single-instance guard (the application id below), the URL
    // opener, notifications, the window-event handler, the setup hook and the commands.
    static platform::GioOpener opener;
    auto notifier = std::make_shared<platform::DesktopNotifier>(
        "Tovira", std::string(shell::generated::config.identifier));
    // Owned by the shell for the life of the process; the task runtime is its first state.
    app::Runtime runtime;
    // Static so that the capture-less setup and command lambdas below can reach it.
    static shell::StateRegistry states;
    states.manage(runtime);
    static std::shared_ptr<shell::Notifier> notifications =
        std::make_shared<app::RuntimeNotifier>(std::move(notifier), runtime);

    shell::Hooks hooks;
    hooks.second_instance = app::handle_second_instance;
    hooks.link_opener = &opener;
    hooks.opener = &opener;
    hooks.window_event = app::handle_window_event;
    hooks.setup = [](shell::AppHandle& app, shell::EventEmitter& events) {
        // Each setup call gets a new SecretServiceBackend together with the shared notifier and
        // the shell's event emitter.
        return app::setup_app(
            app, states,
            {notifications, events, std::make_shared<platform::SecretServiceBackend>()});
    };
    hooks.commands = [](std::string_view command, const nlohmann::json& args, shell::Reply reply) {
        return commands::dispatch_command(states, command, args, std::move(reply));
    };
    hooks.run_event = app::handle_run_event;

    // Exits 101 itself when the thread cannot start or the build fails.
    static shell::ApplicationContext context = shell::create_context_on_thread(
        [] { return shell::build_application_context(shell::generated::embedded_assets); });

    int status = shell::gtk::run_application(shell_config(context), std::move(hooks));
    // _Exit does not flush stdio buffers, so pending output is written here first.
    std::fflush(stdout);
    std::fflush(stderr);
#if defined(__SANITIZE_ADDRESS__)
    // _Exit skips the leak check the sanitizer runs at exit.
    __lsan_do_leak_check();
#endif
    // Ends the process without running static destructors or exit handlers.
    std::_Exit(status);
}

}  // namespace tovira
