#pragma once

#include "shell/builder.h"

namespace tovira::shell::gtk {

// Builds the GtkApplication (single instance by `config.app_id`) and runs its event loop.
// Returns the exit status: 0 for a second launch that reached the running instance.
int run_application(ShellConfig config, Hooks hooks);

}  // namespace tovira::shell::gtk
