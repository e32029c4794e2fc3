#include "model/task_tombstone.h"
#include "utils/iso_text.h"

#include "utils/json_utils.h"

Json TaskTombstone::toJson() const
{
    Json out = Json::object();
    out["uid"] = toStdString(uid);
    out["deletedAt"] = isoTextWithOffsetUtf8(deletedAt);
    if (const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeSpent).count(); seconds > 0) {
        out["timeSpent"] = seconds;
    }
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
    TaskTombstone out(uid, *deletedAt);
    if (const auto spentIt = map.find("timeSpent");
        spentIt != map.end() && spentIt->is_number_integer() && spentIt->get<std::int64_t>() > 0
        && spentIt->get<std::int64_t>() <= std::chrono::duration_cast<std::chrono::seconds>(std::chrono::microseconds::max()).count()) {
        out.timeSpent = std::chrono::seconds(spentIt->get<std::int64_t>());
    }
    return out;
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
