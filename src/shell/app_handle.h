#pragma once

#include <optional>

#include "common/result.h"
#include "shell/tray.h"
#include "shell/window.h"

namespace tovira::shell {

// What the application's handlers get from the running shell. Main thread only.
class AppHandle {
  public:
    virtual ~AppHandle() = default;
    virtual Windows& windows() = 0;
    // The shell keeps the icon, its menu and handlers for the life of the process.
    virtual Result<void> add_tray(TrayIcon icon) = 0;
    virtual std::optional<IconImage> default_window_icon() const = 0;
    // Asks the event loop to end; the process then exits with `code`.
    virtual void exit(int code) = 0;
};

// Events of one window that the application may act on.
struct WindowEvent {
    enum class Kind { close_requested, destroyed, other };
    Kind kind = Kind::other;
    bool close_prevented = false;
};

// Application-level events of the event loop.
enum class RunEvent { ready, reopen, exit_requested };

}  // namespace tovira::shell
