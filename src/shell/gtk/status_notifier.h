#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/result.h"
#include "shell/tray.h"

namespace tovira::shell::gtk {

struct StatusNotifierHooks {
    // The host asks the item to show its menu itself, at a point of the screen (hosts that
    // render the exported menu never do).
    std::function<void(int x, int y)> context_menu;
    // True once a watcher has taken the item and says a host is there to show it; false when
    // there is no watcher, it refused the item, it has no host or it went away. Called again on
    // every change.
    std::function<void(bool hosted)> hosted;
};

// Publishes `icon` as a freedesktop StatusNotifierItem on the session bus, its menu exported
// with dbusmenu, registers it with every `org.kde.StatusNotifierWatcher` that appears and
// follows whether that watcher has a host.
// `images` are the icon's image at each size. The icon and the item live for the process; the
// icon's handlers run on the main thread. Fails when the session bus cannot be reached.
Result<void> publish_status_notifier_item(const TrayIcon& icon, const std::string& app_id,
                                          const std::vector<IconImage>& images,
                                          StatusNotifierHooks hooks);

}  // namespace tovira::shell::gtk
