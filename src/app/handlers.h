#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shell/app_handle.h"

namespace tovira::app {

// A second launch reached this instance; its arguments and folder are not used.
void handle_second_instance(shell::AppHandle& app, const std::vector<std::string>& args,
                            const std::string& cwd);

// Closing the main window only hides it; every other window closes normally.
void handle_window_event(shell::AppHandle& app, std::string_view label, shell::WindowEvent& event);

// A reopen request brings the main window forward; nothing else is acted on.
void handle_run_event(shell::AppHandle& app, shell::RunEvent event);

}  // namespace tovira::app
