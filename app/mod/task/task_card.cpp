/*
 * Turns a task and a moment into the texts a card shows, and carries out completing, reopening and
 * deleting on the live list. cardModel gathers the texts without changing the task, and takes the
 * time as an argument so that all its parts are judged at the same moment. _toggleDone and
 * deleteWithConfirm find the task by uid and, after any question, find it again, since a pointer
 * into the list may not survive the wait. Their edits end in persistEdit.
 */
#include "mod/task/task_card.h"

#include "mod/task/task_completion.h"
#include "mod/task/task_controller.h"
#include "mod/task/task_prompt.h"
#include "model/shared_values.h"
#include "utils/date_format.h"
#include "utils/locator.h"
#include "utils/time_helper.h"

#include <QStringList>

namespace TaskCard {

namespace {

// fixedlegacy marks the past copies a rolled activity leaves behind; they count as activities
// here, so their open subtasks can turn the summary red too.
bool isActivity(TaskType kind)
{
    return kind == TaskType::fixed || kind == TaskType::fixedlegacy;
}

// Task::hasUnfinishedSubtasks at the card's own time.
bool unfinishedAt(const Task& task, const DateTime& now)
{
    if (!isActivity(task.type) || task.subtasks.isEmpty() || task.subtaskDoneCount() == task.subtasks.size()) {
        return false;
    }
    // Strictly before: at 10:00 sharp an activity ending at 10:00 is not counted yet, though
    // statusLabel already calls it over.
    return task.endTime < now;
}

}  // namespace

// A deadline's label follows the stored status alone, so it changes once the upkeep has changed
// that status, while reminders and open activities are compared with the clock. An activity from
// 09:00 to 10:00 is not started at 08:59, running at 09:00 and over at 10:00.
QString statusLabel(TaskType kind, TaskStatus status, const DateTime& start, const DateTime& end,
                    const DateTime& now)
{
    const bool done = status == TaskStatus::completed;
    switch (kind) {
    case TaskType::deadline:
        switch (status) {
        case TaskStatus::running:
            return QStringLiteral("进行中");
        case TaskStatus::suspended:
            return QStringLiteral("已暂停");
        case TaskStatus::completed:
            return QStringLiteral("完成");
        case TaskStatus::failed:
        case TaskStatus::outdated:
            return QStringLiteral("已过期");
        case TaskStatus::deleted:
            return QStringLiteral("已删除");
        }
        // Neither switch has a default, so a compiler that checks enum switches can point out a
        // newly added value; until it is handled, its label is empty.
        return {};
    case TaskType::remind:
        return now < end ? QStringLiteral("待提醒") : QStringLiteral("已提醒");
    case TaskType::memo:
        return done ? QStringLiteral("完成") : QStringLiteral("备忘");
    case TaskType::fixed:
    case TaskType::fixedlegacy:
        if (done) {
            return QStringLiteral("完成");
        }
        if (now < start) {
            return QStringLiteral("未开始");
        }
        if (now < end) {
            return QStringLiteral("进行中");
        }
        return QStringLiteral("已结束");
    }
    return {};
}

QString statusLabel(const Task& task, const DateTime& now)
{
    return statusLabel(task.type, task.status, task.startTime, task.endTime, now);
}

Model cardModel(const Task& task, const DateTime& now)
{
    Model m;
    m.statusLabel = statusLabel(task, now);
    const QString bell = QStringLiteral("bell");
    const QString clock = QStringLiteral("clock");
    switch (task.type) {
    case TaskType::remind:
        m.timeLines << Line{bell, QStringLiteral(" 提醒于：") + toStringHumanReadable(task.reminderTargetTime())};
        break;
    case TaskType::memo:
        break;
    case TaskType::fixed:
    case TaskType::fixedlegacy:
        m.timeLines << Line{clock, QStringLiteral(" 开始于：") + toStringHumanReadable(task.startTime)};
        m.timeLines << Line{clock, QStringLiteral(" 结束于：") + toStringHumanReadable(task.endTime)};
        break;
    case TaskType::deadline: {
        QString text = QStringLiteral(" 截止于：") + toStringHumanReadable(task.endTime);
        // This goes by the clock, whereas the deadline's label goes by its status.
        if (task.endTime < now) {
            text += QStringLiteral(" - 已过期");
        }
        m.timeLines << Line{clock, text};
        break;
    }
    }
    // A reminder has already shown this time as its main line, so it is left out here to avoid a
    // second one.
    if (task.type != TaskType::remind && task.type != TaskType::memo && task.reminderEnabled) {
        m.timeLines << Line{bell, QStringLiteral(" 提醒：") + toStringHumanReadable(task.reminderTargetTime())};
    }
    if (!task.location.isEmpty()) {
        m.placeLine = QStringLiteral(" 地点：") + task.location;
    }
    if (task.priority != TaskPriority::normal) {
        m.priorityText = QStringLiteral(" ") + taskPriorityDisplayName(task.priority);
        // Red is the fallback for whatever is neither low nor high, so a priority added later
        // would show red as well.
        m.priorityTone = task.priority == TaskPriority::low    ? QStringLiteral("grey")
                         : task.priority == TaskPriority::high ? QStringLiteral("orange")
                                                               : QStringLiteral("red");
    }
    if (!task.subtasks.isEmpty()) {
        m.stepsText = _subtaskSummary(task, now);
        m.stepsRed = unfinishedAt(task, now);
    }
    return m;
}

QString _subtaskSummary(const Task& task, const DateTime& now)
{
    const SubTask* step = task.nextItineraryStep();
    if (!step) {
        // Without a next step to announce, the line falls back to the done count.
        QString text = QStringLiteral(" 子待办 %1/%2").arg(task.subtaskDoneCount()).arg(task.subtasks.size());
        if (unfinishedAt(task, now)) {
            text += QStringLiteral(" 没做完");
        }
        return text;
    }
    // The step must have a start or an end: the end is dereferenced whenever the start is missing.
    const QDateTime at = (step->startTime ? *step->startTime : *step->endTime).toLocal().toQDateTime();
    const QString clock =
        TimeHelper::twoDigits(at.time().hour()) + QLatin1Char(':') + TimeHelper::twoDigits(at.time().minute());
    // Both dates are local, so "today" is the user's own day. Seen on 7 March, a step at 23:30
    // that day reads "23:30", and one half an hour after midnight reads "3-8 00:30".
    const QString when = at.date() == now.toLocal().toQDateTime().date()
                             ? clock
                             : QStringLiteral("%1-%2 ").arg(at.date().month()).arg(at.date().day()) + clock;
    const QString title = step->title.isEmpty() ? QStringLiteral("(未命名)") : step->title;
    return QStringLiteral(" 下一步 ") + when + QLatin1Char(' ') + title;
}

QString _confirmDeleteText(const Task& task)
{
    // A summary of nothing but spaces counts as unnamed.
    const QString summary = task.summary.trimmed();
    QString text = summary.isEmpty() ? QStringLiteral("(未命名待办)") : summary;
    QStringList parts;
    if (!task.subtasks.isEmpty()) {
        parts << QStringLiteral("%1 个子待办").arg(task.subtasks.size());
    }
    if (!task.comments.isEmpty()) {
        parts << QStringLiteral("%1 条评论").arg(task.comments.size());
    }
    if (!task.attachments.isEmpty()) {
        parts << QStringLiteral("%1 个附件").arg(task.attachments.size());
    }
    if (!parts.isEmpty()) {
        text += QStringLiteral("（含 ") + parts.join(QStringLiteral("、")) + QStringLiteral("）");
    }
    return text + QStringLiteral("\n删除后无法撤销。");
}

QCoro::Task<bool> _confirmDelete(QPointer<QObject> context, Task task)
{
    // Tells a context that was null from the start, which is accepted, from one destroyed while
    // the question was open, which turns a yes into a no.
    const bool hadContext = !context.isNull();
    const QString title = QStringLiteral("删除这条待办？");
    const QString message = _confirmDeleteText(task);
    const QList<TaskPromptAction> actions{{QStringLiteral("取消"), false, false},
                                          {QStringLiteral("删除"), false, true}};
    const std::optional<int> answer = co_await TaskPrompt::instance().ask(title, message, actions, true);
    co_return answer == 1 && !(hadContext && context.isNull());
}

Task* liveTask(const QString& uid)
{
    // The list is found by its own tag, not through the controller, so a task can be found even
    // when persistEdit has no controller to work with.
    TaskList* list = Locator::tryFind<TaskList>(SharedTags::taskList);
    if (!list) {
        return nullptr;
    }
    for (Task& t : list->items()) {
        if (t.uid == uid) {
            return &t;
        }
    }
    return nullptr;
}

void persistEdit()
{
    TaskController* controller = Locator::tryFind<TaskController>();
    if (!controller) {
        return;
    }
    // The pass may add, remove and sort tasks, so a pointer from liveTask must not be used after
    // this function returns.
    controller->updateDeadlineList();
    controller->updateDeadlineListTime();
    controller->list().refresh();
}

QCoro::Task<bool> _toggleDone(QPointer<QObject> context, QString uid)
{
    Task* live = liveTask(uid);
    if (!live) {
        co_return false;
    }
    // Each change sets the edit time: sync keeps the newer copy of a task.
    if (live->status == TaskStatus::completed) {
        // Reopening asks nothing. For a repeating task, the pass in persistEdit then takes back
        // the next occurrence its completion had made, provided that one is untouched.
        live->status = TaskStatus::running;
        live->markTicked();
        persistEdit();
        co_return true;
    }
    // The question may stay open across upkeep passes that move the live tasks: it works on a
    // copy, and the answer is written into the task that has this uid afterwards.
    Task copy = live->copyWith();
    // The copy lives in the coroutine frame, so the reference passed here stays valid through the
    // wait.
    const bool agreed = co_await confirmCompleteTask(context, copy);
    if (!agreed) {
        co_return false;
    }
    live = liveTask(uid);
    if (!live) {
        co_return false;
    }
    // Marks are matched by position, which means something only while the count is the same. If
    // the copy has 3 steps and the live task now has 4, the live marks stay as they are and the
    // task is still completed.
    if (live->subtasks.size() == copy.subtasks.size()) {
        for (qsizetype i = 0; i < copy.subtasks.size(); ++i) {
            live->subtasks[i].done = copy.subtasks[i].done;
        }
    }
    live->status = TaskStatus::completed;
    live->markTicked();
    persistEdit();
    co_return true;
}

QCoro::Task<bool> deleteWithConfirm(QPointer<QObject> context, QString uid)
{
    const Task* live = liveTask(uid);
    if (!live) {
        co_return false;
    }
    // The question gets its own copy, and live is not read again after the wait.
    const bool confirmed = co_await _confirmDelete(context, live->copyWith());
    if (!confirmed) {
        co_return false;
    }
    Task* target = liveTask(uid);
    if (!target) {
        co_return false;
    }
    target->status = TaskStatus::deleted;
    target->markEdited();
    // The pass removes the very item target points to, so nothing may read target after this call.
    persistEdit();
    co_return true;
}

}  // namespace TaskCard
