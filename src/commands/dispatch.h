#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "common/result.h"
#include "shell/state_registry.h"

namespace tovira::commands {

// Receives the JSON reply TEXT (e.g. "null", "true", "[{...}]") or the rejection text. Called
// exactly once: on the calling thread for synchronous commands, on a task-runtime worker for the
// others.
using Reply = std::function<void(Result<std::string>)>;

// Runs one of the application's commands with the states from `states` (the task runtime
// included, as an app::Runtime managed after the other states, for the commands that run there).
// Returns false, without calling `reply`, when `command` is none of them; the caller then rejects
// with command_not_found_text(command).
bool dispatch_command(shell::StateRegistry& states, std::string_view command,
                      const nlohmann::json& args, Reply reply);

// "Command {} not found".
std::string command_not_found_text(std::string_view command);

}  // namespace tovira::commands
