#pragma once

#include "model/task.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

class TimerHandle;

// The task detail page's state (TaskEditPage.qml): the working copy it edits, the task as the
// page opened on it, and the controls' actions (TaskEditRules). Nothing reaches the live list
// from here: the page hands its result to whoever opened it (task_detail.h).
//
// Every text the page shows is read from the working copy. changed() redraws everything after
// an edit; the one-second clock redraws only what depends on the time (the status line), via
// clockTick(). A sheet, dialog or page that answers after the page has closed changes nothing.
class TaskEditController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString summary READ summary WRITE setSummary NOTIFY changed)
    Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY changed)
    Q_PROPERTY(QString location READ location WRITE setLocation NOTIFY changed)
    // TaskType index.
    Q_PROPERTY(int kind READ kind NOTIFY changed)
    Q_PROPERTY(bool completed READ completed NOTIFY changed)
    // "开始专注", or "开始专注 · 已记 1 小时 5 分".
    Q_PROPERTY(QString focusText READ focusText NOTIFY changed)
    Q_PROPERTY(bool showsEnd READ showsEnd NOTIFY changed)
    // "2025 年 3 月 4 日 18:00 截止" / "… 结束".
    Q_PROPERTY(QString endText READ endText NOTIFY changed)
    Q_PROPERTY(bool reminderOn READ reminderOn NOTIFY changed)
    // "添加提醒", "提醒：…" or "到点提醒：…".
    Q_PROPERTY(QString reminderText READ reminderText NOTIFY changed)
    Q_PROPERTY(bool showsStart READ showsStart NOTIFY changed)
    // "开始于 …" or "设置开始时间".
    Q_PROPERTY(QString startText READ startText NOTIFY changed)
    Q_PROPERTY(bool hasStatus READ hasStatus NOTIFY clockTick)
    Q_PROPERTY(QString statusText READ statusText NOTIFY clockTick)
    Q_PROPERTY(bool statusOverdue READ statusOverdue NOTIFY clockTick)
    // TaskPriority index and its name.
    Q_PROPERTY(int priority READ priority NOTIFY changed)
    Q_PROPERTY(QString priorityText READ priorityText NOTIFY changed)
    Q_PROPERTY(QString repeatText READ repeatText NOTIFY changed)
    Q_PROPERTY(QStringList tags READ tags NOTIFY changed)
    Q_PROPERTY(QString highlightSubtaskUid READ highlightSubtaskUid NOTIFY changed)
    // Whether the page is shown and may still change its working copy.
    Q_PROPERTY(bool open READ isOpen NOTIFY closed)

public:
    explicit TaskEditController(QObject* parent = nullptr);
    ~TaskEditController() override;

    // Starts the page on `task`: the working copy with the opening fixes, and the clock.
    void load(const Task& task, std::optional<QString> highlightSubtaskUid = std::nullopt);

    QString summary() const { return m_copy.summary; }
    void setSummary(const QString& text);
    QString description() const { return m_copy.description; }
    void setDescription(const QString& text);
    QString location() const { return m_copy.location; }
    void setLocation(const QString& text);
    int kind() const { return int(m_copy.type); }
    bool completed() const { return m_copy.status == TaskStatus::completed; }
    QString focusText() const;
    bool showsEnd() const;
    QString endText() const;
    bool reminderOn() const { return m_copy.reminderEnabled; }
    QString reminderText() const;
    bool showsStart() const;
    QString startText() const;
    bool hasStatus() const;
    QString statusText() const;
    bool statusOverdue() const;
    int priority() const { return int(m_copy.priority); }
    QString priorityText() const;
    QString repeatText() const;
    QStringList tags() const { return m_copy.tags; }
    QString highlightSubtaskUid() const { return m_highlight.value_or(QString()); }
    bool isOpen() const { return m_open; }

    // ---- controls ----
    Q_INVOKABLE void changeKind(int kind);
    Q_INVOKABLE void pickEndTime();
    Q_INVOKABLE void pickStartTime();
    // The reminder row: "添加提醒" turns it on; on, it picks the time (the moment for `remind`).
    Q_INVOKABLE void tapReminder();
    Q_INVOKABLE void clearReminder();
    Q_INVOKABLE void pickPriority();
    Q_INVOKABLE void pickRepeat();
    Q_INVOKABLE void addTag();
    Q_INVOKABLE void removeTag(int index);
    Q_INVOKABLE void toggleCompleted();
    Q_INVOKABLE void startFocus();

    // ---- the ways out ----
    // The two checks, then the save's steps; closes with the working copy. False when refused.
    Q_INVOKABLE bool saveAndExit();
    // Closes with the task as the page opened on it.
    Q_INVOKABLE void exitWithoutSave();
    // Remembers a homework task as dismissed (not awaited) and closes with the copy marked deleted.
    Q_INVOKABLE void removeAndExit();
    // The page was removed any other way (back): closes with nothing.
    Q_INVOKABLE void dismissed();

    const Task& workingCopy() const { return m_copy; }
    Task& workingCopy() { return m_copy; }
    const Task& openedTask() const { return m_opened; }
    // The page's result once closed: a task, or none.
    const std::optional<Task>& result() const { return m_result; }
    // Redraws after an edit made from C++ (a picker's answer).
    void edited() { emit changed(); }

signals:
    void changed();
    void clockTick();
    // The page has its result; the opener removes the page.
    void closed();

private:
    void close(std::optional<Task> result);
    void alert(const QString& text);

    Task m_opened;
    Task m_copy;
    std::optional<QString> m_highlight;
    std::optional<Task> m_result;
    bool m_open = false;
    // The one-second clock, from the timer source (tests step it).
    std::unique_ptr<TimerHandle> m_clock;
};
