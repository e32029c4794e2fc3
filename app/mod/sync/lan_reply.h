#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <cstdint>

// One answer of the LAN sync server: a status, its headers as they go on the wire, and either a
// body or a file streamed from disk. The connection adds Content-Length and "Connection: close".
struct LanReply {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // A file reply: the canonical path and the size announced.
    QString filePath;
    std::int64_t fileSize = 0;

    bool isFile() const { return !filePath.isEmpty(); }
    // The first value of a header (name compared exactly), or an empty array.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
    // The reason phrase of the status line.
    static QByteArray reasonPhrase(int status);
    // Status line and headers, ending with the blank line.
    QByteArray head() const;
};
