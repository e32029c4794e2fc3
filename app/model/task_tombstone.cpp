/*
 * Stores deletion records as JSON and builds and reads the special uids, here called words, that
 * mark a single occurrence, a follower or the end of a series instead of a whole task.
 * OccurrenceWordIndex and SeriesEndWords are filled with such words through add and then answer
 * lookups by task or series uid. Where words coincide, both keep the latest deletion time, so the
 * order of adding does not matter.
 */
#include "model/task_tombstone.h"
#include "utils/iso_text.h"

#include "utils/json_utils.h"

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>

Json TaskTombstone::toJson() const
{
    Json out = Json::object();
    out["uid"] = toStdString(uid);
    out["deletedAt"] = isoTextWithOffsetUtf8(deletedAt);
    // Whole seconds only: 1.9 s is written as 1, and anything under one second leaves the key out,
    // which fromJson reads as no time spent.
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
    // A missing or unusable timeSpent is skipped without rejecting the record. The upper bound is
    // the most whole seconds that fit in microseconds, so the conversion below cannot overflow.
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

namespace {

// "yyyy-MM-ddTHH:mm:ssZ"
constexpr qsizetype kInstantLength = 20;
// "yyyy-MM-dd"
constexpr qsizetype kDayLength = 10;
// Two copies of one occurrence made in two zones start at most a few hours apart (the zones
// change their clocks on different days); two occurrences of one repeat start a day or more
// apart (22 hours at the least, across a change on each side).
constexpr std::int64_t kSameOccurrenceUs = 12LL * 3600 * 1000 * 1000;

} // namespace

QString TaskTombstone::ofOccurrence(const QString& taskUid, const DateTime& start)
{
    // The instant is written in UTC, so devices in different zones produce the same text.
    // Fractions are dropped: a start at 09:30:15.250 in UTC+2 ends in "T07:30:15Z".
    const QDateTime utc = QDateTime::fromMSecsSinceEpoch(start.microsecondsSinceEpoch() / 1000, QTimeZone::utc());
    return taskUid + QLatin1Char('@') + utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
}

QString TaskTombstone::ofOccurrence(const QString& taskUid, const QDate& date)
{
    return taskUid + QLatin1Char('@') + date.toString(Qt::ISODate);
}

QString TaskTombstone::ofFollower(const QString& taskUid)
{
    return taskUid + QStringLiteral("~next");
}

void OccurrenceWordIndex::add(const TaskTombstone& tombstone)
{
    // The last "@" is the separator, so a task uid may itself contain one. Position 0 would mean
    // an empty task uid and is refused like a missing separator.
    const qsizetype at = tombstone.uid.lastIndexOf(QLatin1Char('@'));
    if (at <= 0) {
        return;
    }
    const QString taskUid = tombstone.uid.left(at);
    const QStringView rest = QStringView(tombstone.uid).mid(at + 1);
    // A fresh entry has just been default-constructed by operator[], so its time means nothing and
    // is overwritten without comparing.
    const auto keepLater = [&tombstone](DateTime& kept, bool fresh) {
        if (fresh || kept < tombstone.deletedAt) {
            kept = tombstone.deletedAt;
        }
    };
    // The length tells the two forms apart: 20 characters ending in "Z" are an instant, 10 are a
    // day. Other lengths are ignored.
    if (rest.size() == kInstantLength && rest.endsWith(QLatin1Char('Z'))) {
        QDateTime start = QDateTime::fromString(rest.left(kInstantLength - 1).toString(), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
        if (!start.isValid()) {
            return;
        }
        // The text was parsed without its "Z", as local time. This relabels the same clock reading
        // as UTC; otherwise the key would shift by the device's offset.
        start.setTimeZone(QTimeZone::utc());
        auto& words = m_byInstant[taskUid];
        const std::int64_t us = start.toMSecsSinceEpoch() * 1000;
        // Must be asked before words[us], which inserts the key.
        const bool fresh = !words.contains(us);
        keepLater(words[us], fresh);
    } else if (rest.size() == kDayLength) {
        const QDate day = QDate::fromString(rest.toString(), Qt::ISODate);
        if (!day.isValid()) {
            return;
        }
        auto& words = m_byDay[taskUid];
        const bool fresh = !words.contains(day);
        keepLater(words[day], fresh);
    }
}

std::optional<DateTime> OccurrenceWordIndex::deletedAt(const QString& taskUid, const DateTime& start, const QDate& day) const
{
    std::optional<DateTime> latest;
    const auto take = [&latest](const DateTime& at) {
        if (!latest || *latest < at) {
            latest = at;
        }
    };
    if (const auto instants = m_byInstant.constFind(taskUid); instants != m_byInstant.cend()) {
        const std::int64_t us = start.microsecondsSinceEpoch();
        // Both ends are exclusive: a word 11 h 59 min from the start matches, one exactly 12 h
        // away does not. The map is ordered by instant, so the scan can stop at the first key past
        // the window.
        for (auto it = instants->lowerBound(us - kSameOccurrenceUs + 1); it != instants->cend() && it.key() < us + kSameOccurrenceUs; ++it) {
            take(it.value());
        }
    }
    // Day words need the exact date. They compete with the instant words, and the later deletion
    // wins.
    if (const auto days = m_byDay.constFind(taskUid); days != m_byDay.cend()) {
        if (const auto it = days->constFind(day); it != days->cend()) {
            take(it.value());
        }
    }
    return latest;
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
    // The tail has a fixed length, so it is cut from the end: "abc~end~2024-05-01" has 18
    // characters, giving position 3, the series "abc" and the day from position 8. Position 0 or
    // less leaves no series uid.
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
    // The list holds one entry per end day; a repeated day only moves its deletion time forward.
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
    // A word applies from its own day onward, unless the change is later than the word; equal
    // times still end it. With a word for 10 May deleted at noon, an occurrence on 10 May changed
    // at 11:00 is ended, but one changed at 13:00 or falling on 9 May is not.
    return std::any_of(words->cbegin(), words->cend(),
                       [&](const Word& w) { return !(day < w.day) && !(changed > w.deletedAt); });
}
