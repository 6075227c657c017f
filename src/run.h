#pragma once

namespace tovira {

// Start-up: registrations, the application context, the application and its event loop.
// Never returns: the process ends with the event loop's exit status.
[[noreturn]] void run();

}  // namespace tovira
