#include "shell/gtk/main_thread.h"

#include <glib.h>

namespace tovira::shell::gtk {

void post_to_main(std::function<void()> task) {
    // Always queued, never run inline: callers on the main thread must not re-enter themselves.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(task)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace tovira::shell::gtk
