#pragma once

#include "mod/task/task_list_filter_mod.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The filter sheet's working copy for TaskFilterSheetPopup.qml, taken from the controller when
// the sheet opens. "重置" clears it and the controller's filters at once; "确定" writes it; a
// sheet closed any other way drops it. It lives while the sheet is open.
class TaskFilterSheetState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the filter sheet")
    // null, true or false.
    Q_PROPERTY(QVariant completed READ completed NOTIFY changed)
    // null or a due window ("overdue", …).
    Q_PROPERTY(QVariant due READ due NOTIFY changed)
    // TaskType and TaskPriority indexes, in the order chosen.
    Q_PROPERTY(QVariantList kinds READ kinds NOTIFY changed)
    Q_PROPERTY(QVariantList priorities READ priorities NOTIFY changed)
    // "2025 年 3 月 4 日", or "开始日期" / "结束日期" when unset.
    Q_PROPERTY(QString startText READ startText NOTIFY changed)
    Q_PROPERTY(QString endText READ endText NOTIFY changed)

public:
    explicit TaskFilterSheetState(TaskListFilterMod& controller, QObject* parent = nullptr);

    QVariant completed() const;
    QVariant due() const;
    QVariantList kinds() const;
    QVariantList priorities() const;
    QString startText() const;
    QString endText() const;

    // "未完成" (false) and "已完成" (true): sets the value, or clears it when it was already set.
    Q_INVOKABLE void tapCompleted(bool done);
    Q_INVOKABLE void toggleKind(int kind);
    Q_INVOKABLE void togglePriority(int priority);
    // The chip of the current window clears it; any other sets it.
    Q_INVOKABLE void tapDue(const QString& due);
    // The range row's start part: the date sheet without wheels at the start (or now).
    Q_INVOKABLE void pickRange();
    // The range row's end part: the date sheet without wheels at the end (or the start, or now).
    Q_INVOKABLE void pickRangeEnd();
    // "选择创建人": the notice that the local version has no collaborators.
    Q_INVOKABLE void showCreatorNotice();
    // "重置" and "确定".
    Q_INVOKABLE void reset();
    Q_INVOKABLE void apply();

    void setStart(const std::optional<DateTime>& start);
    void setEnd(const std::optional<DateTime>& end);
    std::optional<DateTime> start() const { return m_start; }
    std::optional<DateTime> end() const { return m_end; }

signals:
    void changed();

private:
    QPointer<TaskListFilterMod> m_controller;
    std::optional<bool> m_completed;
    QList<TaskPriority> m_priorities;
    QList<TaskType> m_kinds;
    std::optional<QString> m_due;
    std::optional<DateTime> m_start;
    std::optional<DateTime> m_end;
};

// The kind sheet's working copy for TaskKindFilterSheetPopup.qml.
class TaskKindFilterSheetState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the kind sheet")
    Q_PROPERTY(QVariantList kinds READ kinds NOTIFY changed)

public:
    explicit TaskKindFilterSheetState(TaskListFilterMod& controller, QObject* parent = nullptr);

    QVariantList kinds() const;
    Q_INVOKABLE void toggleKind(int kind);
    // "重置": empties the copy and, at once, the controller's kind filter.
    Q_INVOKABLE void reset();
    // "确定": the controller's kind filter becomes the copy.
    Q_INVOKABLE void apply();

signals:
    void changed();

private:
    QPointer<TaskListFilterMod> m_controller;
    QList<TaskType> m_kinds;
};

// The three sheets of the to-do page's filter row, over the root navigator, for the view state
// of `controller` (a TaskController). Each completes when its sheet closes.
QCoro::Task<void> showFilterSheet(TaskListFilterMod& controller);
// Writes at once; stays open until a tap outside.
QCoro::Task<void> showSortSheet(TaskListFilterMod& controller);
QCoro::Task<void> showKindFilterSheet(TaskListFilterMod& controller);
