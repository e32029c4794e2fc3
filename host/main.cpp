#include "command_line.h"
#include "main_window.h"
#include "windows_host_steps.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibraryInfo>

namespace {

// Qt's file dialog becomes the desktop's own file picker where the desktop offers the XDG
// portal's file chooser: the portal's platform theme, which hands everything else on to the
// desktop's usual theme, is loaded unless a theme was chosen in the environment. Without the
// portal the program picks files in a sheet of its own (the application decides per pick).
void preferThePortalsFilePicker()
{
#if defined(Q_OS_LINUX)
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORMTHEME")) {
        return;
    }
    const QString plugin = QLibraryInfo::path(QLibraryInfo::PluginsPath) +
                           QStringLiteral("/platformthemes/libqxdgdesktopportal.so");
    if (QFileInfo::exists(plugin)) {
        qputenv("QT_QPA_PLATFORMTHEME", "xdgdesktopportal");
    }
#endif
}

}  // namespace

// The program: opens the hidden window with the engine in it, lets the engine start the
// application library from the data folder, and runs the loop until the window is closed.
int main(int argc, char** argv)
{
    WindowsHostSteps::beforeStart();
    preferThePortalsFilePicker();
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Miravet"));

    const QString dataDir = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data"));
    EngineSettings settings;
    settings.assetsPath = QDir(dataDir).filePath(QStringLiteral("assets"));
    settings.appLibraryPath = QDir(dataDir).filePath(QStringLiteral("app"));
#ifdef Q_OS_WIN
    settings.arguments = WindowsHostSteps::commandLineArguments();
#else
    settings.arguments = applicationArguments(argc, argv);
#endif

    MainWindow window(settings);
    if (!window.open(QStringLiteral("Miravet"), QPoint(40, 30), QSize(1050, 680))) {
        return 1;
    }
    const int code = QGuiApplication::exec();
    window.close();
    WindowsHostSteps::afterLoop();
    return code;
}
