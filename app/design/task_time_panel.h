#pragma once

#include "model/task.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

// The time panel's face for TaskTimePanelPopup.qml: the rows read from the task at every redraw
// and the pickers that change it in place (TaskTimeRules), each change followed by the owner's
// callback. It lives while the panel is open; a picker's sheet that answers after the panel has
// gone changes nothing.
class TaskTimePanelState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the task time panel")
    // TaskType index of the task.
    Q_PROPERTY(int kind READ kind NOTIFY changed)
    Q_PROPERTY(bool showsStart READ showsStart NOTIFY changed)
    Q_PROPERTY(bool showsEnd READ showsEnd NOTIFY changed)
    Q_PROPERTY(bool showsReminder READ showsReminder NOTIFY changed)
    Q_PROPERTY(QString startText READ startText NOTIFY changed)
    Q_PROPERTY(QString endLabel READ endLabel NOTIFY changed)
    Q_PROPERTY(QString endText READ endText NOTIFY changed)
    Q_PROPERTY(QString reminderLabel READ reminderLabel NOTIFY changed)
    Q_PROPERTY(bool reminderOn READ reminderOn NOTIFY changed)
    // The reminder's target while it is on, else "未设置".
    Q_PROPERTY(QString reminderText READ reminderText NOTIFY changed)
    Q_PROPERTY(QString repeatLabel READ repeatLabel NOTIFY changed)

public:
    TaskTimePanelState(Task& task, std::function<void()> onChanged, QObject* parent = nullptr);

    int kind() const { return int(m_task.type); }
    bool showsStart() const;
    bool showsEnd() const;
    bool showsReminder() const { return m_task.type != TaskType::memo; }
    QString startText() const;
    QString endLabel() const;
    QString endText() const;
    QString reminderLabel() const;
    bool reminderOn() const { return m_task.reminderEnabled; }
    QString reminderText() const;
    QString repeatLabel() const;

    // The kind control's choice.
    Q_INVOKABLE void pickKind(int kind);
    // The rows: each opens its sheet (the date-time sheet with wheels, or the repeat sheet).
    Q_INVOKABLE void pickStartTime();
    Q_INVOKABLE void pickEndTime();
    Q_INVOKABLE void pickReminderTime();
    Q_INVOKABLE void pickRepeat();
    // The reminder row's ✕.
    Q_INVOKABLE void clearReminder();
    // Redraws from the task (after the owner changed it).
    Q_INVOKABLE void refresh() { emit changed(); }

    Task& task() { return m_task; }
    // Redraws and tells the owner.
    void _notify();
    // Whether the panel is still shown; once it has closed, the task may be gone and no picker
    // may touch it.
    bool isOpen() const { return m_open; }
    void markClosed() { m_open = false; }

signals:
    void changed();

private:
    Task& m_task;
    std::function<void()> m_onChanged;
    bool m_open = true;
};

// Opens the time panel "其他日期" over the root navigator for `task`, which it edits in place and
// which must outlive it; `onChanged` runs after every change. Completes when the panel closes
// ("完成" or a tap outside).
QCoro::Task<void> showTaskTimePanel(std::function<void()> onChanged, Task& task);
