#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.h"
#include "db/connection.h"
#include "shell/app_handle.h"
#include "shell/events.h"
#include "shell/notifier.h"

namespace tovira::app {

// The per-user data folder of the application: `$XDG_DATA_HOME/<identifier>`, by default
// `~/.local/share/<identifier>`. Fails with "unknown path" when there is no home folder.
Result<std::filesystem::path> app_data_dir(std::string_view identifier);

// Creates `dir` with every missing parent; an existing folder is fine.
Result<void> create_data_dir(const std::filesystem::path& dir);

// Opens `tovira.db` in `dir` (created when missing) and runs the schema script on it.
Result<db::Connection> open_store(const std::filesystem::path& dir);

// The platform services the start-up work hands on.
struct Services {
    shell::Notifier& notifier;
    shell::EventEmitter& events;
};

// The setup hook: status-bar icon, data folder, store and shared states, reminder thread and the
// two start-up tasks, in that order. Runs once on the main thread.
Result<void> setup_app(shell::AppHandle& app, Services services);

}  // namespace tovira::app
