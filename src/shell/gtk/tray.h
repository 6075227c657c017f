#pragma once

#include <string>
#include <vector>

#include "common/result.h"
#include "shell/tray.h"

namespace tovira::shell::gtk {

// Shows `icon` for the life of the process: as a StatusNotifierItem while a status-bar watcher
// on the session bus reports a host, otherwise as an XEmbed tray icon, never both at once.
// `images` is the icon's image at each size for the item; the XEmbed icon shows `icon.image`.
// Main thread.
Result<void> show_status_bar_icon(const TrayIcon& icon, const std::string& app_id,
                                  const std::vector<IconImage>& images);

}  // namespace tovira::shell::gtk
