#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

// The exit code CTest reads as "skipped" (SKIP_RETURN_CODE, set by miravet_add_gtest).
inline constexpr int kAllTestsSkipped = 77;

// Whether `name` matches the GoogleTest filter pattern `pattern` ('*' any text, '?' one character).
inline bool matchesPattern(const char* pattern, const char* name)
{
    if (*pattern == '\0') {
        return *name == '\0';
    }
    if (*pattern == '*') {
        return matchesPattern(pattern + 1, name) || (*name != '\0' && matchesPattern(pattern, name + 1));
    }
    return *name != '\0' && (*pattern == '?' || *pattern == *name) && matchesPattern(pattern + 1, name + 1);
}

// Whether `name` matches one of the ':'-separated patterns of `patterns`.
inline bool matchesAnyPattern(const std::string& patterns, const std::string& name)
{
    size_t start = 0;
    for (;;) {
        const size_t end = patterns.find(':', start);
        if (matchesPattern(patterns.substr(start, end - start).c_str(), name.c_str())) {
            return true;
        }
        if (end == std::string::npos) {
            return false;
        }
        start = end + 1;
    }
}

// Leaves out the cases that the file named by MIRAVET_TEST_SKIP_FILE lists, each on a line
// "case <Suite.Case>" (patterns as in --gtest_filter) with its reason after "#"; other lines are
// for whoever runs the tests. tools/sanitize.sh lists there the cases that cannot run under the
// sanitizers. Each case left out is named on the way, so a run never hides one silently.
inline void leaveOutListedCases()
{
    const char* path = std::getenv("MIRAVET_TEST_SKIP_FILE");
    if (path == nullptr || *path == '\0') {
        return;
    }
    std::ifstream in(path);
    std::string negative;
    for (std::string line; std::getline(in, line);) {
        line = line.substr(0, line.find('#'));
        if (line.rfind("case ", 0) != 0) {
            continue;
        }
        const size_t begin = line.find_first_not_of(" \t", 5);
        if (begin == std::string::npos) {
            continue;
        }
        const std::string name = line.substr(begin, line.find_first_of(" \t", begin) - begin);
        negative += (negative.empty() ? "" : ":") + name;
    }
    if (negative.empty()) {
        return;
    }
    const std::string filter = GTEST_FLAG_GET(filter);
    const size_t dash = filter.find('-');
    const std::string positive = dash == std::string::npos ? filter : filter.substr(0, dash);
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    for (int i = 0; i < unit.total_test_suite_count(); ++i) {
        const testing::TestSuite& suite = *unit.GetTestSuite(i);
        for (int j = 0; j < suite.total_test_count(); ++j) {
            const std::string full = std::string(suite.name()) + "." + suite.GetTestInfo(j)->name();
            if (matchesAnyPattern(positive.empty() ? "*" : positive, full) && matchesAnyPattern(negative, full)) {
                std::printf("[ left out ] %s, as %s lists it\n", full.c_str(), path);
            }
        }
    }
    GTEST_FLAG_SET(filter, filter + (dash == std::string::npos ? "-" : ":") + negative);
}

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
    leaveOutListedCases();
    const int rc = RUN_ALL_TESTS();
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    if (rc == 0 && unit.skipped_test_count() > 0 && unit.successful_test_count() == 0) {
        return kAllTestsSkipped;
    }
    return rc;
}
