#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

// One request as the test server received it.
struct RecordedRequest {
    QString scheme;  // "http" or "https"
    QString host;    // from the Host header, without the port
    QByteArray method;
    QString path;    // without the query
    QString query;   // without the "?"
    QList<QPair<QByteArray, QByteArray>> headers;  // in the order received
    QByteArray body;
    // Milliseconds since the server started, when the whole request had arrived.
    qint64 receivedAtMs = 0;

    // The first value of a header, name compared without case.
    std::optional<QByteArray> header(const QByteArray& name) const
    {
        for (const auto& h : headers)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
        return std::nullopt;
    }

    // The value of the first cookie called `name` in the Cookie header; empty when absent.
    QByteArray cookie(const QByteArray& name) const
    {
        const QByteArray all = header("cookie").value_or(QByteArray());
        for (const QByteArray& part : all.split(';')) {
            const QByteArray trimmed = part.trimmed();
            const qsizetype eq = trimmed.indexOf('=');
            if (eq > 0 && trimmed.left(eq) == name)
                return trimmed.mid(eq + 1);
        }
        return {};
    }
};
