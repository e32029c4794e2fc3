#include "model/task_uid.h"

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
    for (const QString& w : walked) {
        m_series.insert(w, series);
    }
    return series;
}
