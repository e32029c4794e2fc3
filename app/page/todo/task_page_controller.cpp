/*
 * Keeps the to-do tab in step with the shared task data and carries out its gestures. Once the
 * shared values exist, tryRegister() sets up both controllers, and their signals then drive
 * rebuild(), rebuildTags() and followDay(). Gestures start detached coroutines that work on the
 * live tasks; none of them touches the card model, which is replaced in rebuild() alone. A page
 * can be destroyed while a menu, prompt or refresh is open, so those coroutines hold a QPointer to
 * it and test that before using the page again.
 */
#include "page/todo/task_page_controller.h"

#include "database/database_helper.h"
#include "design/modal_kit.h"
#include "design/tag_sheets.h"
#include "design/uid_colors.h"
#include "mod/task/flow_controller.h"
#include "mod/task/task_batch_edit.h"
#include "mod/task/task_card.h"
#include "mod/task/task_controller.h"
#include "mod/task/task_prompt.h"
#include "mod/task/task_pull_refresh.h"
#include "utils/system_time_zone.h"
#include "model/shared_values.h"
#include "page/desktop/home_mod_ui.h"
#include "page/task/task_detail.h"
#include "page/todo/task_search_controller.h"
#include "utils/clock.h"
#include "utils/dev_log.h"
#include "utils/locator.h"
#include "utils/run_detached.h"

#include <algorithm>
#include <exception>
#include <memory>

namespace {

// Builds what one card shows. Times go out as double because QML numbers are doubles; whole
// microseconds stay exact up to 2^53, which reaches the year 2255, so statusLabel() can cast them
// back without loss. The map carries no status text: the page gets that from statusLabel(), using
// the kind, status, startUs and endUs given here.
QVariantMap cardMap(const Task& task, const DateTime& now)
{
    const TaskCard::Model m = TaskCard::cardModel(task, now);
    QVariantList lines;
    for (const TaskCard::Line& line : m.timeLines) {
        lines << QVariantMap{{QStringLiteral("icon"), line.icon}, {QStringLiteral("text"), line.text}};
    }
    // The place comes after the time lines, and a task without one gets no empty row.
    if (!m.placeLine.isEmpty()) {
        lines << QVariantMap{{QStringLiteral("icon"), QStringLiteral("location")}, {QStringLiteral("text"), m.placeLine}};
    }
    return {
        {QStringLiteral("uid"), task.uid},
        {QStringLiteral("summary"), task.summary},
        {QStringLiteral("color"), UidColors::colorFromUid(task.uid)},
        {QStringLiteral("kind"), int(task.type)},
        {QStringLiteral("status"), int(task.status)},
        {QStringLiteral("startUs"), double(task.startTime.microsecondsSinceEpoch())},
        {QStringLiteral("endUs"), double(task.endTime.microsecondsSinceEpoch())},
        {QStringLiteral("completed"), task.status == TaskStatus::completed},
        {QStringLiteral("lines"), lines},
        {QStringLiteral("priorityText"), m.priorityText},
        {QStringLiteral("priorityTone"), m.priorityTone},
        {QStringLiteral("stepsText"), m.stepsText},
        {QStringLiteral("stepsRed"), m.stepsRed},
    };
}

// Both parameters are taken by value so that the coroutine's frame owns them across the wait;
// references could dangle once the calling lambda is gone.
QCoro::Task<void> toggleDone(QPointer<QObject> context, QString uid)
{
    co_await TaskCard::_toggleDone(context, uid);
}

}  // namespace

// Tasks and time are swapped together inside the reset, so a view that reads again afterwards
// computes each card for the same instant.
void TaskCardListModel::assign(std::vector<Task> tasks, DateTime now)
{
    beginResetModel();
    m_tasks = std::move(tasks);
    m_now = now;
    endResetModel();
}

// Computes each map afresh on every call, so one read of the page's `cards` property costs a pass
// over the whole list.
QVariantList TaskCardListModel::cards() const
{
    QVariantList cards;
    cards.reserve(qsizetype(m_tasks.size()));
    for (const Task& task : m_tasks) {
        cards << cardMap(task, m_now);
    }
    return cards;
}

// A flat list: a valid parent is a card, and cards have no children.
int TaskCardListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_tasks.size());
}

// The sign of the row is tested before the cast to size_t, where -1 would turn into a huge index.
// Qt::DisplayRole, the default argument, yields an empty value.
QVariant TaskCardListModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::UserRole || !index.isValid() || index.row() < 0 || size_t(index.row()) >= m_tasks.size()) {
        return {};
    }
    return cardMap(m_tasks[size_t(index.row())], m_now);
}

// "modelData" is also the name QML gives the entries of a plain list, so a delegate can read its
// card the same way from either kind of model.
QHash<int, QByteArray> TaskCardListModel::roleNames() const
{
    return {{Qt::UserRole, "modelData"}};
}

TaskPageController::TaskPageController(QObject* parent) : QObject(parent)
{
    m_retry.setInterval(250);
    // The timer repeats until tryRegister() returns true; componentComplete() starts it only if
    // the first, immediate try came too early.
    connect(&m_retry, &QTimer::timeout, this, [this] {
        if (tryRegister()) {
            m_retry.stop();
        }
    });
}

TaskPageController::~TaskPageController() = default;

QObject* TaskPageController::tasksObject() const
{
    return m_tasks.data();
}

void TaskPageController::componentComplete()
{
    if (!tryRegister()) {
        m_retry.start();
    }
}

// True means that no further try is needed, not that the page is ready: a registration that throws
// also returns true, which ends the retries and leaves `ready` false.
bool TaskPageController::tryRegister()
{
    if (!Locator::isRegistered<TaskList>(SharedTags::taskList)
        || !Locator::isRegistered<DateTimeHolder>(SharedTags::taskListLastUpdate)
        || !Locator::isRegistered<DatabaseHelper>(SharedTags::db)) {
        return false;
    }
    try {
        m_tasks = &TaskController::registerController(std::make_unique<TaskController>());
        m_flow = &FlowController::registerController(std::make_unique<FlowController>());
    } catch (const std::exception& e) {
        devLog(kMiravetTag, QStringLiteral("无法启动待办维护：%1").arg(QString::fromUtf8(e.what())));
        return true;
    }
    connect(m_tasks, &TaskListFilterMod::viewChanged, this, &TaskPageController::rebuild);
    connect(m_tasks, &TaskListFilterMod::tagLibraryVersionChanged, this, &TaskPageController::rebuildTags);
    connect(m_flow, &FlowController::nowChanged, this, &TaskPageController::followDay);
    // Tags and cards are filled before readyChanged, so a binding woken by it finds content rather
    // than empty lists.
    rebuildTags();
    rebuild();
    emit readyChanged();
    return true;
}

void TaskPageController::rebuild()
{
    if (!m_tasks) {
        return;
    }
    // One reading of the clock serves both the remembered date and the cards' texts, so they can't
    // fall on different sides of midnight.
    const DateTime now = Clock::now();
    m_builtOn = now.date();
    m_builtZone = SystemTimeZone::zoneKey();
    m_cardModel.assign(m_tasks->visibleTaskList(), now);
    m_tabCounts = {m_tasks->tabCount(0), m_tasks->tabCount(1), m_tasks->tabCount(2), m_tasks->tabCount(3)};
    // Raised before the signal, because buildCount is announced through cardsChanged too.
    ++m_buildCount;
    emit cardsChanged();
}

// For a list built at 23:59, the first tick after midnight sees a new date and rebuilds; rebuild()
// stores that date, so the following ticks compare equal and do nothing. The zone is compared
// separately because a zone change can move the shown times while the date stays the same.
void TaskPageController::followDay()
{
    if (m_tasks && (Clock::now().date() != m_builtOn || SystemTimeZone::zoneKey() != m_builtZone)) {
        rebuild();
    }
}

void TaskPageController::rebuildTags()
{
    if (!m_tasks) {
        return;
    }
    QVariantList tags;
    for (const QString& tag : m_tasks->allTags()) {
        tags << QVariantMap{{QStringLiteral("name"), tag}, {QStringLiteral("color"), TagSheetKit::colorOf(tag)}};
    }
    m_tags = tags;
    emit tagsChanged();
}

// Undoes the conversions of cardMap(). The time is an argument and no clock is read here, so a QML
// binding that passes `flow.now` is evaluated again when that changes.
QString TaskPageController::statusLabel(int kind, int status, double startUs, double endUs, const QDateTime& now)
{
    return TaskCard::statusLabel(TaskType(kind), TaskStatus(status),
                                 DateTime::fromMicrosecondsSinceEpoch(qint64(startUs)),
                                 DateTime::fromMicrosecondsSinceEpoch(qint64(endUs)), DateTime::fromQDateTime(now));
}

void TaskPageController::openCard(const QString& uid)
{
    if (TaskBatchEdit::active().value()) {
        TaskBatchEdit::toggle(uid);
        return;
    }
    const Task* live = TaskCard::liveTask(uid);
    if (!live) {
        return;
    }
    // The detail page works from a copy, since the pointer into the live list may not survive
    // changes made while the page is open.
    const Task task = live->copyWith();
    runDetached([task] { return openTaskDetail(task); }, kMiravetTag);
}

void TaskPageController::swipeDone(const QString& uid)
{
    if (TaskBatchEdit::active().value()) {
        return;
    }
    QPointer<QObject> context(this);
    runDetached([context, uid] { return toggleDone(context, uid); }, kMiravetTag);
}

void TaskPageController::swipeDelete(const QString& uid)
{
    if (TaskBatchEdit::active().value()) {
        // The swipe still needs its answer in batch mode, or the card would stay swiped away.
        emit deleteSettled(uid, false);
        return;
    }
    runDetached([this, uid] { return _swipeDelete(uid); }, kMiravetTag);
}

QCoro::Task<void> TaskPageController::_swipeDelete(QString uid)
{
    // The confirmation can outlive the page. The uid is a by-value parameter, so it is still valid
    // for the signal afterwards.
    QPointer<TaskPageController> self(this);
    QCoro::Task<bool> asked = TaskCard::deleteWithConfirm(QPointer<QObject>(this), uid);
    const bool deleted = co_await std::move(asked);
    if (self) {
        emit self->deleteSettled(uid, deleted);
    }
}

void TaskPageController::openSearch()
{
    runDetached([] { return openTaskSearch(); }, kMiravetTag);
}

void TaskPageController::newDeadline()
{
    runDetached([this] { return _newDeadline(); }, kMiravetTag);
}

QCoro::Task<void> TaskPageController::_newDeadline()
{
    QPointer<TaskPageController> self(this);
    const DateTime now = Clock::now();
    Task draft(now, now, now);
    draft.reset();
    const QString title = QStringLiteral("新建待办");
    const QString action = QStringLiteral("新建");
    QCoro::Task<std::optional<Task>> shown = HomeModUi::instance().createTask(draft, title, action);
    const std::optional<Task> created = co_await std::move(shown);
    // Nothing is added when no task came back, when it came back marked as deleted, or when the
    // page or the task controller went away in the meantime.
    if (!created || created->status == TaskStatus::deleted || !self || !self->m_tasks) {
        co_return;
    }
    TaskController& tasks = *self->m_tasks;
    // The task must be in the list before the updates run over it; refresh() comes last, once they
    // are done.
    tasks.list().add(*created);
    tasks.updateDeadlineList();
    tasks.updateDeadlineListTime();
    tasks.list().refresh();
}

void TaskPageController::showMore()
{
    runDetached([this] { return _showMore(); }, kMiravetTag);
}

QCoro::Task<void> TaskPageController::_showMore()
{
    QPointer<TaskPageController> self(this);
    const QList<BriselMenuItem> items{
        {QStringLiteral("删除已完成待办"), QStringLiteral("trash"), false, {}},
        {QStringLiteral("删除已过期待办"), QStringLiteral("trash"), false, {}},
        {QStringLiteral("批量编辑"), QStringLiteral("checkmark_circle"), false, {}},
    };
    QCoro::Task<QVariant> shown = showBriselMenu(items);
    const QVariant answer = co_await std::move(shown);
    if (!self || !answer.isValid()) {
        co_return;
    }
    const QString label = answer.value<BriselMenuItem>().label;
    // The choice is recognised by its label, so the three labels must stay distinct. Comparing
    // with `items` rather than repeated literals keeps the menu and this test in step.
    if (label == items[0].label) {
        co_await self->_deleteCompleted();
    } else if (label == items[1].label) {
        co_await self->_deleteFailed();
    } else if (label == items[2].label) {
        TaskBatchEdit::enter();
    }
}

void TaskPageController::deleteCompleted()
{
    runDetached([this] { return _deleteCompleted(); }, kMiravetTag);
}

void TaskPageController::deleteFailed()
{
    runDetached([this] { return _deleteFailed(); }, kMiravetTag);
}

QCoro::Task<void> TaskPageController::_deleteCompleted()
{
    QPointer<TaskPageController> self(this);
    if (!m_tasks) {
        co_return;
    }
    // The count only words the question. The removal runs on whatever the list holds after the
    // answer, which may differ if tasks changed while the prompt was open.
    const int count = int(m_tasks->doneDeadlineList().size());
    const QString what = QStringLiteral("已完成的待办");
    const bool confirmed = co_await _confirmBulkDelete(what, count);
    if (!confirmed || !self || !self->m_tasks) {
        co_return;
    }
    TaskController& tasks = *self->m_tasks;
    tasks.removeCompletedDeadline();
    tasks.updateDeadlineList();
    tasks.list().refresh();
}

QCoro::Task<void> TaskPageController::_deleteFailed()
{
    QPointer<TaskPageController> self(this);
    if (!m_tasks) {
        co_return;
    }
    // This reference is used only before the wait; just the number is carried across it.
    const std::vector<Task>& items = m_tasks->list().items();
    const int count = int(std::count_if(items.cbegin(), items.cend(),
                                        [](const Task& t) { return t.status == TaskStatus::failed; }));
    const QString what = QStringLiteral("已过期的待办");
    const bool confirmed = co_await _confirmBulkDelete(what, count);
    if (!confirmed || !self || !self->m_tasks) {
        co_return;
    }
    TaskController& tasks = *self->m_tasks;
    tasks.removeFailedDeadline();
    tasks.updateDeadlineList();
    tasks.list().refresh();
}

QCoro::Task<bool> TaskPageController::_confirmBulkDelete(QString what, int count)
{
    if (count < 1) {
        co_return false;
    }
    const QString title = QStringLiteral("删除 %1 条%2？").arg(count).arg(what);
    const QString message = QStringLiteral("删除后无法撤销。");
    const QList<TaskPromptAction> actions{{QStringLiteral("取消"), false, false},
                                          {QStringLiteral("删除"), false, true}};
    // The answer is an index into `actions`: 0 cancels, 1 deletes. A prompt closed without a
    // choice gives an empty optional, which never equals 1 and so counts as a refusal.
    const std::optional<int> answer = co_await TaskPrompt::instance().ask(title, message, actions, true);
    co_return answer == 1;
}

void TaskPageController::pullRefresh()
{
    // A second pull during a running refresh is dropped; _pullRefresh() sets the flag before its
    // first wait.
    if (m_refreshing) {
        return;
    }
    runDetached([this] { return _pullRefresh(); }, kMiravetTag);
}

QCoro::Task<void> TaskPageController::_pullRefresh()
{
    QPointer<TaskPageController> self(this);
    m_refreshing = true;
    emit refreshingChanged();
    co_await TaskPullRefresh::run();
    if (self) {
        self->m_refreshing = false;
        emit self->refreshingChanged();
    }
}
