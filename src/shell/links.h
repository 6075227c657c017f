#pragma once

#include <string_view>

namespace tovira::shell {

// A click on a page link, as the web view reports it.
struct LinkClick {
    std::string_view uri;
    unsigned mouse_button = 1;
    bool new_window = false;        // the link targets a new window
    bool control_or_shift = false;  // Control or Shift was held
    bool alt_or_super = false;      // Alt or the Super/Meta key was held
};

// Whether the click opens the address in the default browser instead of the web view: a
// primary-button click on an http, https, mailto or tel link that targets a new window or is
// made with Control or Shift held, unless Alt or Super is held too.
bool opens_in_browser(const LinkClick& click);

}  // namespace tovira::shell
