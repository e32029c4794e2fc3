#include "page/task/task_edit_controller.h"

#include "design/date_time_sheet.h"
#include "design/kit_alert.h"
#include "design/modal_kit.h"
#include "design/repeat_sheets.h"
#include "design/tag_sheets.h"
#include "mod/focus/focus_engine.h"
#include "mod/task/homework_tasks.h"
#include "mod/task/repeat_setting.h"
#include "mod/task/task_completion.h"
#include "mod/task/task_edit_rules.h"
#include "mod/task/task_time_rules.h"
#include "page/focus/focus_entry.h"
#include "services/shared_values.h"
#include "utils/clock.h"
#include "utils/locator.h"
#include "utils/run_detached.h"
#include "utils/time_helper.h"

#include <QColor>
#include <QPointer>

using namespace std::chrono_literals;

namespace {

const QString kWhat = QStringLiteral("[Miravet]");

using Page = QPointer<TaskEditController>;

bool shown(const Page& page)
{
    return page && page->isOpen();
}

std::chrono::minutes leadOf(const Task& task)
{
    return TaskTimeRules::_defaultLead(task);
}

// Asks the date-time sheet with its wheels; none when dismissed or the page has closed.
QCoro::Task<std::optional<DateTime>> askTime(Page page, DateTime initial)
{
    const QDateTime start = initial.toQDateTime();
    const std::optional<QDateTime> chosen = co_await showDateTimeSheet(start);
    if (!shown(page) || !chosen) {
        co_return std::nullopt;
    }
    co_return DateTime::fromQDateTime(*chosen);
}

QCoro::Task<void> endFlow(Page page)
{
    const DateTime initial = page->workingCopy().endTime;
    const std::optional<DateTime> picked = co_await askTime(page, initial);
    if (!picked) {
        co_return;
    }
    Task& task = page->workingCopy();
    TaskEditRules::pickEndTime(task, *picked, Clock::now(), leadOf(task));
    page->edited();
}

QCoro::Task<void> startFlow(Page page)
{
    const DateTime initial = page->workingCopy().startTime;
    const std::optional<DateTime> picked = co_await askTime(page, initial);
    if (!picked) {
        co_return;
    }
    Task& task = page->workingCopy();
    TaskEditRules::pickStartTime(task, *picked, Clock::now(), leadOf(task));
    page->edited();
}

QCoro::Task<void> reminderFlow(Page page)
{
    const bool moment = page->workingCopy().type == TaskType::remind;
    const DateTime initial = moment ? page->workingCopy().endTime : page->workingCopy().reminderTargetTime();
    const std::optional<DateTime> picked = co_await askTime(page, initial);
    if (!picked) {
        co_return;
    }
    Task& task = page->workingCopy();
    if (moment) {
        TaskEditRules::pickRemindMoment(task, *picked);
    } else {
        TaskTimeRules::pickReminderTime(task, *picked);
    }
    page->edited();
}

QColor priorityColour(TaskPriority priority)
{
    switch (priority) {
    case TaskPriority::low: return QColor(0x8e, 0x8e, 0x93);
    case TaskPriority::normal: return QColor(0x00, 0x7a, 0xff);
    case TaskPriority::high: return QColor(0xff, 0x95, 0x00);
    case TaskPriority::urgent: return QColor(0xff, 0x3b, 0x30);
    }
    return {};
}

QCoro::Task<void> priorityFlow(Page page)
{
    QList<BriselSheetOption> options;
    for (TaskPriority p : {TaskPriority::low, TaskPriority::normal, TaskPriority::high, TaskPriority::urgent}) {
        options.append(BriselSheetOption{taskPriorityDisplayName(p), {}, priorityColour(p), int(p)});
    }
    const QString title = QStringLiteral("设置优先级");
    const QVariant current(page->priority());
    const QVariant chosen = co_await showBriselSheet(options, title, current);
    if (!shown(page) || ModalRequest::isNothing(chosen)) {
        co_return;
    }
    page->workingCopy().priority = TaskPriority(chosen.toInt());
    page->edited();
}

QCoro::Task<void> repeatFlow(Page page)
{
    const RepeatSetting current = RepeatSetting::fromTask(page->workingCopy());
    const std::optional<RepeatSetting> chosen = co_await showRepeatSheet(current);
    if (!shown(page) || !chosen) {
        co_return;
    }
    chosen->applyTo(page->workingCopy());
    page->edited();
}

QCoro::Task<void> tagFlow(Page page)
{
    const QStringList tags = page->workingCopy().tags;
    const std::optional<QString> tag = co_await pickTagFromLibrary(tags);
    if (!shown(page) || !tag) {
        co_return;
    }
    page->workingCopy().tags.append(*tag);
    page->edited();
}

QCoro::Task<void> completeFlow(Page page)
{
    if (page->workingCopy().status != TaskStatus::completed) {
        const bool go = co_await confirmCompleteTask(QPointer<QObject>(page.data()), page->workingCopy());
        if (!go || !shown(page)) {
            co_return;
        }
    }
    Task& task = page->workingCopy();
    task.status = task.status == TaskStatus::completed ? TaskStatus::running : TaskStatus::completed;
    page->edited();
}

// The live task with `uid`, read from the list "taskList"; none when it is not there.
std::optional<std::chrono::microseconds> liveTimeSpent(const QString& uid)
{
    try {
        if (TaskList* list = Locator::tryFind<TaskList>(SharedTags::taskList)) {
            for (const Task& t : list->items()) {
                if (t.uid == uid) {
                    return t.timeSpent;
                }
            }
        }
    } catch (...) {
    }
    return std::nullopt;
}

QCoro::Task<void> focusFlow(Page page)
{
    const Task task = page->workingCopy();
    const bool finished = co_await startFocusFor(task);
    Q_UNUSED(finished);
    if (!shown(page)) {
        co_return;
    }
    if (const auto spent = liveTimeSpent(task.uid)) {
        page->workingCopy().timeSpent = *spent;
        page->edited();
    }
}

QCoro::Task<void> alertFlow(QString text)
{
    const QStringList actions{QStringLiteral("确定")};
    const std::optional<int> answer = co_await showKitAlert(text, QString(), actions, 0, true);
    Q_UNUSED(answer);
}

void detached(TaskEditController* self, QCoro::Task<void> (*flow)(Page))
{
    if (!self->isOpen()) {
        return;
    }
    Page page(self);
    runDetached([page, flow] { return flow(page); }, kWhat);
}

}  // namespace

TaskEditController::TaskEditController(QObject* parent)
    : QObject(parent), m_opened(DateTime(), DateTime(), DateTime()), m_copy(DateTime(), DateTime(), DateTime())
{
}

TaskEditController::~TaskEditController() = default;

void TaskEditController::load(const Task& task, std::optional<QString> highlightSubtaskUid)
{
    m_opened = task.copyWith();
    m_copy = task.copyWith();
    TaskEditRules::openingFixes(m_copy);
    m_highlight = std::move(highlightSubtaskUid);
    m_result.reset();
    m_open = true;
    QPointer<TaskEditController> self(this);
    m_clock = TimerSource::instance().repeating(1s, [self] {
        if (self && self->m_open) {
            emit self->clockTick();
        }
    });
    emit changed();
    emit clockTick();
}

void TaskEditController::setSummary(const QString& text)
{
    if (text != m_copy.summary) {
        m_copy.summary = text;
        emit changed();
    }
}

void TaskEditController::setDescription(const QString& text)
{
    if (text != m_copy.description) {
        m_copy.description = text;
        emit changed();
    }
}

void TaskEditController::setLocation(const QString& text)
{
    if (text != m_copy.location) {
        m_copy.location = text;
        emit changed();
    }
}

QString TaskEditController::focusText() const
{
    if (m_copy.timeSpent <= 0us) {
        return QStringLiteral("开始专注");
    }
    return QStringLiteral("开始专注 · 已记 ") + focusHuman(m_copy.timeSpent);
}

bool TaskEditController::showsEnd() const
{
    return m_copy.type != TaskType::memo && m_copy.type != TaskType::remind;
}

QString TaskEditController::endText() const
{
    const bool activity = m_copy.type == TaskType::fixed || m_copy.type == TaskType::fixedlegacy;
    return TimeHelper::chineseDateTime(m_copy.endTime) + (activity ? QStringLiteral(" 结束") : QStringLiteral(" 截止"));
}

QString TaskEditController::reminderText() const
{
    if (!m_copy.reminderEnabled) {
        return QStringLiteral("添加提醒");
    }
    const QString when = TimeHelper::chineseDateTime(m_copy.reminderTargetTime());
    return (m_copy.type == TaskType::remind ? QStringLiteral("到点提醒：") : QStringLiteral("提醒：")) + when;
}

bool TaskEditController::showsStart() const
{
    return m_copy.type == TaskType::fixed || m_copy.type == TaskType::fixedlegacy;
}

QString TaskEditController::startText() const
{
    if (m_copy.startTime < m_copy.endTime) {
        return QStringLiteral("开始于 ") + TimeHelper::chineseDateTime(m_copy.startTime);
    }
    return QStringLiteral("设置开始时间");
}

bool TaskEditController::hasStatus() const
{
    return m_copy.timeStatus().has_value();
}

QString TaskEditController::statusText() const
{
    const auto status = m_copy.timeStatus();
    return status ? status->text : QString();
}

bool TaskEditController::statusOverdue() const
{
    const auto status = m_copy.timeStatus();
    return status && status->overdue;
}

QString TaskEditController::priorityText() const
{
    return QStringLiteral("优先级：") + taskPriorityDisplayName(m_copy.priority);
}

QString TaskEditController::repeatText() const
{
    return QStringLiteral("设置重复：") + RepeatSetting::fromTask(m_copy).label();
}

void TaskEditController::changeKind(int kind)
{
    if (!m_open || kind < int(TaskType::deadline) || kind > int(TaskType::memo)) {
        return;
    }
    TaskEditRules::changeKind(m_copy, TaskType(kind), Clock::now(), leadOf(m_copy));
    emit changed();
    emit clockTick();
}

void TaskEditController::pickEndTime()
{
    detached(this, &endFlow);
}

void TaskEditController::pickStartTime()
{
    detached(this, &startFlow);
}

void TaskEditController::tapReminder()
{
    if (!m_open) {
        return;
    }
    if (!m_copy.reminderEnabled) {
        TaskEditRules::toggleReminder(m_copy, Clock::now(), leadOf(m_copy));
        emit changed();
        return;
    }
    detached(this, &reminderFlow);
}

void TaskEditController::clearReminder()
{
    if (!m_open) {
        return;
    }
    TaskTimeRules::clearReminder(m_copy);
    emit changed();
}

void TaskEditController::pickPriority()
{
    detached(this, &priorityFlow);
}

void TaskEditController::pickRepeat()
{
    detached(this, &repeatFlow);
}

void TaskEditController::addTag()
{
    detached(this, &tagFlow);
}

void TaskEditController::removeTag(int index)
{
    if (m_open && index >= 0 && index < m_copy.tags.size()) {
        m_copy.tags.removeAt(index);
        emit changed();
    }
}

void TaskEditController::toggleCompleted()
{
    detached(this, &completeFlow);
}

void TaskEditController::startFocus()
{
    detached(this, &focusFlow);
}

bool TaskEditController::saveAndExit()
{
    if (!m_open) {
        return false;
    }
    if (const std::optional<QString> refusal = TaskEditRules::saveRefusal(m_copy)) {
        alert(*refusal);
        return false;
    }
    TaskEditRules::finishSave(m_copy, Clock::now(), leadOf(m_copy));
    close(m_copy);
    return true;
}

void TaskEditController::exitWithoutSave()
{
    if (m_open) {
        close(m_opened.copyWith());
    }
}

void TaskEditController::removeAndExit()
{
    if (!m_open) {
        return;
    }
    const Task task = m_copy;
    runDetached([task] { return dismissHomeworkFor(task); }, kWhat);
    m_copy.status = TaskStatus::deleted;
    close(m_copy);
}

void TaskEditController::dismissed()
{
    if (m_open) {
        close(std::nullopt);
    }
}

void TaskEditController::close(std::optional<Task> result)
{
    m_open = false;
    m_clock.reset();
    m_result = std::move(result);
    emit closed();
}

void TaskEditController::alert(const QString& text)
{
    runDetached([text] { return alertFlow(text); }, kWhat);
}
