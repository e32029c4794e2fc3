#include <gtest/gtest.h>

#include "common/helper_main.h"
#include "common/run_all_tests.h"

// Main of the tests of code without Qt (the box store, the host's Win32 unit): GoogleTest alone,
// so that the helpers it holds (common/helper_main.h) start as fast as programs of their own.
int main(int argc, char** argv)
{
    if (const helper_main::Function helper = helper_main::find(argc > 0 ? argv[0] : nullptr)) {
        return helper(argc, argv);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return runAllTests();
}
