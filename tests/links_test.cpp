#include "shell/links.h"

#include <gtest/gtest.h>

#include <string>

namespace tovira::shell {
namespace {

constexpr std::string_view origin = "tovira://localhost";

// The opener's rule for the test: the four kinds of address it opens.
bool opener_allows(std::string_view uri) {
    for (std::string_view prefix : {"mailto:", "tel:", "http://", "https://"}) {
        if (uri.starts_with(prefix)) return true;
    }
    return false;
}

TEST(Links, WindowsNeverLeaveTheAppsOrigin) {
    using V = NavigationVerdict;
    struct Case {
        Navigation navigation;
        NavigationVerdict verdict;
    };
    const Case cases[] = {
        // Any click on a web or contact link goes to the browser: any button, any modifier.
        {{"https://tovira.app/install", true, true, 1, false, true}, V::open_in_browser},
        {{"http://tovira.app", false, true, 1, true, true}, V::open_in_browser},
        {{"mailto:hi@tovira.app", true, true, 1, false, true}, V::open_in_browser},
        {{"tel:+331234", false, true, 1, true, true}, V::open_in_browser},
        {{"https://tovira.app", false, true, 1, false, true}, V::open_in_browser},
        {{"https://tovira.app/signup", true, true, 2, false, true}, V::open_in_browser},
        {{"https://tovira.app", false, true, 3, true, true}, V::open_in_browser},
        // A page asking for a new window while it handles the user's click (window.open).
        {{"https://tovira.app", true, false, 0, false, true}, V::open_in_browser},
        // A script clicking a link or asking for a window by itself sends nothing out.
        {{"https://tovira.app/install", false, true, 1, false, false}, V::stay},
        {{"https://tovira.app/install", true, true, 1, false, false}, V::stay},
        {{"mailto:hi@tovira.app", false, true, 2, true, false}, V::stay},
        {{"https://tovira.app", true, false, 0, false, false}, V::stay},
        // A page (or a drop) moving the window elsewhere is turned away, even on a click.
        {{"https://tovira.app", false, false, 0, false, false}, V::stay},
        {{"https://tovira.app", false, false, 0, false, true}, V::stay},
        {{"file:///home/me/notes.txt", false, false, 0, false, false}, V::stay},
        {{"about:blank", false, false, 0, false, false}, V::stay},
        // Addresses the opener refuses load nowhere, clicked or not.
        {{"file:///etc/passwd", true, true, 1, true, true}, V::stay},
        {{"ftp://tovira.app", false, true, 1, false, true}, V::stay},
        {{"javascript:alert(1)", true, true, 1, false, true}, V::stay},
        {{"about:blank", true, false, 0, false, true}, V::stay},
        // Look-alikes of our origin are other origins.
        {{"tovira://localhost.example.com/", false, false, 0, false, false}, V::stay},
        {{"tovira://localhost:8080/", false, false, 0, false, false}, V::stay},
        {{"tovira://other/", false, true, 1, false, true}, V::stay},
        // Our own pages load when asked plainly: start, reload, a plain click, a redirect.
        {{"tovira://localhost/", false, false, 0, false, false}, V::load},
        {{"tovira://localhost", false, false, 0, false, false}, V::load},
        {{"tovira://localhost/about.html", false, false, 0, false, false}, V::load},
        {{"tovira://localhost/settings", false, true, 1, false, true}, V::load},
        // Modified, middle and secondary clicks, or a new window, stay in the page, whoever
        // asked: the router only shows another screen of ours.
        {{"tovira://localhost/settings", false, true, 1, true, true}, V::route_in_page},
        {{"tovira://localhost/login", false, true, 2, false, true}, V::route_in_page},
        {{"tovira://localhost/login", true, true, 2, false, true}, V::route_in_page},
        {{"tovira://localhost/?x#y", true, false, 0, false, true}, V::route_in_page},
        {{"tovira://localhost/settings", true, false, 0, false, false}, V::route_in_page},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decide_navigation(c.navigation, origin, opener_allows), c.verdict)
            << c.navigation.uri << " new_window " << c.navigation.new_window << " click "
            << c.navigation.link_click << " button " << c.navigation.mouse_button << " gesture "
            << c.navigation.user_gesture;
    }
}

TEST(Links, WithoutAnOpenerNothingLeaves) {
    Navigation click{"https://tovira.app", true, true, 1, false, true};
    EXPECT_EQ(decide_navigation(click, origin, nullptr), NavigationVerdict::stay);
}

}  // namespace
}  // namespace tovira::shell
