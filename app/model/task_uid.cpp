#include "model/task_uid.h"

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

QString seriesInChain(const QString& uid, const QHash<QString, QString>& fromOf)
{
    QString at = uid;
    // At most one step an occurrence: a chain that loops stops where it came round.
    for (qsizetype steps = 0; steps < fromOf.size(); ++steps) {
        const auto from = fromOf.constFind(at);
        if (from == fromOf.cend() || from->isEmpty() || *from == at || !fromOf.contains(*from)) {
            break;
        }
        at = *from;
    }
    return seriesOfUid(at);
}
