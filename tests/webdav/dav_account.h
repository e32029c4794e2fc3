#pragma once

// The account every WebDAV test server is set up with, and reading back what a server stored.

#include <QByteArray>
#include <QFile>
#include <QString>

inline const QString kDavUser = QStringLiteral("student");
// Non-ASCII on purpose: the Basic credentials are the UTF-8 bytes.
inline const QString kDavPassword = QStringLiteral("应用密码-2026");

// The bytes of a file, or none if it cannot be read.
inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
