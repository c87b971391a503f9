// The window's own controls.

#include <gtest/gtest.h>

#include "app/window/Controls.h"

TEST(SplitterSize, HoldsTheLimitsAndCollapses) {
    // Each case is requested size, container size and expected size. In 596, requests of 30 or
    // less collapse to 0 and requests past 563 stop at 563; in 60, even 100 collapses.
    const struct { int requested, container, size; } cases[] = {
        {289, 596, 289}, {31, 596, 31}, {30, 596, 0}, {29, 596, 0}, {0, 596, 0}, {-50, 596, 0},
        {563, 596, 563}, {564, 596, 563}, {2000, 596, 563}, {100, 60, 0}, {500, 800, 500},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitterSize(c.requested, c.container), c.size) << c.requested << " in " << c.container;
}
