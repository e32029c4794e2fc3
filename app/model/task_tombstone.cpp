#include "model/task_tombstone.h"
#include "utils/iso_text.h"

#include "utils/json_utils.h"

#include <algorithm>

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

namespace {

// "~end~" and the ten characters of the day.
constexpr qsizetype kSeriesEndTail = 15;

}  // namespace

QString TaskTombstone::ofSeriesEnd(const QString& seriesUid, const QDate& day)
{
    return seriesUid + QStringLiteral("~end~") + day.toString(Qt::ISODate);
}

std::optional<std::pair<QString, QDate>> TaskTombstone::seriesEndOf(const QString& uid)
{
    const qsizetype at = uid.size() - kSeriesEndTail;
    if (at <= 0 || QStringView(uid).mid(at, 5) != QLatin1String("~end~")) {
        return std::nullopt;
    }
    const QDate day = QDate::fromString(uid.mid(at + 5), Qt::ISODate);
    if (!day.isValid()) {
        return std::nullopt;
    }
    return std::make_pair(uid.left(at), day);
}

void SeriesEndWords::add(const QString& uid, const DateTime& deletedAt)
{
    const auto word = TaskTombstone::seriesEndOf(uid);
    if (!word) {
        return;
    }
    QList<Word>& words = m_words[word->first];
    for (Word& w : words) {
        if (w.day == word->second) {
            if (w.deletedAt < deletedAt) {
                w.deletedAt = deletedAt;
            }
            return;
        }
    }
    words.append(Word{word->second, deletedAt});
}

bool SeriesEndWords::ends(const QString& series, const QDate& day, const DateTime& changed) const
{
    const auto words = m_words.constFind(series);
    if (words == m_words.cend()) {
        return false;
    }
    return std::any_of(words->cbegin(), words->cend(),
                       [&](const Word& w) { return !(day < w.day) && !(changed > w.deletedAt); });
}
