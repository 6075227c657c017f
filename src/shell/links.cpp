/*
 * Decides what a web view does with a navigation. Addresses at the app's origin either load or go
 * to the page's own router, depending on the click and on whether a new window was asked for.
 * Other addresses open in the default browser only for a user's click or new-window request that
 * the opener allows; otherwise nothing loads.
 */
#include "shell/links.h"

namespace tovira::shell {

bool same_origin(std::string_view uri, std::string_view origin) {
    if (!uri.starts_with(origin)) return false;
    const std::string_view rest = uri.substr(origin.size());
    // "tovira://localhost.evil/" or "tovira://localhost:8/" are other origins.
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

NavigationVerdict decide_navigation(const Navigation& navigation, std::string_view origin,
                                    const std::function<bool(std::string_view)>& opener_allows) {
    if (same_origin(navigation.uri, origin)) {
        // A link click that uses a button other than the first, or has a modifier held.
        const bool special_click =
            navigation.link_click && (navigation.mouse_button != 1 || navigation.modified);
        return navigation.new_window || special_click ? NavigationVerdict::route_in_page
                                                      : NavigationVerdict::load;
    }
    // An empty opener_allows counts as refusal.
    if ((navigation.link_click || navigation.new_window) && navigation.user_gesture &&
        opener_allows && opener_allows(navigation.uri)) {
        return NavigationVerdict::open_in_browser;
    }
    return NavigationVerdict::stay;
}

}  // namespace tovira::shell
