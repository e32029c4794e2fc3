#pragma once

#include <QByteArray>
#include <QList>
#include <QPoint>
#include <QSize>
#include <QtGlobal>

class QWindow;

// Steps the host takes only on Windows, through the Win32 unit (win32_host.h): attaching to the
// parent's console, starting COM, placing the hidden window for its monitor's DPI and following
// the user's light/dark setting in the title bar. On other systems each is a no-op, so the start
// sequence reads the same everywhere.
namespace WindowsHostSteps {

// Before the application object: the console, then COM (single-threaded).
void beforeStart();
// Right after the window is created (still hidden): its placement and the dark title bar, which
// then follows every change of the accent colour.
void afterWindowCreated(QWindow* window, QPoint origin, QSize size);
// After the message loop has ended: COM shut-down, when its start succeeded.
void afterLoop();

#ifdef Q_OS_WIN
// The arguments from the wide command line (argv arrives in the ANSI code page), as UTF-8.
QList<QByteArray> commandLineArguments();
#endif

}  // namespace WindowsHostSteps
