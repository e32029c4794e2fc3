#pragma once

#include "model/task.h"
#include "utils/date_time.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

// The card of one task in the to-do list: what it shows, as a pure function of the task and the
// time, and what its swipes do to the live list. The page draws it (TaskCard.qml).
//
// Only the status label follows the clock while a card is shown; the rest is computed when the
// list is built (the list is rebuilt whenever the live list or the view changes).
namespace TaskCard {

// One line of a small grey icon and a one-line text.
struct Line {
    QString icon;
    QString text;

    bool operator==(const Line&) const = default;
};

struct Model {
    QString statusLabel;
    // Times by kind, then the reminder line; then the place line when there is a place.
    QList<Line> timeLines;
    QString placeLine;
    // " 低", " 高", " 紧急", or empty for a normal priority.
    QString priorityText;
    // "grey", "orange", "red", or empty.
    QString priorityTone;
    // _subtaskSummary, or empty without steps.
    QString stepsText;
    bool stepsRed = false;

    bool hasMetaRow() const { return !priorityText.isEmpty() || !stepsText.isEmpty(); }
};

// The trailing status label: deadlines by status; reminders before and after their moment;
// memos done or not; activities done, not yet started, running or over.
QString statusLabel(TaskType kind, TaskStatus status, const DateTime& start, const DateTime& end,
                    const DateTime& now);
QString statusLabel(const Task& task, const DateTime& now);

// Everything the card shows at `now`.
Model cardModel(const Task& task, const DateTime& now);

// " 子待办 2/5 没做完", or the next timed open step " 下一步 3-7 09:05 取快递" (only the time of
// day when the step is today).
QString _subtaskSummary(const Task& task, const DateTime& now);

// "周报（含 2 个子待办、1 个附件）\n删除后无法撤销。"
QString _confirmDeleteText(const Task& task);

// "删除这条待办？" with "取消" and the destructive "删除"; true only for "删除". False as well
// when `context` has gone by the time of the answer.
QCoro::Task<bool> _confirmDelete(QPointer<QObject> context, Task task);

// The right swipe on the live task `uid`: a completed task runs again at once; any other is
// completed when confirmCompleteTask agrees (it may tick its steps). Then the list is brought up
// to date through the registered controller. Whether the task changed.
QCoro::Task<bool> _toggleDone(QPointer<QObject> context, QString uid);

// The left swipe: asks, then marks the live task deleted and brings the list up to date (the
// upkeep removes it and records its tombstone). Whether it was deleted.
QCoro::Task<bool> deleteWithConfirm(QPointer<QObject> context, QString uid);

// Writes the three steps after an edit through the registered controller: the upkeep pass, the
// new update time, a refresh of the live list. Nothing happens without a controller.
void persistEdit();

// The live task with this uid, or nullptr; valid until the list changes.
Task* liveTask(const QString& uid);

}  // namespace TaskCard
