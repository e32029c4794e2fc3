// Runs the host's Win32 steps and the box store's Windows file layer with real Win32 calls (under
// wine in the tests) and writes what it saw to a file, one fact a line, for win32_probe_test.
//
//   velkaro_probe all <out> <box folder>   every check; starts itself again for the parts that
//                                          need a second process
//   velkaro_probe args-child <out> ...     writes the arguments it got after <out>
//   velkaro_probe place-child <out>        places a hidden window and writes its rectangle
//   velkaro_probe box-child <out> <folder> opens the box "probe", writes the outcome, closes it
//
// It is a Windows program like the host (wide GUI entry point, the host's resources linked in).
#include "win32_host.h"

#include <quarn/quarn_impl.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// Set by wWinMain before any check runs, since report has no other way to know its file. Child
// processes get the same path and add their lines to the same file.
std::wstring g_out;

// Asks for the length first and converts second. The length is passed explicitly, so no terminator
// is counted; empty or unconvertible text gives an empty string.
std::wstring wide(const std::string& text)
{
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring out(size_t(n > 0 ? n : 0), L'\0');
    if (n > 0) {
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n);
    }
    return out;
}

void report(const std::string& line)
{
    // Append access puts each write at the end of the file, and opening it anew for each line lets
    // parent and child write in turn without holding it. If it cannot be opened, the line is
    // dropped.
    HANDLE file = ::CreateFileW(g_out.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return;
    }
    const std::string text = line + "\n";
    DWORD written = 0;
    ::WriteFile(file, text.data(), DWORD(text.size()), &written, nullptr);
    ::CloseHandle(file);
}

std::string hex(long value)
{
    // Failure codes are negative as a long; the cast prints them in their usual form, such as
    // 0x80010106. With the prefix, eight digits and the terminator that takes 11 of the 16
    // characters.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%lx", static_cast<unsigned long>(value));
    return buffer;
}

std::wstring selfPath()
{
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

// Starts this program again with `arguments` and waits for it.
void runChild(const std::wstring& arguments)
{
    // The program path is quoted because it may hold blanks; the caller quotes its own arguments.
    // CreateProcessW may write into the command line, so it gets this string's own buffer and not
    // a literal.
    std::wstring line = L"\"" + selfPath() + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // Handles are not inherited, so a child has to open the box files itself and meets the
    // parent's lock as a stranger would.
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        report("child-failed " + std::to_string(::GetLastError()));
        return;
    }
    ::WaitForSingleObject(process.hProcess, 60000);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
}

const wchar_t* const kPersonalize = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

LRESULT CALLBACK windowProcedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    // followThemeChange takes a whole message, while a window procedure gets its parts, so the
    // message is put together again; the time and the cursor position stay zero.
    MSG msg{};
    msg.hwnd = hwnd;
    msg.message = message;
    msg.wParam = wparam;
    msg.lParam = lparam;
    // Only a message that was taken as a theme change is reported and ends here. Everything else
    // needs the default handling, including the messages that arrive while the window is still
    // being created.
    if (Win32Host::followThemeChange(&msg, hwnd)) {
        report("theme change-followed");
        return 0;
    }
    return ::DefWindowProcW(hwnd, message, wparam, lparam);
}

HWND hiddenWindow()
{
    // A second registration of the same class name would fail, so it is done once per process.
    static bool registered = false;
    HINSTANCE module = ::GetModuleHandleW(nullptr);
    if (!registered) {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = windowProcedure;
        windowClass.hInstance = module;
        windowClass.lpszClassName = L"VelkaroProbe";
        ::RegisterClassW(&windowClass);
        registered = true;
    }
    // The style lacks WS_VISIBLE, so the window stays hidden unless something shows it, which
    // placeChild reports.
    return ::CreateWindowExW(0, L"VelkaroProbe", L"Miravet", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, module, nullptr);
}

void checkConsole()
{
    Win32Host::ConsoleCalls calls = Win32Host::realConsoleCalls();
    bool allocated = false;
    // The wrapper needs this copy: calling calls.allocConsole from inside its own replacement
    // would never end.
    const auto realAlloc = calls.allocConsole;
    calls.allocConsole = [&] {
        allocated = true;
        return realAlloc();
    };
    const auto outcome = Win32Host::openConsole(calls);
    const char* name = outcome == Win32Host::ConsoleOutcome::Attached ? "attached"
                       : outcome == Win32Host::ConsoleOutcome::Opened ? "opened"
                                                                       : "none";
    report(std::string("console outcome ") + name);
    // Tells whether a console was asked for, not whether one was made: outcome "none" with alloc 1
    // means that the attempt failed.
    report(std::string("console alloc ") + (allocated ? "1" : "0"));
    report(std::string("console window ") + (::GetConsoleWindow() ? "1" : "0"));
}

void checkCom()
{
    // The order matters: the host's start comes first, as in the program. A second start in the
    // same mode then gives 0x1 (S_FALSE), one in a different mode 0x80010106 (RPC_E_CHANGED_MODE).
    const long ours = Win32Host::startCom();
    // What the toolkit's own start on this thread then gets.
    const HRESULT theirs = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    report("com first " + hex(ours));
    report("com second " + hex(theirs));
    // S_FALSE counts as success too, and each successful start needs its own CoUninitialize; a
    // failed one must not get any.
    if (SUCCEEDED(theirs)) {
        ::CoUninitialize();
    }
    Win32Host::endCom(ours);
}

void checkTheme()
{
    HKEY key = nullptr;
    ::RegCreateKeyExW(HKEY_CURRENT_USER, kPersonalize, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
    // One window serves all cases and has to live past the loop: the message sent there runs
    // windowProcedure before SendMessageW returns, so its line follows those of the cases.
    HWND window = hiddenWindow();
    struct Case {
        const char* name;
        DWORD type;
        DWORD number;
    };
    // The number is used for the REG_DWORD cases alone; "absent" writes no value at all, and the
    // loop deletes the previous case's value before each one.
    const Case cases[] = {{"absent", REG_NONE, 0}, {"0", REG_DWORD, 0}, {"1", REG_DWORD, 1},
                          {"2", REG_DWORD, 2},     {"text", REG_SZ, 0}};
    for (const Case& c : cases) {
        ::RegDeleteValueW(key, L"AppsUseLightTheme");
        if (c.type == REG_DWORD) {
            ::RegSetValueExW(key, L"AppsUseLightTheme", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&c.number),
                             sizeof c.number);
        } else if (c.type == REG_SZ) {
            // With its terminator this text takes 4 bytes, as many as a DWORD, so the size cannot
            // give it away and the type has to.
            const wchar_t text[] = L"0";
            ::RegSetValueExW(key, L"AppsUseLightTheme", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text);
        }
        const auto set = Win32Host::applySystemTheme(window);
        report(std::string("theme ") + c.name + " " + (set ? std::to_string(*set) : "nothing"));
    }
    ::SendMessageW(window, Win32Host::kColorizationChangedMessage, 0, 0);
    ::RegDeleteValueW(key, L"AppsUseLightTheme");
    ::RegCloseKey(key);
    ::DestroyWindow(window);
}

void checkPlacement()
{
    HKEY key = nullptr;
    ::RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                      nullptr);
    for (DWORD dpi : {96u, 120u, 144u}) {
        // The DPI is read once per process: each setting gets a process of its own.
        ::RegSetValueExW(key, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi), sizeof dpi);
        // runChild returns after the child has ended or its wait has run out, so the child
        // normally reads this setting before the next one is written.
        runChild(L"place-child \"" + g_out + L"\"");
    }
    // Leaves the setting at 96, so that the last case's 144 does not reach programs started later.
    const DWORD normal = 96;
    ::RegSetValueExW(key, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&normal), sizeof normal);
    ::RegCloseKey(key);
}

void placeChild()
{
    HWND window = hiddenWindow();
    const auto placed = Win32Host::placeWindow(window, 40, 30, 1050, 680);
    RECT outer{};
    ::GetWindowRect(window, &outer);
    // Writes the DPI, the rectangle Windows reports, and then the one placeWindow says it asked
    // for, so that the two can be compared. The right and bottom edges lie just outside the
    // window, so plain differences give the size.
    report("place " + std::to_string(Win32Host::monitorDpiNear(40, 30)) + " " + std::to_string(outer.left) + " "
           + std::to_string(outer.top) + " " + std::to_string(outer.right - outer.left) + " "
           + std::to_string(outer.bottom - outer.top) + " " + (::IsWindowVisible(window) ? "visible" : "hidden")
           + " asked " + std::to_string(placed.x) + " " + std::to_string(placed.y) + " "
           + std::to_string(placed.width) + " " + std::to_string(placed.height));
    ::DestroyWindow(window);
}

// Five arguments follow the mode and the output file, so the child should count five. In the
// literal, the blank after each \x escape also ends it, since an escape takes in every hex digit
// that follows.
void checkArguments()
{
    // The flag, a text with a blank, a lone surrogate, Chinese text and an empty argument.
    runChild(L"args-child \"" + g_out + L"\" --lan \"a b\" \xD800 \x5F85\x529E \"\"");
}

void argsChild()
{
    const auto args = Win32Host::commandLineArgumentsUtf8();
    // The first two are this probe's own (the mode and the output file).
    report("args count " + std::to_string(args.size() < 2 ? 0 : args.size() - 2));
    // The brackets keep blanks visible and let an empty argument show as "args []".
    for (size_t i = 2; i < args.size(); ++i) {
        report("args [" + args[i] + "]");
    }
}

// The value found lies inside the block, so it is copied into the returned string. A missing or
// empty entry gives "-".
std::string versionText(const std::vector<BYTE>& block, const std::wstring& language, const wchar_t* name)
{
    void* value = nullptr;
    UINT length = 0;
    const std::wstring query = L"\\StringFileInfo\\" + language + L"\\" + name;
    if (!::VerQueryValueW(block.data(), query.c_str(), &value, &length) || length == 0) {
        return "-";
    }
    return Win32Host::toUtf8(static_cast<const wchar_t*>(value));
}

void checkResources()
{
    const std::wstring self = selfPath();
    DWORD ignored = 0;
    // A program without version data has size 0, which makes the block empty and skips this part.
    std::vector<BYTE> block(::GetFileVersionInfoSizeW(self.c_str(), &ignored));
    if (!block.empty() && ::GetFileVersionInfoW(self.c_str(), 0, DWORD(block.size()), block.data())) {
        struct Translation {
            WORD language;
            WORD codePage;
        }* translation = nullptr;
        UINT length = 0;
        if (::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                             &length)
            && length >= sizeof(Translation)) {
            wchar_t language[16];
            // The string tables are named by language and code page as eight hex digits: 0x0409
            // and 0x04b0 give "040904b0". The first pair listed is the one used.
            std::swprintf(language, 16, L"%04x%04x", translation->language, translation->codePage);
            for (const wchar_t* name : {L"FileVersion", L"ProductVersion", L"FileDescription", L"InternalName",
                                        L"ProductName", L"OriginalFilename"}) {
                report("version " + Win32Host::toUtf8(name) + " " + versionText(block, language, name));
            }
        }
    }

    HMODULE module = ::GetModuleHandleW(nullptr);
    // Type 24 is RT_MANIFEST, and 1 is the id under which a program's own manifest is stored.
    if (HRSRC manifest = ::FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) {
        const char* bytes = static_cast<const char*>(::LockResource(::LoadResource(module, manifest)));
        std::string text(bytes, ::SizeofResource(module, manifest));
        // Line breaks become blanks because the output holds one fact a line.
        for (char& c : text) {
            if (c == '\r' || c == '\n') {
                c = ' ';
            }
        }
        report("manifest " + text);
    }

    HRSRC group = ::FindResourceW(module, MAKEINTRESOURCEW(101), MAKEINTRESOURCEW(14)); // RT_GROUP_ICON
    if (!group) {
        report("icons none");
        return;
    }
    const BYTE* bytes = static_cast<const BYTE*>(::LockResource(::LoadResource(module, group)));
    // The group starts with three 16-bit fields, the last being the count at offset 4. Entries of
    // 14 bytes follow from offset 6, so the third one starts at 6 + 28 = 34.
    const WORD count = *reinterpret_cast<const WORD*>(bytes + 4);
    for (WORD i = 0; i < count; ++i) {
        // GRPICONDIRENTRY: width, height, colours, reserved, planes, bit count, bytes, id.
        const BYTE* entry = bytes + 6 + 14 * i;
        // One byte cannot hold 256, so the icon format writes that size as 0.
        const int width = entry[0] == 0 ? 256 : entry[0];
        const int height = entry[1] == 0 ? 256 : entry[1];
        const WORD bits = *reinterpret_cast<const WORD*>(entry + 6);
        const WORD id = *reinterpret_cast<const WORD*>(entry + 12);
        // The group only lists the images; each is a resource of its own, found by the id in its
        // entry.
        HRSRC image = ::FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(3)); // RT_ICON
        report("icon " + std::to_string(width) + " " + std::to_string(height) + " " + std::to_string(bits) + " "
               + (image && ::SizeofResource(module, image) > 0 ? "present" : "missing"));
    }
}

// The box store on the real Windows file layer.
class Store {
public:
    explicit Store(const std::string& folder) : m_quarn(m_scheduler) { m_quarn.init(folder); }
    quarn::Result<std::shared_ptr<quarn::BoxImpl>> open()
    {
        auto opened = m_quarn.openBox("probe");
        return opened.result();
    }

private:
    // Declared before m_quarn, which is built with it and has to be destroyed first.
    quarn::InlineScheduler m_scheduler;
    quarn::QuarnImpl m_quarn;
};

std::string narrowArg(const wchar_t* text)
{
    return Win32Host::toUtf8(text);
}

// Turns keys and values into text, so that the box's state before and after a reopening can be
// compared with ==.
std::map<std::string, std::string> contents(quarn::BoxImpl& box)
{
    std::map<std::string, std::string> out;
    for (const auto& [key, value] : box.toMap()) {
        out[key.toString()] = value ? value->toString() : "null";
    }
    return out;
}

void boxChild(const std::string& folder)
{
    Store store(folder);
    auto box = store.open();
    if (!box) {
        // A lock held by another process is told apart from other errors, because it is the
        // expected outcome while checkBox has the box open.
        report(std::string("box child ") + (box.error().isLocked() ? "locked" : "error " + box.error().toString()));
        return;
    }
    report("box child opened " + std::to_string(box.value()->toMap().size()));
    box.value()->close();
}

bool fileThere(const std::string& path)
{
    return ::GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void checkBox(const std::string& folder)
{
    const std::wstring childArgs = L"box-child \"" + g_out + L"\" \"" + wide(folder) + L"\"";
    std::map<std::string, std::string> before;
    {
        Store store(folder);
        auto opened = store.open();
        if (!opened) {
            report("box open-failed " + opened.error().toString());
            return;
        }
        auto box = opened.value();
        // Sixty keys are written, the 20 multiples of three then get numbers (key3 becomes 3000),
        // and nine keys from key1 to key57 are deleted. That leaves 51 entries, and leaves
        // replaced and deleted ones for the compaction to deal with.
        for (int i = 0; i < 60; ++i) {
            box->put("key" + std::to_string(i), std::string("值 ") + std::to_string(i));
        }
        for (int i = 0; i < 60; i += 3) {
            box->put("key" + std::to_string(i), int64_t(i) * 1000);
        }
        for (int i = 1; i < 60; i += 7) {
            box->deleteKey("key" + std::to_string(i));
        }
        auto compacted = box->compact();
        report("box compact " + (compacted.result() ? std::string("ok") : compacted.result().error().toString()));
        // Written after the compaction, so the reopening also checks that later writes are kept.
        // It brings the box to 52 entries.
        box->put("after", "compaction");
        before = contents(*box);
        // A second process while this one holds the box.
        runChild(childArgs);
        auto closed = box->close();
        report("box close " + (closed.result() ? std::string("ok") : closed.result().error().toString()));
    }
    // And after it let go.
    runChild(childArgs);
    {
        Store store(folder);
        auto opened = store.open();
        if (!opened) {
            report("box reopen-failed " + opened.error().toString());
            return;
        }
        report("box reopen " + std::to_string(opened.value()->toMap().size()) + " "
               + (contents(*opened.value()) == before ? "same" : "different"));
        opened.value()->close();
    }
    // A write cut short by a crash: the damaged tail is cut off at the next opening (the opening
    // scan's view of the file must be gone by then, or Windows refuses to shorten the file).
    {
        // Opened with no sharing, which works only while nobody else has the file open: the box
        // must be closed before, and this handle closed before the next opening.
        HANDLE data = ::CreateFileW(wide(folder + "\\probe.quarn").c_str(), FILE_APPEND_DATA, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        const char junk[] = "\x07\x00\x00\x00cut";
        DWORD written = 0;
        ::WriteFile(data, junk, sizeof junk, &written, nullptr);
        ::CloseHandle(data);
        Store store(folder);
        auto opened = store.open();
        if (!opened) {
            report("box recover-failed " + opened.error().toString());
            return;
        }
        // The count should still be 52 and the contents unchanged: cutting the tail must not cost
        // any complete entry.
        report("box recovered " + std::to_string(opened.value()->toMap().size()) + " "
               + (contents(*opened.value()) == before ? "same" : "different"));
        // This entry should bring the next opening to 53. Were the damage still in front of it,
        // that opening could not read as far as this.
        opened.value()->put("behind", "the cut");
        opened.value()->close();
    }
    {
        Store store(folder);
        auto opened = store.open();
        report("box after-cut " + (opened ? std::to_string(opened.value()->toMap().size()) : opened.error().toString()));
        if (opened) {
            opened.value()->close();
        }
    }
    // Looked at after the last close, when no box of this process is open any more.
    report(std::string("box lock-file ") + (fileThere(folder + "\\probe.lock") ? "left" : "gone"));
    report(std::string("box compaction-file ") + (fileThere(folder + "\\probe.quarnc") ? "left" : "gone"));
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    int count = 0;
    // The command line given to wWinMain is one unsplit string without the program name; splitting
    // the full one makes args[1] the mode and args[2] the output file.
    wchar_t** args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!args || count < 3) {
        return 2;
    }
    const std::wstring mode = args[1];
    g_out = args[2];
    if (mode == L"all" && count >= 4) {
        checkConsole();
        checkCom();
        checkArguments();
        checkTheme();
        checkPlacement();
        checkResources();
        checkBox(narrowArg(args[3]));
        // Being the last line, it shows that every check ran to its end; after a crash it would be
        // missing.
        report("done");
    } else if (mode == L"args-child") {
        argsChild();
    } else if (mode == L"place-child") {
        placeChild();
    } else if (mode == L"box-child" && count >= 4) {
        boxChild(narrowArg(args[3]));
    } else {
        // An unknown mode, or a missing folder for the modes that need one, ends with 2 and writes
        // nothing to the output file.
        return 2;
    }
    ::LocalFree(args);
    return 0;
}
