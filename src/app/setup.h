#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "api/client.h"
#include "common/result.h"
#include "db/connection.h"
#include "shell/app_handle.h"
#include "shell/events.h"
#include "shell/notifier.h"
#include "shell/state_registry.h"
#include "tokens/secret_backend.h"

namespace tovira::app {

// The per-user data folder of the application: `$XDG_DATA_HOME/<identifier>`, by default
// `~/.local/share/<identifier>`. Fails with "unknown path" when there is no home folder.
Result<std::filesystem::path> app_data_dir(std::string_view identifier);

// Creates `dir` with every missing parent; an existing folder is fine.
Result<void> create_data_dir(const std::filesystem::path& dir);

// Opens `tovira.db` in `dir` (created when missing) and runs the schema script on it.
Result<db::Connection> open_store(const std::filesystem::path& dir);

// The platform services and settings that start-up hands on.
struct Services {
    std::shared_ptr<shell::Notifier> notifier;
    shell::EventEmitter& events;
    std::shared_ptr<tokens::SecretBackend> secrets;
    std::function<Result<api::ApiClient>()> api_client = [] { return api::ApiClient::create(); };
    // How long one minute of the reminder interval lasts (shortened by the browser tests).
    std::chrono::nanoseconds reminder_minute = std::chrono::minutes(1);
};

// Everything of the setup hook after the data folder exists: the store, the shared states in
// their order, the reminder thread and the two start-up tasks on the registry's `Runtime`
// (managed before). Needs no GTK, so a headless server can start the same way. When the HTTP
// client cannot be built or the reminder thread cannot start, it writes that error to standard
// error and ends the process with status 1.
Result<void> setup_states(shell::StateRegistry& states, const std::filesystem::path& data_dir,
                          const Services& services);

// The setup hook: status-bar icon, data folder, then `setup_states`. Main thread, once.
Result<void> setup_app(shell::AppHandle& app, shell::StateRegistry& states,
                       const Services& services);

}  // namespace tovira::app
