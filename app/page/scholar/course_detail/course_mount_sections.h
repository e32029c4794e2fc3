#pragma once

#include "design/unsaved_input.h"
#include "model/course_mount.h"
#include "model/task.h"
#include "utils/date_time.h"
#include "utils/reactive_list.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// The student's own sections of the course detail page: materials (files and pictures) and
// comments, both kept in the course's mount record, and the to-dos linked to the course.
//
// One CourseMountSections serves the materials and the comments of one page: the mount is read
// once, when the course id is first set, every change is made to this one in-memory mount and
// the whole mount is then saved. A save by one section therefore always carries what the other
// one added. Deletes look their item up by identity when pressed, so one pressed while an
// earlier delete is still being written removes the item it was pressed for and no other.
//
// The stored path of an attachment names where the file lay on the device that added it (sync
// brings records from other devices): thumbnails, the picture view and opening use only
// CourseMount::openablePath, and any other path counts as a missing file. The stored value is
// kept as it is.
//
// A comment typed and not sent yet is unsaved input: the rail, the page's back door (Escape, the
// back arrow) and the window's close ask before it goes, as for a task's page; a logout or
// shutdown keeps it for the next start.

namespace CourseSectionText {

// Whether a name is a picture's by its ending (lower-cased): .jpg .jpeg .png .gif .webp .heic.
bool isImage(const QString& name);
// The line under an attachment's name.
QString attachmentHint(std::int64_t size, bool previewable);
// The note under the rename field: "后缀 .pdf 会保留", or "" for a name without a suffix.
QString renameNote(const QString& name);
// A comment's time: "今天 08:05" on today's date, else "3 月 9 日 08:05".
QString stamp(const DateTime& time, const DateTime& now);
// A linked to-do's time at the right of its row: the start for fixed kinds, the end otherwise;
// "今天 08:05" on today's date, else "3 月 9 日" (no time). Memos show "备忘".
QString due(const Task& task, const DateTime& now);

}  // namespace CourseSectionText

class CourseMountSections : public QObject, public UnsavedInput::Holder {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString courseId READ courseId WRITE setCourseId NOTIFY courseIdChanged)
    // The comment field's text, not sent yet.
    Q_PROPERTY(QString commentDraft READ commentDraft WRITE setCommentDraft NOTIFY commentDraftChanged)
    // One map per attachment in stored order: name, hint, previewable, thumbnail (the checked
    // file's URL of a previewable attachment, else ""), photo (an image name: the photo icon
    // when there is no thumbnail).
    Q_PROPERTY(QVariantList attachments READ attachments NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    // Newest first: content, stamp, index (into the stored order).
    Q_PROPERTY(QVariantList comments READ comments NOTIFY changed)

public:
    explicit CourseMountSections(QObject* parent = nullptr);
    ~CourseMountSections() override;

    QString courseId() const;
    // Reads the course's mount (the first time, and whenever the id changes).
    void setCourseId(const QString& id);

    QVariantList attachments() const;
    bool busy() const;
    QVariantList comments() const;

    // ---- materials ----
    // Picks files and appends their copies; nothing while an add runs.
    Q_INVOKABLE void add();
    Q_INVOKABLE void remove(int index);
    Q_INVOKABLE void rename(int index);
    Q_INVOKABLE void showActions(int index);
    // A tap: the picture view for a previewable attachment, else the default application.
    Q_INVOKABLE void tap(int index);
    Q_INVOKABLE void open(int index);

    // ---- comments ----
    // Appends the trimmed text with the current time and saves; false (nothing changes) for a
    // blank text.
    Q_INVOKABLE bool addComment(const QString& text);
    // `index` is into the stored order.
    Q_INVOKABLE void removeComment(int index);
    QString commentDraft() const { return m_commentDraft; }
    void setCommentDraft(const QString& text);

    // ---- unsaved input ----
    bool hasUnsavedInput() const override;
    // The typed comment is dropped (the page goes with the tab switch or the program's end).
    void discardUnsaved() override;
    // A logout or shutdown keeps the typed comment ("courseComment": the course id and the
    // text) for the next start.
    QList<UnsavedInput::Kept> keepForNextStart() const override;
    static inline const QString kKeptKind = QStringLiteral("courseComment");
    // Opens the course's page again with the kept comment in its field; false for data that do
    // not read.
    static bool reopenKept(const UnsavedInput::Kept& kept);

    // The page's mount as held in memory (changes made through the reference are neither
    // redrawn nor saved).
    const CourseMount& mount() const;
    CourseMount& mount();
    // The awaitable forms of the actions, for the flows and tests (each also runs when this
    // object is gone meanwhile; it then only skips the redraw).
    QCoro::Task<> addFlow();
    QCoro::Task<> removeAttachmentFlow(TaskAttachmentRef attachment);
    QCoro::Task<> removeCommentFlow(TaskComment comment);
    QCoro::Task<> renameFlow(TaskAttachmentRef attachment);
    QCoro::Task<> renameTo(TaskAttachmentRef attachment, std::optional<QString> typed);
    QCoro::Task<> openFlow(TaskAttachmentRef attachment);
    QCoro::Task<> previewFlow(TaskAttachmentRef attachment);
    TaskAttachmentRef attachmentAt(int index) const;

    // The checked file of a previewable attachment: an image name whose openable path exists.
    static std::optional<QString> previewFile(const TaskAttachment& attachment);

    struct State;

signals:
    void courseIdChanged();
    void changed();
    // "打不开这个附件" was shown (for tests).
    void openFailed();
    void commentDraftChanged();

private:
    std::shared_ptr<State> m_state;
    QString m_commentDraft;
};

// The to-dos linked to a course ("taskList" of the service locator, watched while shown).
class CourseTasksState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString courseId READ courseId WRITE setCourseId NOTIFY changed)
    // One map per live linked to-do in list order: summary, completed, due.
    Q_PROPERTY(QVariantList tasks READ tasks NOTIFY changed)

public:
    explicit CourseTasksState(QObject* parent = nullptr);

    QString courseId() const { return m_courseId; }
    void setCourseId(const QString& id);
    QVariantList tasks() const;

    // Opens the new-task sheet on a draft linked to the course; a saved task joins the list.
    Q_INVOKABLE void create();
    QCoro::Task<> createFlow();
    // The draft create() shows: blank, linked to the course, running, all three times `now`.
    static Task draftFor(const QString& courseId, const DateTime& now);

    // The new-task sheet; openTaskCreatePage unless a test scripts it.
    using SheetOpener = std::function<QCoro::Task<std::optional<Task>>(Task, QString, QString)>;
    static void setSheetOpener(SheetOpener opener);

signals:
    void changed();

private:
    void watch();

    QString m_courseId;
    QPointer<ListModelBase> m_list;
};
