#include "app/setup.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <system_error>

#include "db/store.h"
#include "tray/tray.h"

namespace tovira::app {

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
    // mkdir itself, component by component, so the error is the one the system gives for the
    // folder that could not be made ("File exists" when a file is in the way).
    std::filesystem::path partial;
    for (const auto& part : dir) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0777) == 0) continue;
        int error = errno;
        std::error_code ec;
        if (error == EEXIST && std::filesystem::is_directory(partial, ec)) continue;
        return std::unexpected(std::string(std::strerror(error)));
    }
    return {};
}

Result<db::Connection> open_store(const std::filesystem::path& dir) {
    auto db = db::Connection::open((dir / "tovira.db").string());
    if (!db) return std::unexpected(db.error());
    // On failure the connection closes here, before start-up reports the error.
    if (auto ready = db::init(*db); !ready) return std::unexpected(ready.error());
    return db;
}

Result<void> setup_app(shell::AppHandle& app, Services) {
    if (auto tray = tray::init(app); !tray) return tray;
    auto dir = app_data_dir("com.tovira.app");
    if (!dir) return std::unexpected(dir.error());
    if (auto made = create_data_dir(*dir); !made) return made;
    auto db = open_store(*dir);
    if (!db) return std::unexpected(db.error());
    // Until the shared states exist the connection is simply kept open for the process.
    static std::optional<db::Connection> store;
    store = std::move(*db);
    return {};
}

}  // namespace tovira::app
