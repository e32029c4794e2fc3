#pragma once

#include <QByteArray>
#include <QStandardPaths>
#include <QString>

// The program's data folder as the program finds it with HOME at `home` (the store's attachment
// folder and the before-import backup live there; tests of Qt code run in QStandardPaths' test
// mode, which derives it from HOME alone). Works while HOME points elsewhere.
inline QString dataFolderOfHome(const QString& home)
{
    const QByteArray saved = qgetenv("HOME");
    qputenv("HOME", home.toUtf8());
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    qputenv("HOME", saved);
    return folder;
}
