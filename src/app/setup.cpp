#include "app/setup.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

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
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return std::unexpected(ec.message());
    return {};
}

Result<void> setup_app(shell::AppHandle& app, Services) {
    if (auto tray = tray::init(app); !tray) return tray;
    auto dir = app_data_dir("com.tovira.app");
    if (!dir) return std::unexpected(dir.error());
    if (auto made = create_data_dir(*dir); !made) return made;
    return {};
}

}  // namespace tovira::app
