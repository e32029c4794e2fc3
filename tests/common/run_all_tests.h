#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// The exit code CTest reads as "skipped" (SKIP_RETURN_CODE, set by miravet_add_gtest).
inline constexpr int kAllTestsSkipped = 77;

// RUN_ALL_TESTS for the shared mains. CTest runs one suite per process, so a run in which every
// case skipped itself (a missing tool, say) is reported as skipped rather than passed.
//
// With MIRAVET_LIST_SUITE_FILES set, nothing runs: every case is printed as
// "<suite> <1 if it runs without --gtest_also_run_disabled_tests, else 0> <file>", one a line, so
// that CTest can give each suite of a program that holds several tests the settings of its own.
inline int runAllTests()
{
    if (const char* list = std::getenv("MIRAVET_LIST_SUITE_FILES"); list != nullptr && *list != '\0') {
        const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
        for (int i = 0; i < unit.total_test_suite_count(); ++i) {
            const testing::TestSuite& suite = *unit.GetTestSuite(i);
            const bool suiteRuns = std::strncmp(suite.name(), "DISABLED_", 9) != 0;
            for (int j = 0; j < suite.total_test_count(); ++j) {
                const testing::TestInfo& info = *suite.GetTestInfo(j);
                const bool runs = suiteRuns && std::strncmp(info.name(), "DISABLED_", 9) != 0;
                std::printf("%s %d %s\n", suite.name(), runs ? 1 : 0, info.file());
            }
        }
        return 0;
    }
    const int rc = RUN_ALL_TESTS();
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    if (rc == 0 && unit.skipped_test_count() > 0 && unit.successful_test_count() == 0) {
        return kAllTestsSkipped;
    }
    return rc;
}
