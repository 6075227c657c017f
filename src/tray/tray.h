#pragma once

#include <string_view>

#include "common/result.h"
#include "shell/app_handle.h"

namespace tovira::tray {

// Unminimizes, shows and focuses the "main" window; each step runs even when the one before
// failed. Does nothing without a main window.
void show_main_window(shell::AppHandle& app);

// Builds the status-bar icon with its "Open" / "Quit" menu and hands it to the shell.
Result<void> init(shell::AppHandle& app);

void handle_tray_menu_event(shell::AppHandle& app, std::string_view item_id);
void handle_tray_icon_event(shell::AppHandle& app, const shell::TrayIconEvent& event);

}  // namespace tovira::tray
