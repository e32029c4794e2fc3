#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdlib>

// The home a device process of a sync test was given (--home <folder>), made its profile: HOME
// names it and the folders a desktop could place elsewhere are unset, so every known folder lies
// below it. Empty when the argument is missing.
inline QString takeDeviceHome(const QStringList& args)
{
    const qsizetype at = args.indexOf(QStringLiteral("--home"));
    if (at < 0 || at + 1 >= args.size()) {
        return {};
    }
    const QString home = args[at + 1];
    ::setenv("HOME", QFile::encodeName(home).constData(), 1);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_DOCUMENTS_DIR"}) {
        ::unsetenv(name);
    }
    return home;
}
