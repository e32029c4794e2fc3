/*
 * Backs the time panel: text getters format the borrowed task, and pickers change it through
 * TaskTimeRules or RepeatSetting. Each row starts a detached coroutine that checks the panel,
 * awaits a sheet, checks the panel again and only then writes to the task. Changes end in _notify,
 * which redraws and tells the owner. showTaskTimePanel owns the state and marks it closed when the
 * popup answers, which is what stops a picker still waiting on its sheet.
 */
#include "design/task_time_panel.h"

#include "design/date_time_sheet.h"
#include "design/later_deleter.h"
#include "design/modal_kit.h"
#include "design/repeat_sheets.h"
#include "design/still_shown.h"
#include "mod/task/repeat_setting.h"
#include "mod/task/task_time_rules.h"
#include "utils/clock.h"
#include "utils/dev_log.h"
#include "utils/run_detached.h"
#include "utils/time_helper.h"

#include <QPointer>

#include <memory>

namespace {

// No choice stays empty, which the flows treat as a cancelled sheet.
std::optional<DateTime> pickedTime(const std::optional<QDateTime>& chosen)
{
    if (!chosen) {
        return std::nullopt;
    }
    return DateTime::fromQDateTime(*chosen);
}

QCoro::Task<void> startFlow(QPointer<TaskTimePanelState> panel)
{
    if (!stillShown(panel)) {
        co_return;
    }
    const QDateTime start = TaskTimeRules::startSheetStart(panel->task()).toQDateTime();
    const std::optional<QDateTime> chosen = co_await showDateTimeSheet(start);
    const std::optional<DateTime> picked = pickedTime(chosen);
    // The panel can close while the sheet is up, and the task reference may then dangle, so this
    // test has to come before panel->task() is used again.
    if (!stillShown(panel) || !picked) {
        co_return;
    }
    TaskTimeRules::pickStartTime(panel->task(), *picked);
    panel->_notify();
}

QCoro::Task<void> endFlow(QPointer<TaskTimePanelState> panel)
{
    if (!stillShown(panel)) {
        co_return;
    }
    const QDateTime start = panel->task().endTime.toQDateTime();
    const std::optional<QDateTime> chosen = co_await showDateTimeSheet(start);
    const std::optional<DateTime> picked = pickedTime(chosen);
    if (!stillShown(panel) || !picked) {
        co_return;
    }
    Task& task = panel->task();
    // The clock is read after the sheet has answered, so the rule works with the moment of the
    // choice, not the moment the sheet opened.
    TaskTimeRules::pickEndTime(task, *picked, Clock::now(), TaskTimeRules::_defaultLead(task));
    panel->_notify();
}

QCoro::Task<void> reminderFlow(QPointer<TaskTimePanelState> panel)
{
    if (!stillShown(panel)) {
        co_return;
    }
    Task& task = panel->task();
    // Preparation writes to the task before the sheet opens, and the sheet's start is read from
    // the result. Cancelling the sheet does not undo it, so the owner is told here and not just
    // after a pick.
    if (TaskTimeRules::prepareReminderPick(task, Clock::now(), TaskTimeRules::_defaultLead(task))) {
        panel->_notify();
    }
    const QDateTime start = task.reminderTargetTime().toQDateTime();
    const std::optional<QDateTime> chosen = co_await showDateTimeSheet(start);
    const std::optional<DateTime> picked = pickedTime(chosen);
    if (!stillShown(panel) || !picked) {
        co_return;
    }
    TaskTimeRules::pickReminderTime(panel->task(), *picked);
    panel->_notify();
}

QCoro::Task<void> repeatFlow(QPointer<TaskTimePanelState> panel)
{
    if (!stillShown(panel)) {
        co_return;
    }
    // The sheet works on a copy of the repeat setting; the task changes only when a chosen setting
    // is applied below.
    const RepeatSetting current = RepeatSetting::fromTask(panel->task());
    const std::optional<DateTime> taskDay = repeatProposalDay(panel->task());
    const std::optional<RepeatSetting> chosen = co_await showRepeatSheet(current, taskDay);
    if (!stillShown(panel) || !chosen) {
        co_return;
    }
    chosen->applyTo(panel->task());
    panel->_notify();
}

}  // namespace

// The task is kept by reference, not copied, so it has to stay alive for as long as the getters
// and pickers can run.
TaskTimePanelState::TaskTimePanelState(Task& task, std::function<void()> onChanged, QObject* parent)
    : QObject(parent), m_task(task), m_onChanged(std::move(onChanged))
{
}

// fixedlegacy counts as fixed, so such a task shows both a start and an end row; a deadline shows
// the end row alone.
bool TaskTimePanelState::showsStart() const
{
    return m_task.type == TaskType::fixed || m_task.type == TaskType::fixedlegacy;
}

bool TaskTimePanelState::showsEnd() const
{
    return showsStart() || m_task.type == TaskType::deadline;
}

QString TaskTimePanelState::startText() const
{
    return TimeHelper::chineseDateTime(m_task.startTime);
}

QString TaskTimePanelState::endLabel() const
{
    return m_task.type == TaskType::deadline ? QStringLiteral("截止时间") : QStringLiteral("结束时间");
}

QString TaskTimePanelState::endText() const
{
    return TimeHelper::chineseDateTime(m_task.endTime);
}

QString TaskTimePanelState::reminderLabel() const
{
    return m_task.type == TaskType::remind ? QStringLiteral("提醒我") : QStringLiteral("提醒时间");
}

QString TaskTimePanelState::reminderText() const
{
    return m_task.reminderEnabled ? TimeHelper::chineseDateTime(m_task.reminderTargetTime()) : QStringLiteral("未设置");
}

QString TaskTimePanelState::repeatLabel() const
{
    return RepeatSetting::fromTask(m_task).label();
}

void TaskTimePanelState::pickKind(int kind)
{
    // The index comes from QML as a bare int, so it is tested before the cast and ignored when out
    // of range. The owner hears of it only when the rule returns true.
    if (kind < int(TaskType::deadline) || kind > int(TaskType::memo)) {
        return;
    }
    if (TaskTimeRules::pickKind(m_task, TaskType(kind))) {
        _notify();
    }
}

void TaskTimePanelState::pickStartTime()
{
    // The flow may outlast this object while its sheet is open; a QPointer turns null on
    // destruction where a captured this would dangle.
    QPointer<TaskTimePanelState> self(this);
    runDetached([self] { return startFlow(self); }, kMiravetTag);
}

void TaskTimePanelState::pickEndTime()
{
    QPointer<TaskTimePanelState> self(this);
    runDetached([self] { return endFlow(self); }, kMiravetTag);
}

void TaskTimePanelState::pickReminderTime()
{
    QPointer<TaskTimePanelState> self(this);
    runDetached([self] { return reminderFlow(self); }, kMiravetTag);
}

void TaskTimePanelState::pickRepeat()
{
    QPointer<TaskTimePanelState> self(this);
    runDetached([self] { return repeatFlow(self); }, kMiravetTag);
}

void TaskTimePanelState::clearReminder()
{
    // Notifies on every call, even if the reminder was already off.
    TaskTimeRules::clearReminder(m_task);
    _notify();
}

// Bindings are refreshed before the owner's callback runs. The callback may be empty, and calling
// an empty std::function throws. refresh emits changed alone, so an owner can call it without
// being called back.
void TaskTimePanelState::_notify()
{
    emit changed();
    if (m_onChanged) {
        m_onChanged();
    }
}

QCoro::Task<void> showTaskTimePanel(std::function<void()> onChanged, Task& task)
{
    // Let go with the popup, which may still read it while it closes.
    SheetStatePtr<TaskTimePanelState> panel(new TaskTimePanelState(task, std::move(onChanged)));
    ModalRequest* request = ModalKit::instance()->openPopup(
        QStringLiteral("TaskTimePanelPopup.qml"), {{QStringLiteral("panel"), QVariant::fromValue<QObject*>(panel.get())}},
        true);
    // The answer carries nothing to use, since the edits are already in the task; awaiting it just
    // marks the moment the popup closes.
    const QVariant answer = co_await *request;
    Q_UNUSED(answer);
    // Has to run before this coroutine completes, because the caller may drop the task afterwards.
    // The state object can live on with the closing popup, so a non-null pointer does not prove
    // that the task is still there.
    panel->markClosed();
}
