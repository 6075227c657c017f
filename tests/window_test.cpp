#include "shell/window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tovira::shell {
namespace {

TEST(WholePixels, DropsTheFractionAndHoldsHugeSizesAtTheIntRange) {
    constexpr int highest = std::numeric_limits<int>::max();
    constexpr int lowest = std::numeric_limits<int>::min();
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

}  // namespace
}  // namespace tovira::shell
