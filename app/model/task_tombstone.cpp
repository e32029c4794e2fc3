#include "model/task_tombstone.h"
#include "utils/iso_text.h"

#include "utils/json_utils.h"

Json TaskTombstone::toJson() const
{
    Json out = Json::object();
    out["uid"] = toStdString(uid);
    out["deletedAt"] = isoTextWithOffsetUtf8(deletedAt);
    return out;
}

std::optional<TaskTombstone> TaskTombstone::fromJson(const Json& map)
{
    if (!map.is_object()) {
        return std::nullopt;
    }
    const auto uidIt = map.find("uid");
    if (uidIt == map.end() || !uidIt->is_string()) {
        return std::nullopt;
    }
    const QString uid = asString(*uidIt).value_or(QString());
    if (uid.isEmpty()) {
        return std::nullopt;
    }
    const auto atIt = map.find("deletedAt");
    const auto deletedAt = atIt == map.end() ? std::nullopt : asLocalDateTime(*atIt);
    if (!deletedAt) {
        return std::nullopt;
    }
    return TaskTombstone(uid, *deletedAt);
}

QString TaskTombstone::toString() const
{
    return QStringLiteral("TaskTombstone(uid: %1, deletedAt: %2)").arg(uid, deletedAt.toIso8601String());
}

QString TaskTombstone::ofOccurrence(const QString& taskUid, const QDate& date)
{
    return taskUid + QLatin1Char('@') + date.toString(Qt::ISODate);
}

QString TaskTombstone::ofFollower(const QString& taskUid)
{
    return taskUid + QStringLiteral("~next");
}
