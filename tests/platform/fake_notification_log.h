#pragma once

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>

// The calls of `method` the test notification service (fake_notification_service.cpp) received,
// from its log of one JSON object a line, in order.
inline QList<QJsonObject> fakeNotificationCalls(const QString& logPath, const QString& method)
{
    QList<QJsonObject> out;
    QFile file(logPath);
    if (!file.open(QIODevice::ReadOnly)) {
        return out;
    }
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.isEmpty()) {
            continue;
        }
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (object.value(QStringLiteral("method")).toString() == method) {
            out.append(object);
        }
    }
    return out;
}
