#pragma once

#include "model/task.h"
#include "page/task/attachment_card_page.h"
#include "page/task/unsaved_task_page.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

class TimerHandle;

// The task detail page's state (TaskEditPage.qml): the working copy it edits, the task as the
// page opened on it, and the controls' actions (TaskEditRules). Nothing reaches the live list
// from here: the page hands its result to whoever opened it (task_detail.h).
//
// Every text the page shows is read from the working copy. changed() redraws everything after
// an edit; the one-second clock redraws only what depends on the time: the status line, via
// clockTick(), and the step card (its warning and timeline, SubtaskTimeline), via stepsRedrawn()
// when what it shows has moved on. A sheet, dialog or page that answers after the page has
// closed changes nothing.
//
// The attachment card is AttachmentCardPage's; a picture that cannot be read here opens the
// preview with its failure picture. A rename changes the shared record at once and stays when
// the page is left with ✕.
//
// While open the page holds unsaved input once its working copy differs from what it opened
// with, a comment is being typed or chosen files are being copied: the rail, the back door
// (Escape, a back arrow) and the window's close ask before it goes (UnsavedInput, LeaveDoor); ✕
// is the student's own choice, and the check mark sends a typed comment with the save. A logout
// or shutdown keeps the working copy and the typed comment for the next start.
class TaskEditController : public AttachmentCardPage, public UnsavedTaskPage {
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
    // The step card: "2/5" ("" without steps), the share done, and whether it is a timeline.
    Q_PROPERTY(QString subtaskCount READ subtaskCount NOTIFY changed)
    Q_PROPERTY(qreal subtaskProgress READ subtaskProgress NOTIFY changed)
    Q_PROPERTY(bool itinerary READ itinerary NOTIFY changed)
    // "活动已结束，还有 N 个子待办没做完", or "".
    Q_PROPERTY(QString subtaskWarning READ subtaskWarning NOTIFY stepsRedrawn)
    // One map per step, in the card's order (stored order for plain rows, the timeline's order
    // otherwise): uid, title (or "(未命名子待办)"), named, done, description, location, meta,
    // dated, inProgress, overdue, highlighted, continues, headingAbove, dateLabel, timeLabel,
    // hint, hintAhead.
    Q_PROPERTY(QVariantList subtaskRows READ subtaskRows NOTIFY stepsRedrawn)
    Q_PROPERTY(QVariantList attachments READ attachments NOTIFY changed)
    // One map per comment: content, timeText.
    Q_PROPERTY(QVariantList comments READ comments NOTIFY changed)
    Q_PROPERTY(bool starred READ starred NOTIFY changed)
    // Whether the page is shown and may still change its working copy.
    Q_PROPERTY(bool open READ isOpen NOTIFY closed)
    // The comment being typed, not yet sent.
    Q_PROPERTY(QString commentDraft READ commentDraft WRITE setCommentDraft NOTIFY commentDraftChanged)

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
    QString subtaskCount() const;
    qreal subtaskProgress() const;
    bool itinerary() const;
    QString subtaskWarning() const { return m_stepWarning; }
    QVariantList subtaskRows() const { return m_stepRows; }
    QVariantList attachments() const;
    QVariantList comments() const;
    bool starred() const { return m_copy.starred; }
    bool isOpen() const override { return m_open; }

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

    // ---- steps ----
    // The add menu: "选择现有待办", "新建子待办", "AI 拆成子待办"; the choice runs once it has closed.
    Q_INVOKABLE void addSubtask();
    Q_INVOKABLE void toggleSubtask(const QString& uid);
    Q_INVOKABLE void removeSubtask(const QString& uid);
    // The step in the new-task page as a sheet ("编辑子待办"); its uid, done mark and lead stay.
    Q_INVOKABLE void editSubtask(const QString& uid);

    // ---- comments and the "更多" menu ----
    // A new comment of the trimmed text at now; false (nothing added) when it is blank.
    Q_INVOKABLE bool addComment(const QString& text);
    Q_INVOKABLE void removeComment(int index);
    // "星标"/"取消星标", "设为系统闹钟", "删除待办" (at once, without a question).
    Q_INVOKABLE void showMoreActions();

    // ---- the ways out ----
    // The two checks, then the save's steps; closes with the working copy. False when refused.
    Q_INVOKABLE bool saveAndExit();
    // Closes with the task as the page opened on it.
    Q_INVOKABLE void exitWithoutSave();
    // Remembers a homework task as dismissed (not awaited) and closes with the copy marked deleted.
    Q_INVOKABLE void removeAndExit();
    // The page was removed any other way (back): closes with nothing.
    Q_INVOKABLE void dismissed();

    QString commentDraft() const { return m_commentDraft; }
    void setCommentDraft(const QString& text);
    bool hasUnsavedInput() const override;
    void discardUnsaved() override { dismissed(); }
    // The save carries the working copy; a comment typed and not sent goes into it first.
    bool carryIntoSave() override;
    // A logout or shutdown: the working copy and the typed comment are kept for the next start,
    // with the copies made for them.
    QList<UnsavedInput::Kept> keepForNextStart() const override;
    void letGoKept() override;
    // The page kept over a restart: the working copy becomes `kept`, the comment field holds
    // `commentDraft`, and `copies` are the page's own.
    void takeBackKept(const Task& kept, const QString& commentDraft, const QStringList& copies);

    const Task& workingCopy() const { return m_copy; }
    Task& workingCopy() { return m_copy; }
    const Task& openedTask() const { return m_opened; }
    // The page's result once closed: a task, or none.
    const std::optional<Task>& result() const { return m_result; }
    // Redraws after an edit made from C++ (a picker's answer).
    void edited() override { emit changed(); }
    // Shows a notice with "确定" (not awaited).
    void alert(const QString& text) override;
    TaskAttachmentList& attachmentList() override { return m_copy.attachments; }

signals:
    void changed();
    void clockTick();
    // The step card's warning or rows now read differently.
    void stepsRedrawn();
    void commentDraftChanged();
    // The page has its result; the opener removes the page.
    void closed();

private:
    void close(std::optional<Task> result);
    // Reads the step card anew; stepsRedrawn() when it changed.
    void redrawSteps();

    Task m_opened;
    Task m_copy;
    std::optional<QString> m_highlight;
    std::optional<Task> m_result;
    bool m_open = false;
    QString m_commentDraft;
    // The one-second clock, from the timer source (tests step it).
    std::unique_ptr<TimerHandle> m_clock;
    QString m_stepWarning;
    QVariantList m_stepRows;
};
