/*
 * Runs the task detail page on two copies of the task: m_opened keeps the values it was handed,
 * m_copy takes the edits. Simple controls change m_copy at once, while those that need an answer
 * start a detached coroutine that waits for a sheet, checks that the page is still shown and then
 * edits. Both changed() and a one-second clock lead to redrawSteps(), which rebuilds the step rows
 * and reports them when they differ. The ways out meet in close(), which stops the clock and
 * stores the result before it emits closed(). load() must come first, since the controls do
 * nothing while m_open is false.
 */
#include "page/task/task_edit_controller.h"

#include "design/date_time_sheet.h"
#include "design/kit_alert.h"
#include "design/modal_kit.h"
#include "design/repeat_sheets.h"
#include "design/still_shown.h"
#include "design/tag_sheets.h"
#include "mod/focus/focus_engine.h"
#include "mod/task/homework_tasks.h"
#include "mod/task/repeat_setting.h"
#include "mod/task/subtask_timeline.h"
#include "mod/task/system_alarm.h"
#include "mod/task/task_completion.h"
#include "mod/task/task_controller.h"
#include "mod/task/task_edit_rules.h"
#include "mod/task/task_time_rules.h"
#include "model/shared_values.h"
#include "page/focus/focus_entry.h"
#include "page/task/ai_subtasks_hook.h"
#include "page/task/task_create.h"
#include "page/task/task_steps.h"
#include "utils/clock.h"
#include "utils/dev_log.h"
#include "utils/locator.h"
#include "utils/run_detached.h"
#include "utils/time_helper.h"

#include <QColor>
#include <QPointer>
#include <QVariantMap>

#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace {

using EditPageRef = QPointer<TaskEditController>;

// The share of the window's height the new-task page covers when it edits a step.
constexpr double kStepSheetShare = 0.86;

// Callers pass this as an argument next to the task they are about to change, so the lead is
// worked out from the values before the change.
std::chrono::minutes leadOf(const Task& task)
{
    return TaskTimeRules::_defaultLead(task);
}

// Asks the date-time sheet with its wheels; none when dismissed or the page has closed.
QCoro::Task<std::optional<DateTime>> askTime(EditPageRef page, DateTime initial)
{
    const QDateTime start = initial.toQDateTime();
    const std::optional<QDateTime> chosen = co_await showDateTimeSheet(start);
    if (!stillShown(page) || !chosen) {
        co_return std::nullopt;
    }
    co_return DateTime::fromQDateTime(*chosen);
}

// The task is fetched again after the wait instead of being held across it: askTime returns none
// when the page has gone, so past that check the reference is good. The start flow follows the
// same pattern.
QCoro::Task<void> endFlow(EditPageRef page)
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

QCoro::Task<void> startFlow(EditPageRef page)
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

QCoro::Task<void> reminderFlow(EditPageRef page)
{
    // Decided once, before the sheet opens, so that the answer goes to the same field the starting
    // value came from. For a remind task that is the end time; for other kinds it is the
    // reminder's own target time.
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

QColor editPriorityColour(TaskPriority priority)
{
    switch (priority) {
    case TaskPriority::low: return QColor(0x8e, 0x8e, 0x93);
    case TaskPriority::normal: return QColor(0x00, 0x7a, 0xff);
    case TaskPriority::high: return QColor(0xff, 0x95, 0x00);
    case TaskPriority::urgent: return QColor(0xff, 0x3b, 0x30);
    }
    return {};
}

QCoro::Task<void> priorityFlow(EditPageRef page)
{
    QList<BriselSheetOption> options;
    for (TaskPriority p : {TaskPriority::low, TaskPriority::normal, TaskPriority::high, TaskPriority::urgent}) {
        options.append(BriselSheetOption{taskPriorityDisplayName(p), {}, editPriorityColour(p), int(p)});
    }
    const QString title = QStringLiteral("设置优先级");
    const QVariant current(page->priority());
    const QVariant chosen = co_await showBriselSheet(options, title, current);
    if (!stillShown(page) || ModalRequest::isNothing(chosen)) {
        co_return;
    }
    page->workingCopy().priority = TaskPriority(chosen.toInt());
    page->edited();
}

// The sheet works on a RepeatSetting taken from the task, not on the task itself, so dismissing it
// leaves the repeat fields alone. A chosen setting is written back in one go.
QCoro::Task<void> repeatFlow(EditPageRef page)
{
    const RepeatSetting current = RepeatSetting::fromTask(page->workingCopy());
    const std::optional<DateTime> taskDay = repeatProposalDay(page->workingCopy());
    const std::optional<RepeatSetting> chosen = co_await showRepeatSheet(current, taskDay);
    if (!stillShown(page) || !chosen) {
        co_return;
    }
    chosen->applyTo(page->workingCopy());
    page->edited();
}

QCoro::Task<void> tagFlow(EditPageRef page)
{
    const QStringList tags = page->workingCopy().tags;
    const std::optional<QString> tag = co_await pickTagFromLibrary(tags);
    if (!stillShown(page) || !tag) {
        co_return;
    }
    page->workingCopy().tags.append(*tag);
    page->edited();
}

// Completing asks first, reopening does not. A running task goes through the confirmation and
// becomes completed; a completed one skips it and becomes running at once.
QCoro::Task<void> completeFlow(EditPageRef page)
{
    if (page->workingCopy().status != TaskStatus::completed) {
        const bool go = co_await confirmCompleteTask(QPointer<QObject>(page.data()), page->workingCopy());
        if (!go || !stillShown(page)) {
            co_return;
        }
    }
    Task& task = page->workingCopy();
    // The status is read again here because it may have changed while the question was open.
    // Whatever is not completed at this point becomes completed, not just a running task.
    task.status = task.status == TaskStatus::completed ? TaskStatus::running : TaskStatus::completed;
    page->edited();
}

// The live task with `uid`, read from the list "taskList"; none when it is not there.
std::optional<std::chrono::microseconds> liveTimeSpent(const QString& uid)
{
    // A failed lookup ends as none, like a task that is not in the list, so the caller keeps the
    // time it has. A task that is found with no time spent gives zero, which is a value and is
    // taken over.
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

QCoro::Task<void> focusFlow(EditPageRef page)
{
    // A copy is handed to the focus session, and its uid is still at hand afterwards, when the
    // page may have moved on.
    const Task task = page->workingCopy();
    const bool finished = co_await startFocusFor(task);
    Q_UNUSED(finished);
    if (!stillShown(page)) {
        co_return;
    }
    if (const auto spent = liveTimeSpent(task.uid)) {
        // Replaces the page's value with the live total instead of adding to it. If the copy says
        // 20 minutes and the live task now says 45, the result is 45, not 65. Without this step a
        // later save would carry the old figure.
        page->workingCopy().timeSpent = *spent;
        page->edited();
    }
}

// A choice of a menu opened by a tap shows as a bottom sheet, not at an earlier right click.
void forgetRightClick()
{
    ModalKit::instance()->clearRightClick();
}

QCoro::Task<void> createSubtaskFlow(EditPageRef page)
{
    // A blank draft due when the task ends.
    const DateTime end = page->workingCopy().endTime;
    Task draft(end, end, end);
    draft.reset();
    // Set after reset(), so the draft's times follow the parent's end whatever reset() did to
    // them.
    draft.endTime = end;
    draft.startTime = end;
    draft.repeatEndsTime = end.startOfDay();
    const QString title = QStringLiteral("新建子待办");
    const QString action = QStringLiteral("新建");
    const std::optional<double> share = kStepSheetShare;
    const std::optional<Task> saved = co_await openTaskCreatePage(draft, title, action, share);
    // The page beneath can close while the sheet is up. The saved step is then dropped, as there
    // is no longer a working copy to hold it.
    if (!saved || !stillShown(page)) {
        co_return;
    }
    page->adoptStepCopies(draft.attachments, saved->attachments);
    page->workingCopy().subtasks.append(SubTask::fromTask(*saved));
    page->edited();
}

// The step is turned into a separate task for the sheet, so closing the sheet without saving
// leaves it as it was. The uid, not the pointer, is what carries the step's identity across the
// wait.
QCoro::Task<void> editSubtaskFlow(EditPageRef page, QString uid)
{
    const SubTask* step = stepWithUid(page->workingCopy(), uid);
    if (!step) {
        co_return;
    }
    const Task draft = step->toTask();
    const QString title = QStringLiteral("编辑子待办");
    const QString action = QStringLiteral("保存");
    const std::optional<double> share = kStepSheetShare;
    const std::optional<Task> saved = co_await openTaskCreatePage(draft, title, action, share);
    if (!saved || !stillShown(page)) {
        co_return;
    }
    // Called before the step is looked up, so the page is told about the attachments even if the
    // step has been removed in the meantime.
    page->adoptStepCopies(draft.attachments, saved->attachments);
    // Looked up again: the list may have changed while the sheet was open.
    if (SubTask* target = stepWithUid(page->workingCopy(), uid)) {
        target->applyFromTask(*saved);
        page->edited();
    }
}

// The candidates stay in this coroutine while the sheet is open, and the rows are built in the
// same order. The answer is therefore an index into this very vector, even if the live list
// changes during the wait.
QCoro::Task<void> pickExistingFlow(EditPageRef page)
{
    std::vector<Task> candidates;
    if (TaskController* controller = Locator::tryFind<TaskController>()) {
        candidates = SubtaskTimeline::existingTaskCandidates(controller->list().items(), page->workingCopy().uid);
    }
    if (candidates.empty()) {
        page->alert(QStringLiteral("还没有其它待办可以选"));
        co_return;
    }
    QVariantList rows;
    for (const Task& t : candidates) {
        rows.append(QVariantMap{
            {QStringLiteral("title"), t.summary.isEmpty() ? QStringLiteral("(未命名待办)") : t.summary},
            {QStringLiteral("detail"), QStringLiteral("截止 ") + TimeHelper::chineseDateTime(t.endTime)}});
    }
    const QVariantMap properties{{QStringLiteral("title"), QStringLiteral("选择现有待办")},
                                 {QStringLiteral("heightShare"), 0.6},
                                 {QStringLiteral("rows"), rows}};
    ModalRequest* request = ModalKit::instance()->openPopup(QStringLiteral("TaskPickerSheetPopup.qml"), properties, true);
    const QVariant answer = co_await *request;
    // toInt() gives 0 for an answer that is not a number, and 0 is a valid row. Without this flag
    // such an answer would pick the first task.
    bool ok = false;
    const int index = answer.toInt(&ok);
    if (ModalRequest::isNothing(answer) || !ok || index < 0 || index >= int(candidates.size()) || !stillShown(page)) {
        co_return;
    }
    // The chosen task stays a task of its own; the step is a new one made from it.
    page->workingCopy().subtasks.append(SubTask::fromTask(candidates[size_t(index)]));
    page->edited();
}

QCoro::Task<void> aiSubtasksFlow(EditPageRef page)
{
    const QPointer<QObject> context(page.data());
    // Points at a member of the controller, so the pointer is valid exactly as long as `context`
    // is not null. It must not be used after the page has been deleted.
    Task* task = &page->workingCopy();
    const std::function<void()> redraw = [page] {
        if (stillShown(page)) {
            page->edited();
        }
    };
    co_await runAiSubtasks(context, task, redraw);
}

QCoro::Task<void> addSubtaskFlow(EditPageRef page)
{
    enum class Choice { none, existing, create, ai };
    // The items only record the choice; it runs once the menu has gone.
    const auto choice = std::make_shared<Choice>(Choice::none);
    const QList<BriselMenuItem> items{
        {QStringLiteral("选择现有待办"), QStringLiteral("list_bullet"), false, [choice] { *choice = Choice::existing; }},
        {QStringLiteral("新建子待办"), QStringLiteral("plus"), false, [choice] { *choice = Choice::create; }},
        {QStringLiteral("AI 拆成子待办"), QStringLiteral("sparkles"), false, [choice] { *choice = Choice::ai; }},
    };
    const QString title = QStringLiteral("添加子待办");
    const QString message = QStringLiteral("还没想好怎么拆？可以让 AI 按这条待办的内容给出几条能做的小步骤。");
    forgetRightClick();
    const QVariant chosen = co_await showBriselMenu(items, title, message);
    Q_UNUSED(chosen);
    if (!stillShown(page)) {
        co_return;
    }
    // A menu closed without a pick leaves the choice at none, and nothing happens. The chosen flow
    // is awaited here, so it runs as a continuation of this one and checks the page again after
    // its own waits.
    switch (*choice) {
    case Choice::existing: co_await pickExistingFlow(page); break;
    case Choice::create: co_await createSubtaskFlow(page); break;
    case Choice::ai: co_await aiSubtasksFlow(page); break;
    case Choice::none: break;
    }
}

QCoro::Task<void> systemAlarmFlow(EditPageRef page)
{
    const QPointer<QObject> context(page.data());
    const Task task = page->workingCopy();
    co_await SystemAlarm::setSystemAlarmForTask(context, task);
}

// The label and icon of the star row are fixed when the menu opens, while the tap flips the value
// found at that moment. Each action checks the page itself, because it runs from the menu and not
// from this coroutine.
QCoro::Task<void> moreFlow(EditPageRef page)
{
    const bool starred = page->workingCopy().starred;
    const QList<BriselMenuItem> items{
        {starred ? QStringLiteral("取消星标") : QStringLiteral("星标"),
         starred ? QStringLiteral("star_fill") : QStringLiteral("star"), false,
         [page] {
             if (stillShown(page)) {
                 page->workingCopy().starred = !page->workingCopy().starred;
                 page->edited();
             }
         }},
        {QStringLiteral("设为系统闹钟"), QStringLiteral("alarm"), false,
         [page] {
             if (stillShown(page)) {
                 // Menu actions are plain callbacks and cannot await, so the alarm flow is started
                 // on its own.
                 runDetached([page] { return systemAlarmFlow(page); }, kMiravetTag);
             }
         }},
        {QStringLiteral("删除待办"), QStringLiteral("trash"), true,
         [page] {
             if (stillShown(page)) {
                 page->removeAndExit();
             }
         }},
    };
    forgetRightClick();
    const QString none;
    const QVariant chosen = co_await showBriselMenu(items, none, none);
    Q_UNUSED(chosen);
}

QCoro::Task<void> editAlertFlow(QString text)
{
    const QStringList actions{QStringLiteral("确定")};
    const std::optional<int> answer = co_await showKitAlert(text, QString(), actions, 0, true);
    Q_UNUSED(answer);
}

// Starts a flow if the page is open. The flow gets a QPointer by value, because the controller may
// be deleted while the flow is suspended and a raw `this` would then dangle.
void detached(TaskEditController* self, QCoro::Task<void> (*flow)(EditPageRef))
{
    if (!self->isOpen()) {
        return;
    }
    EditPageRef page(self);
    runDetached([page, flow] { return flow(page); }, kMiravetTag);
}

}  // namespace

TaskEditController::TaskEditController(QObject* parent)
    : AttachmentCardPage(MissingPicture::preview, parent),
      m_opened(DateTime(), DateTime(), DateTime()),
      m_copy(DateTime(), DateTime(), DateTime())
{
    // Connected first, so the step card is read anew before anything redraws from changed().
    connect(this, &TaskEditController::changed, this, &TaskEditController::redrawSteps);
    // The timeline rows are built from the current time, so they can change with no edit at all;
    // the tick rebuilds them too.
    connect(this, &TaskEditController::clockTick, this, &TaskEditController::redrawSteps);
}

TaskEditController::~TaskEditController()
{
    // Gone while still open (the window went with it): the copies it made go too.
    if (m_open) {
        releasePickedCopies();
    }
}

void TaskEditController::load(const Task& task, std::optional<QString> highlightSubtaskUid)
{
    m_opened = task.copyWith();
    m_copy = task.copyWith();
    // The fixes go into m_copy alone. m_opened has to stay as handed in, because ✕ returns it as
    // the result.
    TaskEditRules::openingFixes(m_copy);
    m_highlight = std::move(highlightSubtaskUid);
    m_result.reset();
    m_open = true;
    m_commentDraft.clear();
    // Placed after the opening fixes, so that they belong to the opening state and do not count as
    // the user's changes.
    openedOn(m_copy);
    QPointer<TaskEditController> self(this);
    // The callback holds a QPointer and checks m_open, so a tick that arrives after the page has
    // closed or gone does nothing. Assigning m_clock replaces the timer of an earlier load.
    m_clock = TimerSource::instance().repeating(1s, [self] {
        if (self && self->m_open) {
            emit self->clockTick();
        }
    });
    emit changed();
    emit clockTick();
}

// Equal text emits nothing, which stops a field bound in both directions from looping. A real
// change goes out through changed() and so rebuilds the step rows as well.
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

// With no time recorded, or a negative value, the button shows the plain label; from one
// microsecond on it adds the recorded time.
QString TaskEditController::focusText() const
{
    if (m_copy.timeSpent <= 0us) {
        return QStringLiteral("开始专注");
    }
    return QStringLiteral("开始专注 · 已记 ") + focusHuman(m_copy.timeSpent);
}

// A remind task has no end row although its moment is stored in endTime: that moment is shown and
// edited through the reminder row instead.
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
    // A start that is not before the end counts as not set. With an end at 10:00, a start at 9:00
    // is shown, while one at 10:00 gives the prompt to set a start.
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

// No status counts as not overdue, so this can be read without asking hasStatus() first.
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

QString TaskEditController::subtaskCount() const
{
    return SubtaskTimeline::countText(m_copy);
}

qreal TaskEditController::subtaskProgress() const
{
    return m_copy.subtaskProgress();
}

bool TaskEditController::itinerary() const
{
    return SubtaskTimeline::_isItinerary(m_copy);
}

QVariantList TaskEditController::attachments() const
{
    return attachmentRows(m_copy.attachments);
}

QVariantList TaskEditController::comments() const
{
    QVariantList rows;
    for (const TaskComment& comment : m_copy.comments) {
        rows.append(QVariantMap{{QStringLiteral("content"), comment.content},
                                {QStringLiteral("timeText"), TimeHelper::chineseDateTime(comment.time)}});
    }
    return rows;
}

// Rebuilds the rows of the step card from m_copy and the current time, then compares them with the
// last ones. It runs once a second while the page is open, so it has to be free of side effects
// when nothing has changed.
void TaskEditController::redrawSteps()
{
    const DateTime now = Clock::now();
    const QList<SubTask>& steps = m_copy.subtasks;
    QVariantList rows;
    // Plain rows and timeline rows carry the same keys: the delegates of the form that is going
    // away still read the other form's rows once before they are dropped.
    auto rowOf = [&steps](int index, const QString& meta, const SubtaskTimeline::Row& r) {
        const SubTask& step = steps.at(index);
        return QVariantMap{{QStringLiteral("uid"), step.uid},
                           {QStringLiteral("title"), step.title.isEmpty() ? QStringLiteral("(未命名子待办)") : step.title},
                           {QStringLiteral("named"), !step.title.isEmpty()},
                           {QStringLiteral("done"), step.done},
                           {QStringLiteral("description"), step.description},
                           {QStringLiteral("location"), step.location},
                           {QStringLiteral("meta"), meta},
                           {QStringLiteral("dated"), r.dated},
                           {QStringLiteral("inProgress"), r.inProgress},
                           {QStringLiteral("overdue"), r.overdue},
                           {QStringLiteral("highlighted"), r.highlighted},
                           {QStringLiteral("continues"), r.continues},
                           {QStringLiteral("headingAbove"), r.headingAbove},
                           {QStringLiteral("dateLabel"), r.labels.date},
                           {QStringLiteral("timeLabel"), r.labels.time},
                           {QStringLiteral("hint"), r.hint.text},
                           {QStringLiteral("hintAhead"), r.hint.ahead}};
    };
    // An itinerary takes its order and marks from the timeline, so r.index, not the position in
    // the loop, says which step a row belongs to. Other tasks keep the stored order, with a
    // default Row and the step's own meta text.
    if (SubtaskTimeline::_isItinerary(m_copy)) {
        const std::int64_t lead = leadOf(m_copy).count();
        for (const SubtaskTimeline::Row& r : SubtaskTimeline::_buildSubtaskTimeline(m_copy, now, m_highlight, lead)) {
            rows.append(rowOf(r.index, QString(), r));
        }
    } else {
        for (int i = 0; i < steps.size(); ++i) {
            rows.append(rowOf(i, SubtaskTimeline::_subtaskMeta(steps.at(i)), SubtaskTimeline::Row{}));
        }
    }
    const QString warning = SubtaskTimeline::unfinishedWarning(m_copy);
    // The signal goes out just for a real difference. Without the comparison, the step list would
    // be told to redraw at each tick even when it looks the same.
    if (rows != m_stepRows || warning != m_stepWarning) {
        m_stepRows = rows;
        m_stepWarning = warning;
        emit stepsRedrawn();
    }
}

void TaskEditController::changeKind(int kind)
{
    if (!m_open || kind < int(TaskType::deadline) || kind > int(TaskType::memo)) {
        return;
    }
    // leadOf() is evaluated before the rule runs, so it gives the lead of the kind being left, not
    // of the new one.
    TaskEditRules::changeKind(m_copy, TaskType(kind), Clock::now(), leadOf(m_copy));
    emit changed();
    // Sent by hand so that whatever follows the clock shows the new kind now instead of up to a
    // second later.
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

// The first tap turns the reminder on at once, with no sheet. A tap while it is on opens the sheet
// to move it; switching it off goes through clearReminder().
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

// Works by position, so the same tag present twice can be removed one at a time. An index outside
// the list is ignored.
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

void TaskEditController::addSubtask()
{
    detached(this, &addSubtaskFlow);
}

void TaskEditController::toggleSubtask(const QString& uid)
{
    if (!m_open) {
        return;
    }
    if (SubTask* step = stepWithUid(m_copy, uid)) {
        step->done = !step->done;
        emit changed();
    }
}

// Stops at the first match. Going on after removeAt() would skip a step, since the following ones
// move down by one.
void TaskEditController::removeSubtask(const QString& uid)
{
    if (!m_open) {
        return;
    }
    for (int i = 0; i < m_copy.subtasks.size(); ++i) {
        if (m_copy.subtasks.at(i).uid == uid) {
            m_copy.subtasks.removeAt(i);
            emit changed();
            return;
        }
    }
}

// The step is checked here so that no flow is started for an unknown uid. The flow looks it up
// again, because it keeps the uid rather than a pointer.
void TaskEditController::editSubtask(const QString& uid)
{
    if (!m_open || !stepWithUid(m_copy, uid)) {
        return;
    }
    EditPageRef page(this);
    runDetached([page, uid] { return editSubtaskFlow(page, uid); }, kMiravetTag);
}

// Blank text is refused after trimming, and false tells the caller that nothing was added. "  ok
// " is stored as "ok", with the current time.
bool TaskEditController::addComment(const QString& text)
{
    const QString content = text.trimmed();
    if (!m_open || content.isEmpty()) {
        return false;
    }
    m_copy.comments.append(TaskComment(content, Clock::now()));
    emit changed();
    return true;
}

void TaskEditController::removeComment(int index)
{
    if (m_open && index >= 0 && index < m_copy.comments.size()) {
        m_copy.comments.removeAt(index);
        emit changed();
    }
}

void TaskEditController::showMoreActions()
{
    detached(this, &moreFlow);
}

bool TaskEditController::saveAndExit()
{
    if (!m_open) {
        return false;
    }
    // Checked before finishSave touches the copy, so a refused save leaves the user's input as
    // typed and the page open behind the notice.
    if (const std::optional<QString> refusal = TaskEditRules::saveRefusal(m_copy)) {
        alert(*refusal);
        return false;
    }
    TaskEditRules::finishSave(m_copy, Clock::now(), leadOf(m_copy));
    close(m_copy);
    return true;
}

// Gives the opening values as a result, where dismissed() gives none. Openers that test for a
// result therefore go on after ✕ but stop after a dismissal.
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
    // Copied before the status changes, so the homework step sees the task as it was and not
    // marked deleted. It runs detached with its own copy, because the page closes right below.
    const Task task = m_copy;
    runDetached([task] { return dismissHomeworkFor(task); }, kMiravetTag);
    m_copy.status = TaskStatus::deleted;
    close(m_copy);
}

void TaskEditController::dismissed()
{
    if (m_open) {
        close(std::nullopt);
    }
}

// Leaving may first need an answer, and the page can go while the question is open. The callback
// therefore checks the pointer, and dismissed() does nothing if the page has already closed.
void TaskEditController::goBack()
{
    if (!m_open) {
        return;
    }
    QPointer<TaskEditController> self(this);
    leaveTaskPageAskingFirst(this, this, [self] {
        if (self) {
            self->dismissed();
        }
    });
}

// The unsent comment is kept apart from m_copy, so it does not become part of the saved task
// unless addComment() is called with it.
void TaskEditController::setCommentDraft(const QString& text)
{
    if (text != m_commentDraft) {
        m_commentDraft = text;
        emit commentDraftChanged();
    }
}

// The comment draft has to be tested separately because comparing m_copy cannot see it. A draft of
// spaces alone does not count; files still being copied do.
bool TaskEditController::hasUnsavedInput() const
{
    return m_open && (changedSinceOpened(m_copy) || !m_commentDraft.trimmed().isEmpty() || copyingPicked());
}

// m_open drops first, so the guarded controls and ways out do nothing if they are called from here
// on. The clock stops before the page is handed back, and the result is in place before closed()
// wakes the opener that reads it.
void TaskEditController::close(std::optional<Task> result)
{
    m_open = false;
    closedNow();
    m_clock.reset();
    m_result = std::move(result);
    releasePickedCopies(m_result);
    emit closed();
}

// Captures the text and not the page, so the notice can stay up after the page has closed.
void TaskEditController::alert(const QString& text)
{
    runDetached([text] { return editAlertFlow(text); }, kMiravetTag);
}
