/*
 * Creates the tray icon and routes its events. The menu and click callbacks capture the AppHandle
 * by reference, so that handle must outlive the tray. "Open" and a left click on the icon both end
 * in show_main_window, "Quit" exits with status 0, and any other menu id is ignored.
 */
#include "tray/tray.h"

namespace tovira::tray {

void show_main_window(shell::AppHandle& app) {
    auto& windows = app.windows();
    if (!windows.contains("main")) return;
    // Focus comes last: only a visible, restored window can take it.
    (void)windows.unminimize("main");
    (void)windows.show("main");
    (void)windows.focus("main");
}

Result<void> init(shell::AppHandle& app) {
    shell::TrayIcon icon;
    icon.id = "main";
    icon.tooltip = "Tovira";
    icon.image = app.default_window_icon();
    icon.menu = {{"open", "Open"}, {std::nullopt, ""}, {"quit", "Quit"}};
    icon.on_menu = [&app](std::string_view id) { handle_tray_menu_event(app, id); };
    icon.on_icon = [&app](const shell::TrayIconEvent& e) { handle_tray_icon_event(app, e); };
    return app.add_tray(std::move(icon));
}

void handle_tray_menu_event(shell::AppHandle& app, std::string_view item_id) {
    if (item_id == "open") {
        show_main_window(app);
    } else if (item_id == "quit") {
        app.exit(0);
    }
}

void handle_tray_icon_event(shell::AppHandle& app, const shell::TrayIconEvent& event) {
    // Only the release of a left click counts, so one press and release shows the window once, not
    // twice.
    if (event.kind == shell::TrayIconEvent::Kind::click &&
        event.button == shell::MouseButton::left && event.state == shell::ButtonState::up) {
        show_main_window(app);
    }
}

}  // namespace tovira::tray
