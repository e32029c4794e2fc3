// The decisions of the host's Win32 unit, driven on Linux: the window's placement for a DPI, the
// title-bar value for a read of the theme setting, and every branch of the console step with fake
// operating-system calls. The real calls run under wine (win32_probe_test).
#include "win32_host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Win32Host;

namespace {

TEST(Win32HostPlacement, ScalesOriginAndOuterSizeAndTruncates)
{
    struct Case {
        unsigned dpi;
        Placement expected;
    };
    const Case cases[] = {
        {96, {40, 30, 1050, 680}},   {120, {50, 37, 1312, 850}}, {144, {60, 45, 1575, 1020}},
        {192, {80, 60, 2100, 1360}}, {72, {30, 22, 787, 510}},   {168, {70, 52, 1837, 1190}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scaledPlacement(c.dpi, 40, 30, 1050, 680), c.expected) << c.dpi;
    }
    // Truncation is toward zero on both sides of the origin (a monitor left of the primary one).
    EXPECT_EQ(scaledPlacement(120, -41, -31, 1050, 680), (Placement{-51, -38, 1312, 850}));
}

TEST(Win32HostTheme, OnlyASuccessfulReadSetsTheTitleBar)
{
    const long ok = 0;
    const long notFound = 2;        // ERROR_FILE_NOT_FOUND: no key or no value
    const long unsupportedType = 1630; // ERROR_UNSUPPORTED_TYPE: a text where a number belongs
    EXPECT_EQ(darkTitleBarFor(ok, 0), 1u);
    EXPECT_EQ(darkTitleBarFor(ok, 1), 0u);
    EXPECT_EQ(darkTitleBarFor(ok, 2), 0u);
    EXPECT_EQ(darkTitleBarFor(ok, 0xffffffffu), 0u);
    EXPECT_EQ(darkTitleBarFor(notFound, 0), std::nullopt);
    // Some systems fill the buffer even when they refuse the type: the status alone decides.
    EXPECT_EQ(darkTitleBarFor(unsupportedType, 0), std::nullopt);
    EXPECT_EQ(darkTitleBarFor(unsupportedType, 1), std::nullopt);
}

// Fake console calls: each records its name; the results come from the case.
struct FakeConsole {
    bool attach = false;
    bool debugger = false;
    bool alloc = true;
    bool reopenOut = true;
    bool reopenErr = true;
    std::vector<std::string> calls;

    ConsoleCalls table()
    {
        ConsoleCalls c;
        c.attachToParent = [this] { return note("attach", attach); };
        c.debuggerPresent = [this] { return note("debugger", debugger); };
        c.allocConsole = [this] { return note("alloc", alloc); };
        c.reopenOnConsole = [this](ConsoleStream s) {
            return s == ConsoleStream::Output ? note("reopen stdout", reopenOut) : note("reopen stderr", reopenErr);
        };
        c.duplicateOutput = [this](int fd) { calls.push_back("dup2 " + std::to_string(fd)); };
        c.resyncStreams = [this] { calls.push_back("resync"); };
        return c;
    }
    bool note(const std::string& name, bool result)
    {
        calls.push_back(name);
        return result;
    }
};

TEST(Win32HostConsole, EveryBranch)
{
    using Calls = std::vector<std::string>;
    struct Case {
        const char* name;
        FakeConsole fake;
        ConsoleOutcome outcome;
        Calls calls;
    };
    auto fake = [](bool attach, bool debugger, bool alloc, bool out, bool err) {
        FakeConsole f;
        f.attach = attach;
        f.debugger = debugger;
        f.alloc = alloc;
        f.reopenOut = out;
        f.reopenErr = err;
        return f;
    };
    std::vector<Case> cases = {
        {"started from a command prompt", fake(true, true, true, true, true), ConsoleOutcome::Attached, {"attach"}},
        {"started from the desktop", fake(false, false, true, true, true), ConsoleOutcome::None,
         {"attach", "debugger"}},
        {"under a debugger", fake(false, true, true, true, true), ConsoleOutcome::Opened,
         {"attach", "debugger", "alloc", "reopen stdout", "reopen stderr", "resync"}},
        {"no console can be made", fake(false, true, false, true, true), ConsoleOutcome::None,
         {"attach", "debugger", "alloc"}},
        {"standard output cannot be reopened", fake(false, true, true, false, true), ConsoleOutcome::Opened,
         {"attach", "debugger", "alloc", "reopen stdout", "dup2 1", "reopen stderr", "resync"}},
        {"standard error cannot be reopened", fake(false, true, true, true, false), ConsoleOutcome::Opened,
         {"attach", "debugger", "alloc", "reopen stdout", "reopen stderr", "dup2 2", "resync"}},
        {"neither can", fake(false, true, true, false, false), ConsoleOutcome::Opened,
         {"attach", "debugger", "alloc", "reopen stdout", "dup2 1", "reopen stderr", "dup2 2", "resync"}},
    };
    for (Case& c : cases) {
        EXPECT_EQ(openConsole(c.fake.table()), c.outcome) << c.name;
        EXPECT_EQ(c.fake.calls, c.calls) << c.name;
    }
}

}  // namespace
