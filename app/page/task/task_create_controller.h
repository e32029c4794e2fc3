#pragma once

#include "mod/course_choice.h"
#include "model/task.h"
#include "page/task/attachment_card_page.h"
#include "page/task/unsaved_task_page.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

// The new-task page's state (TaskCreatePage.qml): the working copy of the draft it was opened
// on, and the controls' actions (TaskCreateRules; the attachment card's are AttachmentCardPage's,
// where a picture that cannot be read here is refused with the missing-file alert). The page never writes the list or the store:
// it hands the saved working copy, or nothing, to whoever opened it (task_create.h).
//
// The three text fields write the working copy as typed and redraw only what reads them
// (textsChanged); changed() redraws everything after any other edit, and the dated chips read
// the clock at every redraw. A sheet, dialog, picker or the AI
// helper that answers after the page has closed changes nothing.
//
// While open the page holds unsaved input once anything was typed, chosen or attached on it
// (files chosen and still being copied too), or from the start when its draft came with files
// (dropped or shared for it): the rail, the back door (Escape, the backdrop of the sheet form)
// and the window's close ask before it goes (UnsavedInput, LeaveDoor); ✕ discards at once. A
// logout or shutdown keeps the draft for the next start.
class TaskCreateController : public AttachmentCardPage, public UnsavedTaskPage {
    Q_OBJECT
    QML_ELEMENT
    // The navigation bar's middle and its save button.
    Q_PROPERTY(QString pageTitle READ pageTitle NOTIFY changed)
    Q_PROPERTY(QString actionLabel READ actionLabel NOTIFY changed)
    // The share of the height the page covers as a sheet; 0 when it fills its place.
    Q_PROPERTY(qreal heightFactor READ heightFactor NOTIFY changed)
    Q_PROPERTY(QString summary READ summary WRITE setSummary NOTIFY textsChanged)
    Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY textsChanged)
    Q_PROPERTY(QString location READ location WRITE setLocation NOTIFY textsChanged)
    Q_PROPERTY(bool canCreate READ canCreate NOTIFY textsChanged)
    // TaskType index.
    Q_PROPERTY(int kind READ kind NOTIFY changed)
    Q_PROPERTY(bool showsTimeCard READ showsTimeCard NOTIFY changed)
    // TaskCreateRules::QuickDate of the end day, and the days of the month of the dated chips.
    Q_PROPERTY(int quickDate READ quickDate NOTIFY changed)
    Q_PROPERTY(int todayDay READ todayDay NOTIFY changed)
    Q_PROPERTY(int tomorrowDay READ tomorrowDay NOTIFY changed)
    Q_PROPERTY(QString timeSummary READ timeSummary NOTIFY changed)
    Q_PROPERTY(bool showsCourse READ showsCourse NOTIFY changed)
    Q_PROPERTY(QString courseLabel READ courseLabel NOTIFY changed)
    Q_PROPERTY(bool courseSet READ courseSet NOTIFY changed)
    // TaskPriority index and its name.
    Q_PROPERTY(int priority READ priority NOTIFY changed)
    Q_PROPERTY(QString priorityName READ priorityName NOTIFY changed)
    // One map per step: title, detail, timeLabel.
    Q_PROPERTY(QVariantList subtasks READ subtasks NOTIFY changed)
    Q_PROPERTY(QStringList tags READ tags NOTIFY changed)
    // One map per attachment: name, sizeText, isImage, thumbnail (the checked path of an image
    // in this device's attachment folder, else "").
    Q_PROPERTY(QVariantList attachments READ attachments NOTIFY changed)
    // Whether the page is shown and may still change its working copy.
    Q_PROPERTY(bool open READ isOpen NOTIFY closed)

public:
    explicit TaskCreateController(QObject* parent = nullptr);
    ~TaskCreateController() override;

    // Starts the page on a copy of `task` with the opening default time.
    void load(const Task& task, const QString& title, const QString& actionLabel,
              std::optional<double> heightFactor = std::nullopt);

    QString pageTitle() const { return m_title; }
    QString actionLabel() const { return m_actionLabel; }
    qreal heightFactor() const { return m_heightFactor.value_or(0.0); }
    QString summary() const { return m_copy->summary; }
    void setSummary(const QString& text);
    QString description() const { return m_copy->description; }
    void setDescription(const QString& text);
    QString location() const { return m_copy->location; }
    void setLocation(const QString& text);
    bool canCreate() const;
    int kind() const { return int(m_copy->type); }
    bool showsTimeCard() const { return m_copy->type != TaskType::memo; }
    int quickDate() const;
    int todayDay() const;
    int tomorrowDay() const;
    QString timeSummary() const;
    bool showsCourse() const { return !m_courses.isEmpty(); }
    QString courseLabel() const;
    bool courseSet() const { return m_copy->courseId && !m_copy->courseId->isEmpty(); }
    int priority() const { return int(m_copy->priority); }
    QString priorityName() const;
    QVariantList subtasks() const;
    QStringList tags() const { return m_copy->tags; }
    QVariantList attachments() const;
    bool isOpen() const override { return m_open; }

    // ---- controls ----
    Q_INVOKABLE void changeKind(int kind);
    Q_INVOKABLE void applyToday();
    Q_INVOKABLE void applyTomorrow();
    Q_INVOKABLE void showOtherDatePanel();
    Q_INVOKABLE void tapAssignee();
    Q_INVOKABLE void pickCourse();
    Q_INVOKABLE void pickPriority();
    Q_INVOKABLE void addTag();
    Q_INVOKABLE void removeTag(const QString& tag);
    Q_INVOKABLE void editSubtaskTime(int index);
    Q_INVOKABLE void removeSubtask(int index);
    Q_INVOKABLE void runAiCompose();

    // ---- the ways out ----
    // Closes with the saved working copy; false (nothing happens) while the title is blank.
    Q_INVOKABLE bool saveAndExit();
    // ✕: closes with nothing.
    Q_INVOKABLE void exitWithoutSave();
    // The page was removed any other way: closes with nothing.
    Q_INVOKABLE void dismissed();

    bool hasUnsavedInput() const override;
    void discardUnsaved() override { dismissed(); }
    // The save carries the whole working copy.
    bool carryIntoSave() override { return true; }
    // A logout or shutdown: the draft is kept for the next start, with the copies made for it.
    QList<UnsavedInput::Kept> keepForNextStart() const override;
    void letGoKept() override;
    // The draft kept over a restart: the working copy becomes `kept` (unsaved from the start)
    // and `copies` the page's own, removed if the draft is discarded.
    void takeBackKept(const Task& kept, const QStringList& copies);

    const Task& workingCopy() const { return *m_copy; }
    Task& workingCopy() { return *m_copy; }
    // The working copy, for a flow that must keep it alive while a sheet edits it in place.
    std::shared_ptr<Task> sharedCopy() const { return m_copy; }
    // The page's result once closed: the saved task, or none.
    const std::optional<Task>& result() const { return m_result; }
    // Redraws after an edit made from C++ (a picker's answer, the AI helper's draft).
    void edited() override
    {
        emit textsChanged();
        emit changed();
    }
    // Shows a notice with "确定" (not awaited).
    void alert(const QString& text) override;
    TaskAttachmentList& attachmentList() override { return m_copy->attachments; }

signals:
    void changed();
    void textsChanged();
    // The page has its result; the opener removes the page.
    void closed();

private:
    void close(std::optional<Task> result);

    QString m_title;
    QString m_actionLabel;
    std::optional<double> m_heightFactor;
    std::shared_ptr<Task> m_copy;
    QList<CourseChoice> m_courses;
    std::optional<Task> m_result;
    bool m_open = false;
};
