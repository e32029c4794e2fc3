/*
 * Wraps the Win32 unit in steps that take Qt types, and holds the state that has to last between
 * them: the COM start result and the theme filter. beforeStart() stores the result that
 * afterLoop() hands back, so the two belong on the same thread.
 */
#include "windows_host_steps.h"

#ifdef Q_OS_WIN
#include "win32_host.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QWindow>
#endif

namespace WindowsHostSteps {

#ifdef Q_OS_WIN
namespace {

// Negative counts as a failed start, so afterLoop() without beforeStart() shuts nothing down.
long g_comStart = -1;

// Re-reads the theme setting when the window is told the accent colour changed.
class ThemeFollower : public QAbstractNativeEventFilter {
public:
    void* window = nullptr;
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (window && type == "windows_generic_MSG") {
            Win32Host::followThemeChange(message, window);
        }
        // False lets the message travel on to Qt, which still has to handle it.
        return false;
    }
};

}  // namespace
#endif

void beforeStart()
{
#ifdef Q_OS_WIN
    Win32Host::openConsole(Win32Host::realConsoleCalls());
    g_comStart = Win32Host::startCom();
#endif
}

void afterWindowCreated(QWindow* window, QPoint origin, QSize size)
{
#ifdef Q_OS_WIN
    void* hwnd = reinterpret_cast<void*>(window->winId());
    Win32Host::placeWindow(hwnd, origin.x(), origin.y(), size.width(), size.height());
    Win32Host::applySystemTheme(hwnd);
    // Static because the application keeps only a pointer to the filter; a later call points the
    // same object at the new window.
    static ThemeFollower follower;
    follower.window = hwnd;
    QCoreApplication::instance()->installNativeEventFilter(&follower);
#else
    Q_UNUSED(window);
    Q_UNUSED(origin);
    Q_UNUSED(size);
#endif
}

void afterLoop()
{
#ifdef Q_OS_WIN
    Win32Host::endCom(g_comStart);
#endif
}

#ifdef Q_OS_WIN
QList<QByteArray> commandLineArguments()
{
    QList<QByteArray> args;
    for (const std::string& arg : Win32Host::commandLineArgumentsUtf8()) {
        args.append(QByteArray::fromStdString(arg));
    }
    return args;
}
#endif

}  // namespace WindowsHostSteps
