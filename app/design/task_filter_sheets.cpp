/*
 * Runs the filter, kind and sort sheets of a task list. The filter and kind sheets work on a
 * draft: their state copies the controller's filters when built, taps change only the copy and
 * emit changed(), and apply() writes the copy back. reset() is the exception, as it clears both
 * the draft and the controller at once. Date picks run as detached flows that store their result
 * in the draft through setStart() and setEnd(). The openers keep the draft alive until the popup
 * has closed, while the sort sheet has no draft and gets the controller itself.
 */
#include "design/task_filter_sheets.h"

#include "design/date_time_sheet.h"
#include "design/kit_alert.h"
#include "design/later_deleter.h"
#include "design/modal_kit.h"
#include "utils/clock.h"
#include "utils/dev_log.h"
#include "utils/run_detached.h"
#include "utils/time_helper.h"

#include <memory>

namespace {

template <typename T>
void toggle(QList<T>& set, T value)
{
    // removeOne returns false when the value is absent, so the list acts as a set in tap order:
    // toggling a in [a, b] gives [b], and toggling it again gives [b, a].
    if (!set.removeOne(value)) {
        set.append(value);
    }
}

template <typename T>
QVariantList indexesOf(const QList<T>& set)
{
    QVariantList out;
    for (T value : set) {
        // Enum values go out as plain ints, the same form in which toggleKind() and
        // togglePriority() take them back.
        out.append(int(value));
    }
    return out;
}

bool knownKind(int kind)
{
    // Checked before an int is cast to TaskType; comparing with each value avoids relying on the
    // enum's numbers being contiguous.
    return kind == int(TaskType::fixed) || kind == int(TaskType::deadline) || kind == int(TaskType::remind)
        || kind == int(TaskType::memo);
}

enum class RangeEnd { start, end };

// Takes a guarded pointer because the filter sheet and its draft can go away while the date sheet
// is open, which is why `state` is tested again after the wait.
QCoro::Task<void> rangeFlow(QPointer<TaskFilterSheetState> state, RangeEnd which)
{
    if (!state) {
        co_return;
    }
    const std::optional<DateTime> current = which == RangeEnd::start ? state->start() : state->end();
    const std::optional<DateTime> fallback = which == RangeEnd::end ? state->start() : std::nullopt;
    // The end picker starts from the chosen end, else from the start date, else from now; the
    // start picker goes from its own value straight to now. With a start of 3 May and no end, the
    // end picker opens on 3 May.
    const QDateTime initial = current ? current->toQDateTime() : fallback ? fallback->toQDateTime() : Clock::now().toQDateTime();
    const std::optional<QDateTime> chosen = co_await showDateTimeSheet(initial, false);
    // Closing the date sheet without a choice leaves the stored date as it was.
    if (!state || !chosen) {
        co_return;
    }
    const DateTime picked = DateTime::fromQDateTime(*chosen);
    if (which == RangeEnd::start) {
        state->setStart(picked);
    } else {
        state->setEnd(picked);
    }
}

QCoro::Task<void> creatorNotice()
{
    const QString title = QStringLiteral("本地版没有协作成员");
    const QString message = QStringLiteral("任务默认由你创建，暂不支持按创建人筛选。");
    const QStringList actions{QStringLiteral("知道了")};
    const std::optional<int> answer = co_await showKitAlert(title, message, actions, 0, true);
    Q_UNUSED(answer);
}

QCoro::Task<void> awaitClosed(ModalRequest* request)
{
    // The answer is dropped because the sheets act through the object they were given; only the
    // moment of closing matters here.
    const QVariant answer = co_await *request;
    Q_UNUSED(answer);
}

}  // namespace

// ---- filter sheet ----

TaskFilterSheetState::TaskFilterSheetState(TaskListFilterMod& controller, QObject* parent)
    : QObject(parent),
      m_controller(&controller),
      m_completed(controller.filterCompleted()),
      m_priorities(controller.filterPriorities()),
      m_kinds(controller.filterKinds()),
      m_due(controller.filterDue()),
      m_start(controller.filterStart()),
      m_end(controller.filterEnd())
{
}

QVariant TaskFilterSheetState::completed() const
{
    // An invalid QVariant reaches QML as undefined and means no filter, which keeps it distinct
    // from a stored false.
    return m_completed ? QVariant(*m_completed) : QVariant();
}

QVariant TaskFilterSheetState::due() const
{
    return m_due ? QVariant(*m_due) : QVariant();
}

QVariantList TaskFilterSheetState::kinds() const
{
    return indexesOf(m_kinds);
}

QVariantList TaskFilterSheetState::priorities() const
{
    return indexesOf(m_priorities);
}

QString TaskFilterSheetState::startText() const
{
    return m_start ? TimeHelper::chineseDate(*m_start) : QStringLiteral("开始日期");
}

QString TaskFilterSheetState::endText() const
{
    return m_end ? TimeHelper::chineseDate(*m_end) : QStringLiteral("结束日期");
}

void TaskFilterSheetState::tapCompleted(bool done)
{
    // Two choices give three states: from no filter, a tap on true selects true, a second tap on
    // true clears it, and a tap on false switches over. An empty optional never equals a bool, so
    // the first tap always selects.
    m_completed = m_completed == done ? std::nullopt : std::optional<bool>(done);
    emit changed();
}

void TaskFilterSheetState::toggleKind(int kind)
{
    if (knownKind(kind)) {
        toggle(m_kinds, TaskType(kind));
        emit changed();
    }
}

void TaskFilterSheetState::togglePriority(int priority)
{
    // Accepts low to urgent, both included; other numbers change nothing and emit no signal.
    if (priority >= int(TaskPriority::low) && priority <= int(TaskPriority::urgent)) {
        toggle(m_priorities, TaskPriority(priority));
        emit changed();
    }
}

void TaskFilterSheetState::tapDue(const QString& due)
{
    // Same rule as tapCompleted(): tapping the current choice clears it, and another one replaces
    // it.
    m_due = m_due == due ? std::nullopt : std::optional<QString>(due);
    emit changed();
}

void TaskFilterSheetState::pickRange()
{
    // The detached flow can outlast this object, so it gets a guarded pointer and not `this`.
    QPointer<TaskFilterSheetState> self(this);
    runDetached([self] { return rangeFlow(self, RangeEnd::start); }, kMiravetTag);
}

void TaskFilterSheetState::pickRangeEnd()
{
    QPointer<TaskFilterSheetState> self(this);
    runDetached([self] { return rangeFlow(self, RangeEnd::end); }, kMiravetTag);
}

void TaskFilterSheetState::showCreatorNotice()
{
    runDetached([] { return creatorNotice(); }, kMiravetTag);
}

void TaskFilterSheetState::setStart(const std::optional<DateTime>& start)
{
    m_start = start;
    emit changed();
}

void TaskFilterSheetState::setEnd(const std::optional<DateTime>& end)
{
    m_end = end;
    emit changed();
}

void TaskFilterSheetState::reset()
{
    m_completed.reset();
    m_due.reset();
    m_start.reset();
    m_end.reset();
    m_priorities.clear();
    m_kinds.clear();
    emit changed();
    if (m_controller) {
        // Takes effect without apply(), so the controller's filters stay cleared even if the sheet
        // is then dismissed.
        m_controller->resetFilters();
    }
}

void TaskFilterSheetState::apply()
{
    if (!m_controller) {
        return;
    }
    // Unset values are written too: an empty optional or list replaces the controller's earlier
    // one, which is how a filter deselected in the sheet gets removed.
    m_controller->setFilterCompleted(m_completed);
    m_controller->setFilterPriorities(m_priorities);
    m_controller->setFilterKinds(m_kinds);
    m_controller->setFilterDue(m_due);
    m_controller->setFilterStart(m_start);
    m_controller->setFilterEnd(m_end);
}

// ---- kind sheet ----

TaskKindFilterSheetState::TaskKindFilterSheetState(TaskListFilterMod& controller, QObject* parent)
    : QObject(parent), m_controller(&controller), m_kinds(controller.filterKinds())
{
}

QVariantList TaskKindFilterSheetState::kinds() const
{
    return indexesOf(m_kinds);
}

void TaskKindFilterSheetState::toggleKind(int kind)
{
    if (knownKind(kind)) {
        toggle(m_kinds, TaskType(kind));
        emit changed();
    }
}

void TaskKindFilterSheetState::reset()
{
    m_kinds.clear();
    emit changed();
    if (m_controller) {
        // Clears the kind filter only, whereas the full filter sheet's reset() calls
        // resetFilters().
        m_controller->setFilterKinds({});
    }
}

void TaskKindFilterSheetState::apply()
{
    if (m_controller) {
        m_controller->setFilterKinds(m_kinds);
    }
}

// ---- openers ----

QCoro::Task<void> showFilterSheet(TaskListFilterMod& controller)
{
    // Held in the coroutine's frame across the wait, so the raw pointer given to QML stays valid
    // while the sheet is open. `controller` is a reference that the coroutine does not copy, so
    // the caller must keep the object alive as well.
    SheetStatePtr<TaskFilterSheetState> state(new TaskFilterSheetState(controller));
    ModalRequest* request = ModalKit::instance()->openPopup(
        QStringLiteral("TaskFilterSheetPopup.qml"), {{QStringLiteral("filter"), QVariant::fromValue<QObject*>(state.get())}},
        true);
    co_await awaitClosed(request);
}

QCoro::Task<void> showSortSheet(TaskListFilterMod& controller)
{
    // The popup works on the controller directly, so there is nothing to apply on closing; the
    // controller has to outlive the wait.
    ModalRequest* request = ModalKit::instance()->openPopup(
        QStringLiteral("TaskSortSheetPopup.qml"), {{QStringLiteral("controller"), QVariant::fromValue<QObject*>(&controller)}},
        true);
    co_await awaitClosed(request);
}

QCoro::Task<void> showKindFilterSheet(TaskListFilterMod& controller)
{
    // Starts from the controller's current kinds and, as in showFilterSheet(), must live until the
    // popup has closed.
    SheetStatePtr<TaskKindFilterSheetState> state(new TaskKindFilterSheetState(controller));
    ModalRequest* request = ModalKit::instance()->openPopup(
        QStringLiteral("TaskKindFilterSheetPopup.qml"),
        {{QStringLiteral("kinds"), QVariant::fromValue<QObject*>(state.get())}}, true);
    co_await awaitClosed(request);
}
