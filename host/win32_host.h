#pragma once

// The host's steps that speak Win32 directly. No Qt header comes in here: the Qt side calls these
// from a few Windows-only lines (main.cpp, windows_host_steps.cpp), and the Windows cross-build
// runs them in a probe program under wine. The decisions (console branches, placement arithmetic,
// title-bar theme) build on every system, so their tables run in the Linux tests.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Win32Host {

// ---- Console ---------------------------------------------------------------------------------

enum class ConsoleStream { Output, Error };

// The operating-system calls of the console step, so that every branch can be driven by fakes.
struct ConsoleCalls {
    std::function<bool()> attachToParent;              // AttachConsole(ATTACH_PARENT_PROCESS)
    std::function<bool()> debuggerPresent;             // IsDebuggerPresent()
    std::function<bool()> allocConsole;                // AllocConsole()
    std::function<bool(ConsoleStream)> reopenOnConsole; // freopen_s(…, "CONOUT$", "w", stream)
    std::function<void(int descriptor)> duplicateOutput; // _dup2(_fileno(stdout), descriptor)
    std::function<void()> resyncStreams;               // the C++ streams follow the reopened ones
};

enum class ConsoleOutcome {
    Attached, // the parent's console (a program started from a command prompt)
    Opened,   // a console of its own, under a debugger
    None,     // no console: the standard streams are left as they are
};

// Attaches to the parent's console; only when that fails and a debugger is present, opens a
// console of its own and points standard output and error at it.
ConsoleOutcome openConsole(const ConsoleCalls& calls);

// ---- Placement -------------------------------------------------------------------------------

// The window's outer rectangle in physical pixels.
struct Placement {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Placement&) const = default;
};

// Logical origin and outer size scaled by dpi / 96, each truncated toward zero.
Placement scaledPlacement(unsigned dpi, int x, int y, int width, int height);

// ---- Title bar -------------------------------------------------------------------------------

// The value for the immersive dark-mode attribute after reading "AppsUseLightTheme": nothing when
// the read did not succeed (some systems fill the buffer even when they refuse the value's type,
// so only the status counts), else 1 for 0 (dark) and 0 for any other number.
std::optional<uint32_t> darkTitleBarFor(long readStatus, uint32_t value);

// The message that tells top-level windows the accent colour or theme changed.
constexpr unsigned kColorizationChangedMessage = 0x0320; // WM_DWMCOLORIZATIONCOLORCHANGED

#ifdef _WIN32

// ---- The real calls --------------------------------------------------------------------------

ConsoleCalls realConsoleCalls();

// CoInitializeEx single-threaded; returns its result. `endCom` balances it only when it
// succeeded (a later start on this thread, such as the toolkit's own, gets S_FALSE and balances
// itself).
long startCom();
void endCom(long startResult);

// A wide text as UTF-8; a null input, an empty text or invalid UTF-16 gives an empty text.
std::string toUtf8(const wchar_t* text);
// The program's arguments from the wide command line, the program path left out; an argument
// that is not valid UTF-16 is an empty text at its place. Empty when the line cannot be split.
std::vector<std::string> commandLineArgumentsUtf8();

// The DPI of the monitor nearest the given (unscaled) point; 96 means 100 %.
unsigned monitorDpiNear(int x, int y);
// Places the window (still hidden) at the logical origin with the logical outer size, scaled for
// the monitor nearest the origin. Returns the rectangle it asked for.
Placement placeWindow(void* hwnd, int x, int y, int width, int height);

// Reads the user's light-theme setting and sets the window's dark title bar from it; returns the
// attribute value it set, or nothing when the setting could not be read.
std::optional<uint32_t> applySystemTheme(void* hwnd);
// For a native message (a MSG): re-applies the theme when it is the colour-change message for
// `hwnd`. Returns whether it was.
bool followThemeChange(const void* message, void* hwnd);

#endif

}  // namespace Win32Host
