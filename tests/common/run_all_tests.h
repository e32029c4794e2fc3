#pragma once

#include <gtest/gtest.h>

// The exit code CTest reads as "skipped" (SKIP_RETURN_CODE, set by miravet_add_gtest).
inline constexpr int kAllTestsSkipped = 77;

// RUN_ALL_TESTS for the shared mains. CTest runs one suite per process, so a run in which every
// case skipped itself (a missing tool, say) is reported as skipped rather than passed.
inline int runAllTests()
{
    const int rc = RUN_ALL_TESTS();
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    if (rc == 0 && unit.skipped_test_count() > 0 && unit.successful_test_count() == 0) {
        return kAllTestsSkipped;
    }
    return rc;
}
