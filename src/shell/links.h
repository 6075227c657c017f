#pragma once

#include <functional>
#include <string_view>

namespace tovira::shell {

// A navigation the web view asks about, in any frame of a window.
struct Navigation {
    std::string_view uri;
    bool new_window = false;  // the page asked for a new window (target, middle click, script)
    bool link_click = false;  // a link was clicked, by the user or by a script
    unsigned mouse_button = 1;
    bool modified = false;      // Control, Shift, Alt or Super was held
    bool user_gesture = false;  // the user's own input asked for it, not a script by itself
};

enum class NavigationVerdict {
    load,             // our own page, loaded as asked
    stay,             // turned away: nothing loads
    route_in_page,    // turned away natively; the page's own router shows the address
    open_in_browser,  // turned away; the address goes to the default browser
};

// Whether the address lies at the origin, e.g. "tovira://localhost" for "tovira://localhost/x".
bool same_origin(std::string_view uri, std::string_view origin);

// A window never leaves the app's origin. Our own addresses load when asked plainly; a click
// with a modifier or another button, or a request for a new window, stays in the page (a new
// window would only reload it). Other addresses never load: those the user clicks, or a page
// asks to open in a new window while handling the user's input, go to the default browser when
// the opener may open them; a script acting by itself sends nothing there.
NavigationVerdict decide_navigation(const Navigation& navigation, std::string_view origin,
                                    const std::function<bool(std::string_view)>& opener_allows);

}  // namespace tovira::shell
