/*
 * Keeps the decisions (which console to use, how a rectangle scales, what the title bar gets) in
 * plain functions, with the Windows calls around them. openConsole() receives its system calls as
 * a table, which realConsoleCalls() fills. placeWindow() and applySystemTheme() fetch the DPI or
 * the setting, let the plain function decide and pass the result to the window. The result of
 * startCom() has to be kept for endCom().
 */
#include "win32_host.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <dwmapi.h>
#include <io.h>
#include <objbase.h>
#include <shellapi.h>
#include <shellscalingapi.h>

#include <cstdio>
#include <iostream>
#endif

namespace Win32Host {

ConsoleOutcome openConsole(const ConsoleCalls& calls)
{
    if (calls.attachToParent()) {
        return ConsoleOutcome::Attached;
    }
    // Started from the desktop: a console window would only be in the way, except under a
    // debugger, where it carries the program's output.
    if (!calls.debuggerPresent() || !calls.allocConsole()) {
        return ConsoleOutcome::None;
    }
    if (!calls.reopenOnConsole(ConsoleStream::Output)) {
        calls.duplicateOutput(1);
    }
    // Output is dealt with first because the fallback here makes descriptor 2 a copy of whatever
    // standard output uses by then.
    if (!calls.reopenOnConsole(ConsoleStream::Error)) {
        calls.duplicateOutput(2);
    }
    calls.resyncStreams();
    return ConsoleOutcome::Opened;
}

Placement scaledPlacement(unsigned dpi, int x, int y, int width, int height)
{
    const double scale = dpi / 96.0;
    // The origin is scaled as well as the size. At 120 DPI the factor is 1.25, so 40, 30, 1050,
    // 680 becomes 50, 37, 1312, 850, with 37.5 and 1312.5 cut down.
    return {int(x * scale), int(y * scale), int(width * scale), int(height * scale)};
}

std::optional<uint32_t> darkTitleBarFor(long readStatus, uint32_t value)
{
    if (readStatus != 0) {
        return std::nullopt;
    }
    return value == 0 ? 1u : 0u;
}

#ifdef _WIN32

ConsoleCalls realConsoleCalls()
{
    ConsoleCalls calls;
    calls.attachToParent = [] { return ::AttachConsole(ATTACH_PARENT_PROCESS) != 0; };
    calls.debuggerPresent = [] { return ::IsDebuggerPresent() != 0; };
    calls.allocConsole = [] { return ::AllocConsole() != 0; };
    calls.reopenOnConsole = [](ConsoleStream stream) {
        FILE* reopened = nullptr;
        FILE* target = stream == ConsoleStream::Output ? stdout : stderr;
        // freopen_s returns zero on success, so the comparison turns it into the true that
        // openConsole() expects.
        return ::freopen_s(&reopened, "CONOUT$", "w", target) == 0;
    };
    calls.duplicateOutput = [](int descriptor) { ::_dup2(::_fileno(stdout), descriptor); };
    calls.resyncStreams = [] {
        std::ios::sync_with_stdio();
        // A C++ stream that has failed once drops all further output until its state is cleared,
        // even when a console is there by now.
        std::cout.clear();
        std::cerr.clear();
        std::wcout.clear();
        std::wcerr.clear();
    };
    return calls;
}

long startCom()
{
    return ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

void endCom(long startResult)
{
    if (SUCCEEDED(startResult)) {
        ::CoUninitialize();
    }
}

std::string toUtf8(const wchar_t* text)
{
    if (!text) {
        return {};
    }
    // The first call only measures. Length -1 means the text ends at its null, which is then
    // counted: "abc" gives 4, an empty text 1, and 0 means failure. The flag makes a lone
    // surrogate fail instead of turning into a replacement character.
    const int length = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 0) {
        return {};
    }
    std::string out(size_t(length), '\0');
    if (::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, out.data(), length, nullptr, nullptr) <= 0) {
        return {};
    }
    // Drops the terminator that was counted and written, so "abc" ends with size 3 and no embedded
    // null.
    out.resize(size_t(length - 1));
    return out;
}

std::vector<std::string> commandLineArgumentsUtf8()
{
    std::vector<std::string> args;
    int count = 0;
    // The array and its strings are one allocation, released by the single LocalFree after the
    // loop, so each string is converted before that.
    wchar_t** split = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!split) {
        return args;
    }
    for (int i = 1; i < count; ++i) {
        args.push_back(toUtf8(split[i]));
    }
    ::LocalFree(split);
    return args;
}

unsigned monitorDpiNear(int x, int y)
{
    HMONITOR monitor = ::MonitorFromPoint(POINT{x, y}, MONITOR_DEFAULTTONEAREST);
    UINT dpiX = 0;
    UINT dpiY = 0;
    // Falling back to 96 gives a factor of 1, so the window is placed unscaled rather than with
    // size zero.
    if (!monitor || FAILED(::GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY)) || dpiX == 0) {
        return 96;
    }
    return dpiX;
}

Placement placeWindow(void* hwnd, int x, int y, int width, int height)
{
    const Placement placed = scaledPlacement(monitorDpiNear(x, y), x, y, width, height);
    ::SetWindowPos(static_cast<HWND>(hwnd), nullptr, placed.x, placed.y, placed.width, placed.height,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    return placed;
}

std::optional<uint32_t> applySystemTheme(void* hwnd)
{
    DWORD value = 0;
    DWORD size = sizeof value;
    const LSTATUS status = ::RegGetValueW(HKEY_CURRENT_USER,
                                          L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                                          L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
    const std::optional<uint32_t> dark = darkTitleBarFor(status, value);
    if (dark) {
        // The attribute is read through a pointer as a BOOL, so the value needs a variable of that
        // type and its size.
        const BOOL attribute = BOOL(*dark);
        ::DwmSetWindowAttribute(static_cast<HWND>(hwnd), 20, &attribute, sizeof attribute);
    }
    return dark;
}

bool followThemeChange(const void* message, void* hwnd)
{
    const MSG* msg = static_cast<const MSG*>(message);
    if (!msg || msg->message != kColorizationChangedMessage || msg->hwnd != static_cast<HWND>(hwnd)) {
        return false;
    }
    applySystemTheme(hwnd);
    return true;
}

#endif

}  // namespace Win32Host
