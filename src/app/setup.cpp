#include "app/setup.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <system_error>

#include "app/runtime.h"
#include "app/states.h"
#include "db/store.h"
#include "scheduler/scheduler.h"
#include "shell/config_source.h"
#include "tokens/token_store.h"
#include "tray/tray.h"
#include "user/flows.h"
#include "user/user.h"
#include "version/app_configs.h"
#include "version/update_check.h"

namespace tovira::app {

namespace {

// Without the HTTP client or the reminder thread the program cannot run at all: start-up ends
// with their own message rather than as a failed setup step.
[[noreturn]] void end_startup(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

}  // namespace

Result<std::filesystem::path> app_data_dir(std::string_view identifier) {
    // XDG asks to ignore a relative XDG_DATA_HOME.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
        return std::filesystem::path(xdg) / identifier;
    }
    std::filesystem::path home;
    if (const char* env = std::getenv("HOME"); env && *env) {
        home = env;
    } else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) {
        home = pw->pw_dir;
    } else {
        return std::unexpected("unknown path");
    }
    return home / ".local" / "share" / identifier;
}

Result<void> create_data_dir(const std::filesystem::path& dir) {
    // mkdir itself, so the error is the system's own for the folder that could not be made
    // ("File exists" when a file is in the way). Parents are made only when missing.
    if (::mkdir(dir.c_str(), 0777) == 0) return {};
    int error = errno;
    std::error_code ec;
    if (error == EEXIST && std::filesystem::is_directory(dir, ec)) return {};
    if (error == ENOENT && dir.has_relative_path() && dir.parent_path() != dir) {
        if (auto parent = create_data_dir(dir.parent_path()); !parent) return parent;
        if (::mkdir(dir.c_str(), 0777) == 0) return {};
        error = errno;
        if (error == EEXIST && std::filesystem::is_directory(dir, ec)) return {};
    }
    return std::unexpected(std::string(std::strerror(error)));
}

Result<db::Connection> open_store(const std::filesystem::path& dir) {
    auto db = db::Connection::open((dir / "tovira.db").string());
    if (!db) return std::unexpected(db.error());
    // On failure the connection closes here, before start-up reports the error.
    if (auto ready = db::init(*db); !ready) return std::unexpected(ready.error());
    return db;
}

Result<void> setup_states(shell::StateRegistry& states, const std::filesystem::path& data_dir,
                          const Services& services) {
    auto opened = open_store(data_dir);
    if (!opened) return std::unexpected(opened.error());
    DbState db(std::move(*opened));
    auto connection = db.connection;
    states.manage(std::move(db));

    user::UserState user;
    states.manage(user);

    auto api = services.api_client();
    if (!api) end_startup(api.error());
    states.manage(*api);

    tokens::TokenStore tokens(services.secrets);
    states.manage(tokens);

    version::UpdateState update;
    states.manage(update);

    auto scheduler = scheduler::NotificationScheduler::start(
        std::move(connection), services.notifier, services.reminder_minute);
    if (!scheduler) end_startup(scheduler.error());
    states.manage(std::move(*scheduler));

    // Detached: nobody waits for them, and they report only through their events. They wait on
    // the account server, so they run on threads of their own, off the runtime's workers.
    Runtime* runtime = states.get<Runtime>();
    if (!runtime) return std::unexpected("state not managed: Runtime");
    shell::EventEmitter& events = services.events;
    runtime->spawn_blocking(
        [api = *api, tokens, user, &events] { user::restore_sign_in(api, tokens, user, events); });
    runtime->spawn_blocking(
        [api = *api, update, &events] { version::check_for_update(api, update, events); });
    return {};
}

Result<void> setup_app(shell::AppHandle& app, shell::StateRegistry& states,
                       const Services& services) {
    if (auto tray = tray::init(app); !tray) return tray;
    auto dir = app_data_dir(shell::generated::config.identifier);
    if (!dir) return std::unexpected(dir.error());
    if (auto made = create_data_dir(*dir); !made) return made;
    return setup_states(states, *dir, services);
}

}  // namespace tovira::app
