/*
 * Keeps the working copy behind the new-task page and turns typing and taps into edits of it. A
 * control that needs an answer starts a detached coroutine, which opens a sheet, waits, checks
 * that the page is still shown, writes into the copy and calls edited(). load() has to run first:
 * it makes the copy, notes its opening state and sets m_open, which the controls check. Saving,
 * discarding, dismissal and letting go of a kept draft meet in close(), which fixes the result
 * before it emits closed().
 */
#include "page/task/task_create_controller.h"

#include "design/date_time_sheet.h"
#include "design/kit_alert.h"
#include "design/modal_kit.h"
#include "design/still_shown.h"
#include "design/system_colors.h"
#include "design/tag_sheets.h"
#include "design/task_time_panel.h"
#include "mod/course_mount_store.h"
#include "mod/task/task_create_rules.h"
#include "mod/task/task_time_rules.h"
#include "page/task/ai_compose_hook.h"
#include "page/task/kept_task_draft.h"
#include "page/task/task_steps.h"
#include "utils/clock.h"
#include "utils/dev_log.h"
#include "utils/run_detached.h"

#include <QPointer>
#include <QVariantMap>

#include <functional>

namespace {

using CreatePageRef = QPointer<TaskCreateController>;

QColor priorityColour(TaskPriority priority)
{
    const SystemColors* colours = SystemColors::instance();
    switch (priority) {
    case TaskPriority::low: return colours->systemGrey();
    case TaskPriority::normal: return colours->systemBlue();
    case TaskPriority::high: return colours->systemOrange();
    case TaskPriority::urgent: return colours->systemRed();
    }
    return {};
}

QCoro::Task<void> alertFlow(QString text)
{
    const QStringList actions{QStringLiteral("确定")};
    const QString message;
    const std::optional<int> answer = co_await showKitAlert(text, message, actions, 0, true);
    Q_UNUSED(answer);
}

QCoro::Task<void> otherDateFlow(CreatePageRef page)
{
    // The panel edits the working copy in place; it stays alive until the panel has closed,
    // even when the page goes first.
    const std::shared_ptr<Task> copy = page->sharedCopy();
    // The panel can outlive the page, so the callback checks the page before it touches it. The
    // edit itself needs no such check, since it lands in the task that `copy` keeps alive.
    const std::function<void()> redraw = [page] {
        if (stillShown(page)) {
            page->edited();
        }
    };
    co_await showTaskTimePanel(redraw, *copy);
}

QCoro::Task<void> courseFlow(CreatePageRef page)
{
    const QList<CourseChoice> choices = courseChoices();
    // This row answers with an empty id, which clears the course further down. That is different
    // from an answer for which isNothing is true, which leaves the course as it was.
    QList<BriselSheetOption> options{
        BriselSheetOption{QStringLiteral("不挂课程"), QStringLiteral("就是一条普通待办"), {}, QString()}};
    for (const CourseChoice& choice : choices) {
        options.append(BriselSheetOption{choice.name, {}, {}, choice.id});
    }
    const std::optional<QString> courseId = page->workingCopy().courseId;
    const QVariant current = courseId ? QVariant(*courseId) : QVariant();
    const QString title = QStringLiteral("挂到哪门课");
    const QString subtitle = QStringLiteral("挂上之后，它会出现在那门课的相关待办里");
    const QVariant chosen = co_await showBriselSheet(options, title, current, subtitle);
    if (!stillShown(page) || ModalRequest::isNothing(chosen)) {
        co_return;
    }
    const QString id = chosen.toString();
    if (id.isEmpty()) {
        page->workingCopy().courseId.reset();
    } else {
        page->workingCopy().courseId = id;
    }
    page->edited();
}

QCoro::Task<void> priorityFlow(CreatePageRef page)
{
    QList<BriselSheetOption> options;
    for (TaskPriority p : {TaskPriority::low, TaskPriority::normal, TaskPriority::high, TaskPriority::urgent}) {
        options.append(BriselSheetOption{taskPriorityDisplayName(p), {}, priorityColour(p), int(p)});
    }
    const QString title = QStringLiteral("设置优先级");
    const QVariant current(page->priority());
    const QString subtitle;
    const QVariant chosen = co_await showBriselSheet(options, title, current, subtitle);
    if (!stillShown(page) || ModalRequest::isNothing(chosen)) {
        co_return;
    }
    // The sheet hands back the value of the chosen row, which is the int stored in the loop above,
    // so the cast gives one of the four listed priorities.
    page->workingCopy().priority = TaskPriority(chosen.toInt());
    page->edited();
}

QCoro::Task<void> tagFlow(CreatePageRef page)
{
    const QStringList tags = page->workingCopy().tags;
    const std::optional<QString> tag = co_await pickTagFromLibrary(tags);
    if (!stillShown(page) || !tag) {
        co_return;
    }
    // Appended to the tags as they are now, not to the list read before the wait, so a tag removed
    // in the meantime does not come back.
    page->workingCopy().tags.append(*tag);
    page->edited();
}

QCoro::Task<void> subtaskTimeFlow(CreatePageRef page, QString uid)
{
    const SubTask* step = stepWithUid(page->workingCopy(), uid);
    if (!step) {
        co_return;
    }
    const QDateTime initial = TaskCreateRules::subtaskSheetStart(*step, page->workingCopy()).toQDateTime();
    const std::optional<QDateTime> picked = co_await showDateTimeSheet(initial);
    if (!stillShown(page) || !picked) {
        co_return;
    }
    // Looked up a second time because the step may have been removed, or the list's storage moved,
    // while the sheet was open. The pointer from before the wait must not be used here.
    SubTask* target = stepWithUid(page->workingCopy(), uid);
    if (!target) {
        co_return;
    }
    TaskCreateRules::moveSubtaskTime(*target, DateTime::fromQDateTime(*picked));
    page->edited();
}

// The helper gets the summary and description as they were when it was opened, but its draft is
// applied to the copy as it stands when the answer arrives. The redraw comes before the notice, so
// the page already shows the new values behind it.
QCoro::Task<void> aiFlow(CreatePageRef page)
{
    const QString source = TaskCreateRules::aiSourceText(page->summary(), page->description());
    const QPointer<QObject> context(page.data());
    const QStringList noImages;
    const std::optional<AiTaskDraft> draft = co_await showAiComposeSheet(context, source, noImages);
    if (!draft || !stillShown(page)) {
        co_return;
    }
    draft->applyTo(page->workingCopy());
    page->edited();
    const QString notes = TaskCreateRules::aiNotesText(draft->notes);
    if (!notes.isEmpty()) {
        page->alert(notes);
    }
}

// Common start for the flows that need nothing but the page. The flow receives the QPointer by
// value, so its coroutine frame has its own reference and can notice that the controller was
// deleted during a wait.
void detached(TaskCreateController* self, QCoro::Task<void> (*flow)(CreatePageRef))
{
    if (!self->isOpen()) {
        return;
    }
    CreatePageRef page(self);
    runDetached([page, flow] { return flow(page); }, kMiravetTag);
}

}  // namespace

// The copy exists from construction on, because the getters dereference m_copy without a check and
// QML may read them before load() has run.
TaskCreateController::TaskCreateController(QObject* parent)
    : AttachmentCardPage(MissingPicture::alert, parent), m_copy(std::make_shared<Task>(DateTime(), DateTime(), DateTime()))
{
}

TaskCreateController::~TaskCreateController()
{
    // Gone while still open (the window went with it): the copies it made go too.
    if (m_open) {
        releasePickedCopies();
    }
}

void TaskCreateController::load(const Task& task, const QString& title, const QString& actionLabel,
                                std::optional<double> heightFactor)
{
    m_title = title;
    m_actionLabel = actionLabel;
    m_heightFactor = heightFactor;
    // A new Task object is made instead of overwriting the old one, so a time panel still holding
    // the pointer from an earlier load cannot edit this draft.
    m_copy = std::make_shared<Task>(task.copyWith());
    TaskCreateRules::openingDefaultTime(*m_copy, Clock::now());
    m_courses = courseChoices();
    m_result.reset();
    m_open = true;
    // Comes after the default time is filled in, so the opening state already includes it and the
    // page does not count its own default as input. The second argument is true when the draft
    // brought attachments.
    openedOn(*m_copy, !m_copy->attachments.isEmpty());
    edited();
}

// Text equal to the stored one is dropped without a signal. This ends the round trip when a text
// field bound in both directions writes back the value it has just been given.
void TaskCreateController::setSummary(const QString& text)
{
    if (text != m_copy->summary) {
        m_copy->summary = text;
        emit textsChanged();
    }
}

void TaskCreateController::setDescription(const QString& text)
{
    if (text != m_copy->description) {
        m_copy->description = text;
        emit textsChanged();
    }
}

void TaskCreateController::setLocation(const QString& text)
{
    if (text != m_copy->location) {
        m_copy->location = text;
        emit textsChanged();
    }
}

bool TaskCreateController::canCreate() const
{
    return TaskCreateRules::_canCreate(m_copy->summary);
}

int TaskCreateController::quickDate() const
{
    return int(TaskCreateRules::selectedQuickDate(*m_copy, Clock::now()));
}

int TaskCreateController::todayDay() const
{
    return TaskCreateRules::today(Clock::now()).day();
}

int TaskCreateController::tomorrowDay() const
{
    return TaskCreateRules::tomorrow(Clock::now()).day();
}

QString TaskCreateController::timeSummary() const
{
    return TaskCreateRules::_timeSummary(*m_copy);
}

QString TaskCreateController::courseLabel() const
{
    return TaskCreateRules::_courseLabel(m_copy->courseId, m_courses);
}

QString TaskCreateController::priorityName() const
{
    return taskPriorityDisplayName(m_copy->priority);
}

QVariantList TaskCreateController::subtasks() const
{
    QVariantList rows;
    for (const SubTask& step : m_copy->subtasks) {
        rows.append(QVariantMap{{QStringLiteral("title"), step.title},
                                {QStringLiteral("detail"), TaskCreateRules::subtaskDetail(step)},
                                {QStringLiteral("timeLabel"), TaskCreateRules::_subtaskTimeLabel(step)}});
    }
    return rows;
}

QVariantList TaskCreateController::attachments() const
{
    return attachmentRows(m_copy->attachments);
}

// The number comes from QML, so it is checked against the range from deadline to memo before the
// cast. pickKind reports whether it changed anything, and without a change there is no redraw.
void TaskCreateController::changeKind(int kind)
{
    if (!m_open || kind < int(TaskType::deadline) || kind > int(TaskType::memo)) {
        return;
    }
    if (TaskTimeRules::pickKind(*m_copy, TaskType(kind))) {
        emit changed();
    }
}

void TaskCreateController::applyToday()
{
    if (m_open) {
        TaskCreateRules::_applyQuickDate(*m_copy, TaskCreateRules::today(Clock::now()));
        emit changed();
    }
}

void TaskCreateController::applyTomorrow()
{
    if (m_open) {
        TaskCreateRules::_applyQuickDate(*m_copy, TaskCreateRules::tomorrow(Clock::now()));
        emit changed();
    }
}

void TaskCreateController::showOtherDatePanel()
{
    detached(this, &otherDateFlow);
}

void TaskCreateController::tapAssignee()
{
    if (m_open) {
        alert(QStringLiteral("本地版没有协作成员，任务默认由你执行"));
    }
}

void TaskCreateController::pickCourse()
{
    detached(this, &courseFlow);
}

void TaskCreateController::pickPriority()
{
    detached(this, &priorityFlow);
}

void TaskCreateController::addTag()
{
    detached(this, &tagFlow);
}

// Tags are matched by text, not by position, and one call takes away the first match. With the
// tags a, b, a, removing a leaves b, a.
void TaskCreateController::removeTag(const QString& tag)
{
    if (m_open && TaskCreateRules::removeFirstTag(*m_copy, tag)) {
        emit changed();
    }
}

void TaskCreateController::editSubtaskTime(int index)
{
    if (!m_open || index < 0 || index >= m_copy->subtasks.size()) {
        return;
    }
    CreatePageRef page(this);
    // The uid is passed on because the index can go stale during the wait. With steps A, B and C
    // and index 2, removing A while the sheet is open moves C to index 1, yet its uid still finds
    // it.
    const QString uid = m_copy->subtasks.at(index).uid;
    runDetached([page, uid] { return subtaskTimeFlow(page, uid); }, kMiravetTag);
}

void TaskCreateController::removeSubtask(int index)
{
    if (m_open && index >= 0 && index < m_copy->subtasks.size()) {
        m_copy->subtasks.removeAt(index);
        emit changed();
    }
}

void TaskCreateController::runAiCompose()
{
    detached(this, &aiFlow);
}

// finishSave works on the copy in place, so it has to run before close() is given its value. On a
// refusal the page stays open and the copy is untouched.
bool TaskCreateController::saveAndExit()
{
    if (!m_open || !canCreate()) {
        return false;
    }
    TaskCreateRules::finishSave(*m_copy, m_copy->summary, m_copy->description, Clock::now());
    close(*m_copy);
    return true;
}

void TaskCreateController::exitWithoutSave()
{
    if (m_open) {
        close(std::nullopt);
    }
}

// The check on m_open matters after a save: when the page is then taken down and this is called,
// the stored result must not be replaced by none.
void TaskCreateController::dismissed()
{
    if (m_open) {
        close(std::nullopt);
    }
}

// Files still being copied count here, so leaving asks first even though the working copy does not
// list them yet.
bool TaskCreateController::hasUnsavedInput() const
{
    return m_open && (changedSinceOpened(*m_copy) || copyingPicked());
}

QList<UnsavedInput::Kept> TaskCreateController::keepForNextStart() const
{
    // Files still being copied are not input the draft holds yet.
    if (!m_open || !changedSinceOpened(*m_copy)) {
        return {};
    }
    // A step's sheet has no task page under it at the next start: its draft comes back as a new task.
    if (m_heightFactor) {
        return {KeptTaskDraft::newTask(*m_copy, QStringLiteral("新建待办"), QStringLiteral("新建"))};
    }
    return {KeptTaskDraft::newTask(*m_copy, m_title, m_actionLabel)};
}

void TaskCreateController::letGoKept()
{
    if (m_open) {
        // The copies the kept draft names stay (UnsavedInput::keeps); the others go.
        close(std::nullopt);
    }
}

// Needs load() to have run: the title, the labels, the courses and m_open stay as load() set them,
// and just the task is replaced. The named copies are noted again so that this page releases them
// when it closes without them.
void TaskCreateController::takeBackKept(const Task& kept, const QStringList& copies)
{
    *m_copy = kept;
    for (const TaskAttachment& attachment : attachmentCopiesNamed(kept, copies)) {
        notePickedCopy(attachment);
    }
    openedOn(*m_copy, true);
    edited();
}

void TaskCreateController::alert(const QString& text)
{
    runDetached([text] { return alertFlow(text); }, kMiravetTag);
}

// The order matters. m_open drops first, so nothing called from here can edit or close a second
// time. The result is stored before closed() is emitted, because that signal wakes the opener,
// which reads result(). The release is given the result since a saved task can still refer to
// copies made on this page.
void TaskCreateController::close(std::optional<Task> result)
{
    m_open = false;
    closedNow();
    m_result = std::move(result);
    releasePickedCopies(m_result);
    emit closed();
}
