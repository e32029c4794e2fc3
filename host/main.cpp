#include "command_line.h"
#include "main_window.h"
#include "windows_host_steps.h"

#include <QDir>
#include <QGuiApplication>

// The program: opens the hidden window with the engine in it, lets the engine start the
// application library from the data folder, and runs the loop until the window is closed.
int main(int argc, char** argv)
{
    WindowsHostSteps::beforeStart();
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
