/*
 * Table tests for two shell helpers. whole_pixels turns a logical size into an int. page_address
 * maps a requested URL to an address under the app's origin, or refuses it with a message naming
 * the URL.
 */
#include "shell/window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tovira::shell {
namespace {

TEST(WholePixels, DropsTheFractionAndHoldsHugeSizesAtTheIntRange) {
    constexpr int highest = std::numeric_limits<int>::max();
    constexpr int lowest = std::numeric_limits<int>::min();
    // The fraction is dropped (360.9 gives 360). Values from 2147483648.0, one past the int
    // maximum, up to infinity are held at the maximum, and large negative values at the minimum.
    // NaN gives 0.
    const struct {
        double logical;
        int pixels;
    } cases[] = {
        {800, 800},
        {360.9, 360},
        {0, 0},
        {-1, -1},
        {2147483647.0, highest},
        {2147483648.0, highest},
        {1e300, highest},
        {std::numeric_limits<double>::infinity(), highest},
        {-1e300, lowest},
        {-std::numeric_limits<double>::infinity(), lowest},
        {std::nan(""), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(whole_pixels(c.logical), c.pixels) << c.logical;
}

TEST(PageAddress, PathsAndOurOriginAreOurPagesEveryOtherAddressIsRefusedByName) {
    constexpr std::string_view origin = "tovira://localhost";
    const struct {
        std::string_view url;
        std::string_view address;  // empty: refused
    } cases[] = {
        {"index.html", "tovira://localhost/"},
        {"/index.html", "tovira://localhost/"},
        {"", "tovira://localhost/"},
        {"about.html", "tovira://localhost/about.html"},
        {"/settings", "tovira://localhost/settings"},
        {"wordbook/3?x=1#y", "tovira://localhost/wordbook/3?x=1#y"},
        // A colon after a slash is part of a path, not a scheme.
        {"a/b:c", "tovira://localhost/a/b:c"},
        {"1x:y", "tovira://localhost/1x:y"},
        {"tovira://localhost/about.html", "tovira://localhost/about.html"},
        {"tovira://localhost", "tovira://localhost"},
        {"https://example.com/", ""},
        {"http://localhost/", ""},
        {"file:///etc/passwd", ""},
        {"about:blank", ""},
        {"data:text/html,<script>alert(1)</script>", ""},
        {"javascript:alert(1)", ""},
        {"mailto:hi@tovira.app", ""},
        {"blob:tovira://localhost/1", ""},
        {"TOVIRA://localhost/", ""},
        {"tovira://localhost.example.com/", ""},
        {"tovira://localhost:8080/", ""},
        {"tovira://other/", ""},
    };
    for (const auto& c : cases) {
        auto address = page_address(c.url, origin);
        if (c.address.empty()) {
            ASSERT_FALSE(address) << c.url;
            // A refusal carries the requested URL, unchanged, at the end of its message.
            EXPECT_EQ(address.error(),
                      "the window's address is not one of the app's pages: " + std::string(c.url));
        } else {
            ASSERT_TRUE(address) << c.url << ": " << address.error();
            EXPECT_EQ(*address, c.address);
        }
    }
}

}  // namespace
}  // namespace tovira::shell
