#pragma once

#include <QString>
#include <QStringList>

// What the host tells the engine at start: where the assets and the application library are,
// which entry point to call and with which arguments.
struct EngineSettings {
    // Folder of the engine's own assets (may not exist; nothing is read from it yet).
    QString assetsPath;
    // The application library, without "lib" prefix or ".so" suffix (QLibrary adds them).
    QString appLibraryPath;
    // Entry point to call; empty means the default, miravet_app_main.
    QString entryPointName;
    // The program's command-line arguments without the program name, each as UTF-8.
    QList<QByteArray> arguments;
};

// Signature of the application library's entry point: the arguments as a count and an array
// of UTF-8 texts. A non-zero result means the application could not start.
using AppEntryPoint = int (*)(int argc, const char* const* argv);

inline constexpr const char* kDefaultEntryPoint = "miravet_app_main";
