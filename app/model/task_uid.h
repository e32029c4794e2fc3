#pragma once

#include <QHash>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

class Task;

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
// occurrences the list holds, to the series of the first (seriesOfUid), or to the first whose
// series was recorded (`known`, Task::series). An earlier build gave each occurrence a uid of its
// own, so a repeat ticked under it is one series only through this chain, and through what was
// recorded of it while the chain could be followed. Each chain is walked once, however many
// occurrences ask.
class SeriesChains {
public:
    explicit SeriesChains(QHash<QString, QString> fromOf, QHash<QString, QString> known = {})
        : m_from(std::move(fromOf)), m_known(std::move(known))
    {
    }
    // The chains of the tasks of a list.
    static SeriesChains among(const std::vector<Task>& tasks);

    QString of(const QString& uid);

    // Records on each occurrence an earlier build made (a uid that names no series, made from
    // another) the series its chain reaches here, when that is another than its own uid and none
    // is recorded yet: once an occurrence between is removed (cleared, deleted, dropped by a
    // merge) the chain breaks there, and the occurrences after it would start a series of their
    // own on this computer only. `keep` picks the tasks to record on. How many were recorded.
    int record(std::vector<Task>& tasks, const std::function<bool(const Task&)>& keep = {});

private:
    QHash<QString, QString> m_from;
    QHash<QString, QString> m_known;
    QHash<QString, QString> m_series;
};
