/*
 * Reacts to shell events: a second launch or a reopen request brings the main window back through
 * the tray, and a close request on the main window is prevented so the window is hidden instead
 * and can be shown again.
 */
#include "app/handlers.h"

#include "tray/tray.h"

namespace tovira::app {

void handle_second_instance(shell::AppHandle& app, const std::vector<std::string>&,
                            const std::string&) {
    tray::show_main_window(app);
}

void handle_window_event(shell::AppHandle& app, std::string_view label, shell::WindowEvent& event) {
    if (event.kind != shell::WindowEvent::Kind::close_requested || label != "main") return;
    event.close_prevented = true;
    (void)app.windows().hide(label);
}

void handle_run_event(shell::AppHandle& app, shell::RunEvent event) {
    if (event == shell::RunEvent::reopen) {
        tray::show_main_window(app);
    }
}

}  // namespace tovira::app
