// The main of every test program without a window.
#include <gtest/gtest.h>

#include "tests/support/OfflineResolver.h"

int main(int argc, char** argv) {
    RequireOfflineResolver();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
