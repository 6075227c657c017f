#include "shell/links.h"

#include <gtest/gtest.h>

namespace tovira::shell {
namespace {

TEST(Links, OnlyPrimaryClicksOnWebAndContactLinksThatAskForANewWindowLeaveThePage) {
    struct Case {
        LinkClick click;
        bool browser;
    };
    const Case cases[] = {
        {{"https://tovira.app/install", 1, true, false}, true},
        {{"http://tovira.app", 1, false, true}, true},
        {{"mailto:hi@tovira.app", 1, true, false}, true},
        {{"tel:+331234", 1, false, true}, true},
        // A plain click stays in the web view.
        {{"https://tovira.app", 1, false, false}, false},
        // Middle and secondary buttons are left to the web view.
        {{"https://tovira.app", 2, true, false}, false},
        {{"https://tovira.app", 3, false, true}, false},
        // Alt or Super held keeps the click in the web view, whatever else is held.
        {{"https://tovira.app", 1, true, false, true}, false},
        {{"https://tovira.app", 1, false, true, true}, false},
        // Other schemes, and our own pages, never leave.
        {{"file:///etc/passwd", 1, true, true}, false},
        {{"ftp://tovira.app", 1, true, false}, false},
        {{"tovira://localhost/settings", 1, true, false}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(opens_in_browser(c.click), c.browser) << c.click.uri;
    }
}

}  // namespace
}  // namespace tovira::shell
