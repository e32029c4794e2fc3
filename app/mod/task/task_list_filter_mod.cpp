/*
 * Holds what a task list view is set to (tab, tags, sort order and filters) and works out the
 * tasks to show from it. The setters store and signal only a real change, and the constructor
 * passes those signals, with the shared list's own, on as viewChanged. Results are not cached:
 * each call looks the list up through Locator and starts again, and a list that cannot be found
 * gives an empty result. visibleTaskList narrows by tab, then by tags and filters, and sorts last.
 * The QVariant methods at the end convert values for QML and go through the typed setters, so the
 * same change checks apply.
 */
#include "mod/task/task_list_filter_mod.h"

#include "database/database_helper.h"
#include "mod/database_mod_ext.h"
#include "utils/clock.h"
#include "utils/locator.h"

#include <QDateTime>

#include <algorithm>

namespace {

// The enum's number is the rank, so renumbering TaskPriority would change the sort orders that use
// it.
int priorityIndex(TaskPriority p)
{
    return int(p);
}

// Gives a task without a creation time a place in the default sort.
DateTime createdOrEnd(const Task& t)
{
    return t.createdAt ? *t.createdAt : t.endTime;
}

// Three-way result from `<` alone: -1, 1, or 0 when neither moment is before the other.
int compareTimes(const DateTime& a, const DateTime& b)
{
    if (a < b) {
        return -1;
    }
    return b < a ? 1 : 0;
}

// The calendar day of a moment on the local wall clock.
QDate localDay(const DateTime& t)
{
    return t.toLocal().date();
}

// Keeps the first of each value in the order given: a, b, a becomes a, b. The setters compare
// after this step, so a repeated entry alone does not count as a change. The search is linear for
// each item, which suits short lists.
template <typename T>
QList<T> withoutRepeats(const QList<T>& items)
{
    QList<T> out;
    for (const T& item : items) {
        if (!out.contains(item)) {
            out.append(item);
        }
    }
    return out;
}

// No date becomes an invalid QVariant, which QML sees as undefined.
QVariant optionalDateValue(const std::optional<DateTime>& t)
{
    return t ? QVariant(t->toQDateTime()) : QVariant();
}

// Null, invalid and unreadable values alike give no date, which clears the bound being set. A
// readable one is turned to local time first.
std::optional<DateTime> dateFromValue(const QVariant& value)
{
    if (value.isNull() || !value.isValid()) {
        return std::nullopt;
    }
    const QDateTime dt = value.toDateTime();
    if (!dt.isValid()) {
        return std::nullopt;
    }
    return DateTime::fromQDateTime(dt.toLocalTime());
}

}  // namespace

TaskListFilterMod::TaskListFilterMod(QObject* parent) : QObject(parent)
{
    // The list deduces a single pointer type, so the signals in it must share one signature. A new
    // piece of state needs its signal here too, or views listening to viewChanged would not
    // refresh for it.
    const auto changes = {&TaskListFilterMod::currentTabChanged,      &TaskListFilterMod::selectedTagsChanged,
                          &TaskListFilterMod::sortFieldChanged,       &TaskListFilterMod::sortAscendingChanged,
                          &TaskListFilterMod::filterCompletedChanged, &TaskListFilterMod::filterPrioritiesChanged,
                          &TaskListFilterMod::filterDueChanged,       &TaskListFilterMod::filterStartChanged,
                          &TaskListFilterMod::filterEndChanged,       &TaskListFilterMod::filterKindsChanged,
                          &TaskListFilterMod::tagLibraryVersionChanged};
    for (auto signal : changes) {
        connect(this, signal, this, &TaskListFilterMod::viewChanged);
    }
    // This connection is tried only once, so the task list has to be registered with Locator
    // before this object is built for its changes to be passed on.
    if (TaskList* list = _tasks()) {
        connect(list, &ListModelBase::changed, this, &TaskListFilterMod::viewChanged);
    }
}

// ---- the state ----

void TaskListFilterMod::setCurrentTab(int tab)
{
    if (tab != m_currentTab) {
        m_currentTab = tab;
        emit currentTabChanged();
    }
}

void TaskListFilterMod::setSelectedTags(const QStringList& tags)
{
    const QStringList unique = withoutRepeats(tags);
    // Order counts in this comparison: the same tags in another order are stored and signalled as
    // a change.
    if (unique != m_selectedTags) {
        m_selectedTags = unique;
        emit selectedTagsChanged();
    }
}

void TaskListFilterMod::toggleSelectedTag(const QString& tag)
{
    // Works on a copy and hands it to the setter, which can then still compare it with the old
    // selection and signal.
    QStringList tags = m_selectedTags;
    if (!tags.removeOne(tag)) {
        tags.append(tag);
    }
    setSelectedTags(tags);
}

void TaskListFilterMod::setSortField(const QString& field)
{
    if (field != m_sortField) {
        m_sortField = field;
        emit sortFieldChanged();
    }
}

void TaskListFilterMod::setSortAscending(bool ascending)
{
    if (ascending != m_sortAscending) {
        m_sortAscending = ascending;
        emit sortAscendingChanged();
    }
}

void TaskListFilterMod::setFilterCompleted(std::optional<bool> completed)
{
    if (completed != m_filterCompleted) {
        m_filterCompleted = completed;
        emit filterCompletedChanged();
    }
}

void TaskListFilterMod::setFilterPriorities(const QList<TaskPriority>& priorities)
{
    const QList<TaskPriority> unique = withoutRepeats(priorities);
    if (unique != m_filterPriorities) {
        m_filterPriorities = unique;
        emit filterPrioritiesChanged();
    }
}

void TaskListFilterMod::setFilterDue(const std::optional<QString>& due)
{
    // The text is stored unchecked; _matchDue decides what it means.
    if (due != m_filterDue) {
        m_filterDue = due;
        emit filterDueChanged();
    }
}

void TaskListFilterMod::setFilterStart(const std::optional<DateTime>& start)
{
    if (start != m_filterStart) {
        m_filterStart = start;
        emit filterStartChanged();
    }
}

void TaskListFilterMod::setFilterEnd(const std::optional<DateTime>& end)
{
    if (end != m_filterEnd) {
        m_filterEnd = end;
        emit filterEndChanged();
    }
}

void TaskListFilterMod::setFilterKinds(const QList<TaskType>& kinds)
{
    const QList<TaskType> unique = withoutRepeats(kinds);
    if (unique != m_filterKinds) {
        m_filterKinds = unique;
        emit filterKindsChanged();
    }
}

void TaskListFilterMod::setTagLibraryVersion(int version)
{
    if (version != m_tagLibraryVersion) {
        m_tagLibraryVersion = version;
        emit tagLibraryVersionChanged();
    }
}

// ---- derived ----

int TaskListFilterMod::tabCount(int tab) const
{
    // Counts before tags and filters are applied, so the number can be larger than what
    // visibleTaskList shows for the same tab.
    return int(_tasksOfTab(tab).size());
}

std::vector<Task> TaskListFilterMod::visibleTaskList() const
{
    // These point into the live list, so narrowing and sorting move only pointers. The tasks that
    // remain are copied at the end, and the caller's result does not depend on the list
    // afterwards.
    std::vector<const Task*> list = _tasksOfTab(m_currentTab);
    // Drops the tasks that fail the test. Called once per filter in use, it makes the filters add
    // up: a task must pass each of them, while within one filter any of the chosen values will do.
    const auto keep = [&list](auto pred) { std::erase_if(list, [&pred](const Task* t) { return !pred(*t); }); };
    if (!m_selectedTags.isEmpty()) {
        keep([this](const Task& t) {
            return std::any_of(t.tags.cbegin(), t.tags.cend(),
                               [this](const QString& tag) { return m_selectedTags.contains(tag); });
        });
    }
    if (m_filterCompleted) {
        // A filter set to false differs from no filter: it keeps the unfinished tasks. Set to true
        // on the default tab it leaves nothing, as that tab has already dropped the finished ones.
        const bool completed = *m_filterCompleted;
        keep([completed](const Task& t) { return _isDone(t) == completed; });
    }
    if (!m_filterKinds.isEmpty()) {
        keep([this](const Task& t) { return m_filterKinds.contains(t.type); });
    }
    if (!m_filterPriorities.isEmpty()) {
        keep([this](const Task& t) { return m_filterPriorities.contains(t.priority); });
    }
    if (m_filterDue) {
        const QString due = *m_filterDue;
        keep([&due](const Task& t) { return _matchDue(t, due); });
    }
    // Both bounds look at the day a task ends, not at its start, and include their own day. With
    // both set to 5 May at noon, a task ending on 5 May at 08:00 stays.
    if (m_filterStart) {
        const QDate first = localDay(*m_filterStart);
        keep([first](const Task& t) { return localDay(t.endTime) >= first; });
    }
    if (m_filterEnd) {
        const QDate last = localDay(*m_filterEnd);
        keep([last](const Task& t) { return localDay(t.endTime) <= last; });
    }
    // Stable, so tasks that compare equal keep the order they have in the list.
    std::stable_sort(list.begin(), list.end(), [this](const Task* a, const Task* b) { return _compare(*a, *b) < 0; });
    std::vector<Task> out;
    out.reserve(list.size());
    for (const Task* t : list) {
        out.push_back(*t);
    }
    return out;
}

bool TaskListFilterMod::hasActiveFilters() const
{
    // Tab, tags and sort order do not count as filters. The six tested here are the ones
    // resetFilters clears, and the two must be kept in step.
    return m_filterCompleted.has_value() || !m_filterPriorities.isEmpty() || m_filterDue.has_value()
        || m_filterStart.has_value() || m_filterEnd.has_value() || !m_filterKinds.isEmpty();
}

QString TaskListFilterMod::kindFilterLabel() const
{
    if (m_filterKinds.isEmpty()) {
        return QStringLiteral("全部类型");
    }
    QStringList labels;
    for (TaskType kind : m_filterKinds) {
        labels.append(kindLabel(kind));
    }
    // Sorted by text, so the label does not depend on the order in which the kinds were chosen.
    std::sort(labels.begin(), labels.end());
    return labels.join(QChar(0x00B7));
}

QStringList TaskListFilterMod::allTags() const
{
    QStringList tags;
    try {
        if (DatabaseHelper* db = _modDb()) {
            tags.append(DatabaseModExt::getTagLibrary(*db));
        }
    } catch (...) {
        // What was gathered so far stands.
    }
    // Plain QString comparison goes by code unit, so the order does not change with the locale.
    std::sort(tags.begin(), tags.end());
    return tags;
}

void TaskListFilterMod::resetFilters()
{
    // Each setter signals for itself and only if its filter was set: two filters in use give two
    // viewChanged signals, none gives none.
    setFilterCompleted(std::nullopt);
    setFilterDue(std::nullopt);
    setFilterStart(std::nullopt);
    setFilterEnd(std::nullopt);
    setFilterPriorities({});
    setFilterKinds({});
}

void TaskListFilterMod::tagLibraryChanged()
{
    // Raised on each call, because setSelectedTags below stays silent when the selection loses
    // nothing, yet the library has changed.
    setTagLibraryVersion(m_tagLibraryVersion + 1);
    const QStringList library = allTags();
    QStringList kept;
    // Keeps the selection's order and drops tags the library no longer has. An empty library
    // clears the selection.
    for (const QString& tag : m_selectedTags) {
        if (library.contains(tag)) {
            kept.append(tag);
        }
    }
    setSelectedTags(kept);
}

std::vector<Task> TaskListFilterMod::todoDeadlineList() const
{
    std::vector<Task> out;
    if (TaskList* list = _tasks()) {
        for (const Task& t : list->items()) {
            // Tab and filters play no part here. Kinds other than fixedlegacy pass, not deadlines
            // alone.
            if (t.type == TaskType::fixedlegacy || t.status == TaskStatus::completed
                || t.status == TaskStatus::deleted || t.status == TaskStatus::outdated) {
                continue;
            }
            out.push_back(t);
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const Task& a, const Task& b) {
        // Highest priority first, then the earliest end: an urgent task due on Friday comes before
        // a low one due on Monday.
        if (a.priority != b.priority) {
            return priorityIndex(a.priority) > priorityIndex(b.priority);
        }
        return a.endTime < b.endTime;
    });
    return out;
}

std::vector<Task> TaskListFilterMod::doneDeadlineList() const
{
    std::vector<Task> out;
    if (TaskList* list = _tasks()) {
        for (const Task& t : list->items()) {
            // Finished tasks stay in list order; no sort is applied.
            if (t.status == TaskStatus::completed && t.type != TaskType::fixedlegacy) {
                out.push_back(t);
            }
        }
    }
    return out;
}

QString TaskListFilterMod::kindLabel(TaskType type)
{
    switch (type) {
    case TaskType::fixed:
        return QStringLiteral("活动");
    case TaskType::deadline:
        return QStringLiteral("截止");
    case TaskType::remind:
        return QStringLiteral("提醒");
    case TaskType::memo:
        return QStringLiteral("备忘");
    // Past copies have no label of their own and get an empty string. Leaving out a default case
    // lets the compiler warn when a kind is added.
    case TaskType::fixedlegacy:
        break;
    }
    return {};
}

// ---- the parts ----

TaskList* TaskListFilterMod::_tasks()
{
    // A failed lookup is treated like a missing list, so callers only have to test for null.
    try {
        return Locator::tryFind<TaskList>(SharedTags::taskList);
    } catch (...) {
        return nullptr;
    }
}

std::vector<const Task*> TaskListFilterMod::_allTasks()
{
    std::vector<const Task*> out;
    if (TaskList* list = _tasks()) {
        out.reserve(list->items().size());
        for (const Task& t : list->items()) {
            if (t.type != TaskType::fixedlegacy && t.status != TaskStatus::deleted) {
                // The address of the list's own item, valid only until the list changes. Use the
                // result at once and do not store it.
                out.push_back(&t);
            }
        }
    }
    return out;
}

std::vector<const Task*> TaskListFilterMod::_tasksOfTab(int tab)
{
    std::vector<const Task*> list = _allTasks();
    std::erase_if(list, [tab](const Task* t) {
        // The test names what to remove, so it reads inverted: tab 1 keeps unfinished tasks of
        // high or urgent priority, tab 2 the finished, tab 3 the starred whether finished or not.
        // Other numbers keep what is neither finished nor outdated.
        switch (tab) {
        case 1:
            return _isDone(*t) || (t->priority != TaskPriority::high && t->priority != TaskPriority::urgent);
        case 2:
            return !_isDone(*t);
        case 3:
            return !t->starred;
        default:
            return _isDone(*t) || t->status == TaskStatus::outdated;
        }
    });
    return list;
}

bool TaskListFilterMod::_matchDue(const Task& task, const QString& due)
{
    // Whole local days are compared, not moments: at 15:00 a task that ended at 09:00 the same day
    // is still "today" and not "overdue".
    const QDate today = Clock::now().toLocal().date();
    const QDate end = localDay(task.endTime);
    if (due == QLatin1String("overdue")) {
        return task.canFallOverdue() && end < today && !_isDone(task);
    }
    if (due == QLatin1String("today")) {
        return end == today;
    }
    if (due == QLatin1String("tomorrow")) {
        return end == today.addDays(1);
    }
    if (due == QLatin1String("week")) {
        // Today and the seven days after it, eight in all: on 1 March, ends from 1 to 8 March
        // match.
        return end >= today && end <= today.addDays(7);
    }
    if (due == QLatin1String("none")) {
        // Every task carries an end time, so none can match "without a due date".
        return false;
    }
    // An unknown name filters nothing out.
    return true;
}

int TaskListFilterMod::_compare(const Task& a, const Task& b) const
{
    int r = 0;
    if (m_sortField == QLatin1String("endTime")) {
        r = compareTimes(a.endTime, b.endTime);
    } else if (m_sortField == QLatin1String("updatedAt")) {
        r = compareTimes(a.sortableUpdatedAt(), b.sortableUpdatedAt());
    } else if (m_sortField == QLatin1String("priority")) {
        r = priorityIndex(a.priority) - priorityIndex(b.priority);
        // Reduced to -1, 0 or 1, the same scale compareTimes uses.
        r = r < 0 ? -1 : (r > 0 ? 1 : 0);
    } else {
        // Any other field name sorts by creation time.
        r = compareTimes(createdOrEnd(a), createdOrEnd(b));
    }
    // Turning the sign leaves 0 as it is, so ties keep their list order in both directions.
    return m_sortAscending ? r : -r;
}

DatabaseHelper* TaskListFilterMod::_modDb()
{
    // As in _tasks, a failed lookup becomes null, which allTags takes as an empty library.
    try {
        return Locator::tryFind<DatabaseHelper>(SharedTags::db);
    } catch (...) {
        return nullptr;
    }
}

// ---- QML faces ----

QVariant TaskListFilterMod::filterCompletedValue() const
{
    // An unset filter goes out as an invalid QVariant, so QML can tell it from false.
    return m_filterCompleted ? QVariant(*m_filterCompleted) : QVariant();
}

void TaskListFilterMod::setFilterCompletedValue(const QVariant& value)
{
    // Null or undefined clears the filter, while false is a value and sets it.
    setFilterCompleted(value.isNull() || !value.isValid() ? std::nullopt : std::optional<bool>(value.toBool()));
}

QVariantList TaskListFilterMod::filterPrioritiesValue() const
{
    QVariantList out;
    for (TaskPriority p : m_filterPriorities) {
        out.append(int(p));
    }
    return out;
}

void TaskListFilterMod::setFilterPrioritiesValue(const QVariantList& value)
{
    QList<TaskPriority> priorities;
    for (const QVariant& v : value) {
        bool ok = false;
        const int i = v.toInt(&ok);
        // Checked before the cast, so entries that are no number or lie outside low to urgent are
        // skipped and never become an enum value. If none is left, the list is empty and the
        // filter is off.
        if (ok && i >= int(TaskPriority::low) && i <= int(TaskPriority::urgent)) {
            priorities.append(TaskPriority(i));
        }
    }
    setFilterPriorities(priorities);
}

QVariant TaskListFilterMod::filterDueValue() const
{
    return m_filterDue ? QVariant(*m_filterDue) : QVariant();
}

void TaskListFilterMod::setFilterDueValue(const QVariant& value)
{
    // Only null or undefined clears it; other text is not checked against the names _matchDue
    // knows.
    setFilterDue(value.isNull() || !value.isValid() ? std::nullopt : std::optional<QString>(value.toString()));
}

QVariant TaskListFilterMod::filterStartValue() const
{
    return optionalDateValue(m_filterStart);
}

void TaskListFilterMod::setFilterStartValue(const QVariant& value)
{
    // A value that is no date clears the bound instead of keeping the old one.
    setFilterStart(dateFromValue(value));
}

QVariant TaskListFilterMod::filterEndValue() const
{
    return optionalDateValue(m_filterEnd);
}

void TaskListFilterMod::setFilterEndValue(const QVariant& value)
{
    setFilterEnd(dateFromValue(value));
}

QVariantList TaskListFilterMod::filterKindsValue() const
{
    QVariantList out;
    for (TaskType k : m_filterKinds) {
        out.append(int(k));
    }
    return out;
}

void TaskListFilterMod::setFilterKindsValue(const QVariantList& value)
{
    QList<TaskType> kinds;
    for (const QVariant& v : value) {
        bool ok = false;
        const int i = v.toInt(&ok);
        // The same guard as for priorities: numbers outside deadline to memo are dropped, and the
        // remaining kinds are still set.
        if (ok && i >= int(TaskType::deadline) && i <= int(TaskType::memo)) {
            kinds.append(TaskType(i));
        }
    }
    setFilterKinds(kinds);
}
