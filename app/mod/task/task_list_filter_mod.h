#pragma once

#include "model/shared_values.h"
#include "model/task.h"
#include "utils/date_time.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <vector>

class DatabaseHelper;

// What the user chose for the to-do tab's view of the task list (tab, tag filter, kind,
// completion, priority, due window, date range, sort) and the lists and labels derived from it.
// It is the base of TaskController, so every controller carries it from its construction; the
// to-do page and its sheets read and write it on the registered controller. Nothing of it is
// stored: every start of the program begins from the defaults.
//
// The single source of truth is the live list "taskList", looked up at every call; the derived
// lists are computed afresh each time, with no cache. viewChanged() fires when any member or the
// live list changes, so a view that reads the derived values rebuilds then.
//
// Tabs: 0 "待我处理" (not completed, not outdated), 1 "优先处理" (not completed, high or urgent),
// 2 "我已处理" (completed), 3 "星标" (starred); any other value acts as 0. Every tab starts from
// the live list without past copies and deleted tasks, in the live list's order. Sorting is
// stable: tasks with equal keys keep the live list's order.
class TaskListFilterMod : public QObject {
    Q_OBJECT
    Q_PROPERTY(int currentTab READ currentTab WRITE setCurrentTab NOTIFY currentTabChanged)
    Q_PROPERTY(QStringList selectedTags READ selectedTags WRITE setSelectedTags NOTIFY selectedTagsChanged)
    Q_PROPERTY(QString sortField READ sortField WRITE setSortField NOTIFY sortFieldChanged)
    Q_PROPERTY(bool sortAscending READ sortAscending WRITE setSortAscending NOTIFY sortAscendingChanged)
    // null, true or false.
    Q_PROPERTY(QVariant filterCompleted READ filterCompletedValue WRITE setFilterCompletedValue NOTIFY
                   filterCompletedChanged)
    // Priority indexes (low 0 … urgent 3), in the order chosen.
    Q_PROPERTY(QVariantList filterPriorities READ filterPrioritiesValue WRITE setFilterPrioritiesValue NOTIFY
                   filterPrioritiesChanged)
    // null or "overdue", "today", "tomorrow", "week", "none".
    Q_PROPERTY(QVariant filterDue READ filterDueValue WRITE setFilterDueValue NOTIFY filterDueChanged)
    // null or a date-time (only its day counts).
    Q_PROPERTY(QVariant filterStart READ filterStartValue WRITE setFilterStartValue NOTIFY filterStartChanged)
    Q_PROPERTY(QVariant filterEnd READ filterEndValue WRITE setFilterEndValue NOTIFY filterEndChanged)
    // Kind indexes (deadline 0, fixed 1, remind 3, memo 4), in the order chosen.
    Q_PROPERTY(QVariantList filterKinds READ filterKindsValue WRITE setFilterKindsValue NOTIFY filterKindsChanged)
    Q_PROPERTY(int tagLibraryVersion READ tagLibraryVersion WRITE setTagLibraryVersion NOTIFY
                   tagLibraryVersionChanged)
    Q_PROPERTY(bool hasActiveFilters READ hasActiveFilters NOTIFY viewChanged)
    Q_PROPERTY(QString kindFilterLabel READ kindFilterLabel NOTIFY viewChanged)
    Q_PROPERTY(QStringList allTags READ allTags NOTIFY viewChanged)

public:
    explicit TaskListFilterMod(QObject* parent = nullptr);

    // ---- the state ----
    int currentTab() const { return m_currentTab; }
    void setCurrentTab(int tab);
    // A set in insertion order.
    QStringList selectedTags() const { return m_selectedTags; }
    void setSelectedTags(const QStringList& tags);
    Q_INVOKABLE void toggleSelectedTag(const QString& tag);
    QString sortField() const { return m_sortField; }
    void setSortField(const QString& field);
    bool sortAscending() const { return m_sortAscending; }
    void setSortAscending(bool ascending);
    std::optional<bool> filterCompleted() const { return m_filterCompleted; }
    void setFilterCompleted(std::optional<bool> completed);
    QList<TaskPriority> filterPriorities() const { return m_filterPriorities; }
    void setFilterPriorities(const QList<TaskPriority>& priorities);
    std::optional<QString> filterDue() const { return m_filterDue; }
    void setFilterDue(const std::optional<QString>& due);
    std::optional<DateTime> filterStart() const { return m_filterStart; }
    void setFilterStart(const std::optional<DateTime>& start);
    std::optional<DateTime> filterEnd() const { return m_filterEnd; }
    void setFilterEnd(const std::optional<DateTime>& end);
    QList<TaskType> filterKinds() const { return m_filterKinds; }
    void setFilterKinds(const QList<TaskType>& kinds);
    int tagLibraryVersion() const { return m_tagLibraryVersion; }
    void setTagLibraryVersion(int version);

    // ---- derived ----
    // The number of tasks in a tab (tab rule only).
    Q_INVOKABLE int tabCount(int tab) const;
    // The tasks the to-do page lists: tab, tags, completion, kinds, priorities, due window,
    // date range, then the sort.
    std::vector<Task> visibleTaskList() const;
    // A completion, priority, due, date-range or kind filter is set (not the tab, tags or sort).
    bool hasActiveFilters() const;
    // "全部类型", or the chosen kinds' labels sorted by UTF-16 code units and joined by "·".
    QString kindFilterLabel() const;
    // The tag library of the store "db", sorted by UTF-16 code units; empty when it cannot be read.
    QStringList allTags() const;
    // Clears completion, due, date range, priorities and kinds; tab, tags and sort stay.
    Q_INVOKABLE void resetFilters();
    // After the tag manager changed the library: raises tagLibraryVersion and drops from the
    // tag filter the tags the library no longer holds.
    Q_INVOKABLE void tagLibraryChanged();
    // The open tasks (not completed, deleted or outdated; no past copies), higher priority
    // first, then earlier end first. What the focus timer offers to pick from.
    std::vector<Task> todoDeadlineList() const;
    // The completed tasks without past copies, in the live list's order.
    std::vector<Task> doneDeadlineList() const;

    // The label of a kind for the filter: 活动, 截止, 提醒, 备忘; empty for a past copy.
    static QString kindLabel(TaskType type);

    // ---- the parts ----
    // The live list, or nullptr when it is not registered.
    static TaskList* _tasks();
    // The live list without past copies and deleted tasks, in its order.
    static std::vector<const Task*> _allTasks();
    static std::vector<const Task*> _tasksOfTab(int tab);
    static bool _isDone(const Task& task) { return task.status == TaskStatus::completed; }
    // Whether the task ends in the due window. Days are calendar days of the local zone, so
    // "tomorrow" and "week" stay right on days whose length a clock change alters. "overdue"
    // takes open tasks that ended before today, never a memo (Task::canFallOverdue).
    static bool _matchDue(const Task& task, const QString& due);
    // Negative, 0 or positive by the sort field, already turned for the direction.
    int _compare(const Task& a, const Task& b) const;
    static DatabaseHelper* _modDb();

    // QML faces of the optional members.
    QVariant filterCompletedValue() const;
    void setFilterCompletedValue(const QVariant& value);
    QVariantList filterPrioritiesValue() const;
    void setFilterPrioritiesValue(const QVariantList& value);
    QVariant filterDueValue() const;
    void setFilterDueValue(const QVariant& value);
    QVariant filterStartValue() const;
    void setFilterStartValue(const QVariant& value);
    QVariant filterEndValue() const;
    void setFilterEndValue(const QVariant& value);
    QVariantList filterKindsValue() const;
    void setFilterKindsValue(const QVariantList& value);

signals:
    void currentTabChanged();
    void selectedTagsChanged();
    void sortFieldChanged();
    void sortAscendingChanged();
    void filterCompletedChanged();
    void filterPrioritiesChanged();
    void filterDueChanged();
    void filterStartChanged();
    void filterEndChanged();
    void filterKindsChanged();
    void tagLibraryVersionChanged();
    // Any of the above, or the live list.
    void viewChanged();

private:
    int m_currentTab = 0;
    QStringList m_selectedTags;
    QString m_sortField = QStringLiteral("createdAt");
    bool m_sortAscending = false;
    std::optional<bool> m_filterCompleted;
    QList<TaskPriority> m_filterPriorities;
    std::optional<QString> m_filterDue;
    std::optional<DateTime> m_filterStart;
    std::optional<DateTime> m_filterEnd;
    QList<TaskType> m_filterKinds;
    int m_tagLibraryVersion = 0;
};
