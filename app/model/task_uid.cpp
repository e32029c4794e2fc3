/*
 * Makes task uids and works out which series an occurrence belongs to, either from the uid's own
 * tail or by walking back through the uids each task was made from. The walk answers from earlier
 * results or recorded series where it can, and record() writes its findings onto the tasks so they
 * outlast a broken chain.
 */
#include "model/task_uid.h"

#include "model/task.h"

#include <QSet>
#include <QStringList>
#include <QUuid>

namespace {

// "~" and the 36 characters of a UUID.
constexpr qsizetype kOccurrenceTail = 37;

}  // namespace

QString newTaskUid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString newOccurrenceUid(const QString& seriesUid)
{
    return seriesUid + QLatin1Char('~') + newTaskUid();
}

QString seriesOfUid(const QString& uid)
{
    // With "abc~" and a 36-character UUID the size is 40, so `at` is 3 and the series is "abc". A
    // bare UUID gives -1 and is returned whole; `at` > 0 also rules out an empty series.
    const qsizetype at = uid.size() - kOccurrenceTail;
    if (at > 0 && uid.at(at) == QLatin1Char('~') && !QUuid::fromString(QStringView(uid).mid(at + 1)).isNull()) {
        return uid.left(at);
    }
    return uid;
}

QString SeriesChains::of(const QString& uid)
{
    QStringList walked;
    QSet<QString> seen;
    QString at = uid;
    QString series;
    for (;;) {
        if (const auto known = m_series.constFind(at); known != m_series.cend()) {
            series = *known;
            break;
        }
        if (const auto recorded = m_known.constFind(at); recorded != m_known.cend()) {
            series = *recorded;
            break;
        }
        walked.append(at);
        seen.insert(at);
        const auto from = m_from.constFind(at);
        // The first occurrence the list holds (a chain that loops stops where it came round).
        if (from == m_from.cend() || from->isEmpty() || seen.contains(*from) || !m_from.contains(*from)) {
            series = seriesOfUid(at);
            break;
        }
        at = *from;
    }
    // Every uid passed on the way gets the same answer: if C came from B and B from A, asking for
    // C also settles B and A.
    for (const QString& w : walked) {
        m_series.insert(w, series);
    }
    return series;
}

SeriesChains SeriesChains::among(const std::vector<Task>& tasks)
{
    QHash<QString, QString> fromOf;
    QHash<QString, QString> known;
    for (const Task& t : tasks) {
        // Past copies stay out of the map, so a chain that leads to one ends at the occurrence
        // before it.
        if (t.type == TaskType::fixedlegacy) {
            continue;
        }
        fromOf.insert(t.uid, t.fromUid.value_or(QString()));
        if (t.series) {
            known.insert(t.uid, *t.series);
        }
    }
    return SeriesChains(std::move(fromOf), std::move(known));
}

int SeriesChains::record(std::vector<Task>& tasks, const std::function<bool(const Task&)>& keep)
{
    int recorded = 0;
    for (Task& t : tasks) {
        if (t.series || t.type == TaskType::fixedlegacy || t.repeatType == TaskRepeatType::norepeat || !t.fromUid
            || t.fromUid->isEmpty() || seriesOfUid(t.uid) != t.uid || (keep && !keep(t))) {
            continue;
        }
        // A uid that is its own series is left unrecorded, since seriesOfUid already gives that
        // answer.
        if (const QString series = of(t.uid); series != t.uid) {
            t.series = series;
            m_known.insert(t.uid, series);
            ++recorded;
        }
    }
    return recorded;
}
