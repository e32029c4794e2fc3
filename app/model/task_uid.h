#pragma once

#include <QHash>
#include <QString>

#include <utility>

// A new random identity for a task or a step: UUID version 4 text without braces.
QString newTaskUid();

// The identity of an occurrence a repeat makes of itself when one is ticked: "<series>~<UUID>",
// where the series is the uid of the task the student made (seriesOfUid of the ticked one). The
// occurrences of one repeat are then known as one series on every computer, whichever occurrence
// each computer went on from.
QString newOccurrenceUid(const QString& seriesUid);
// The series an occurrence's uid names; any other uid (a task the student made, an occurrence of
// an earlier build) names a series of its own.
QString seriesOfUid(const QString& uid);
// The series of the occurrences among the tasks a list holds, `fromOf` giving each occurrence's
// uid the uid of the one it was made from (past copies aside): followed back through the
// occurrences the list holds, to the series of the first (seriesOfUid). An earlier build gave each
// occurrence a uid of its own, so a repeat ticked under it is one series only through this chain.
// Each chain is walked once, however many occurrences ask.
class SeriesChains {
public:
    explicit SeriesChains(QHash<QString, QString> fromOf) : m_from(std::move(fromOf)) {}

    QString of(const QString& uid);

private:
    QHash<QString, QString> m_from;
    QHash<QString, QString> m_series;
};
