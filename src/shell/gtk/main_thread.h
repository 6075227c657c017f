#pragma once

#include <functional>

namespace tovira::shell::gtk {

// Queues `task` to run on the GTK main loop. The only way back to GTK from other threads.
void post_to_main(std::function<void()> task);

}  // namespace tovira::shell::gtk
