#pragma once

#include "model/task.h"
#include "model/task_attachment.h"

#include <QObject>
#include <QString>
#include <QVariantList>

// The state of a page with an attachment card (the new-task page, the task detail page): the
// card's rows and the actions behind them, on the attachment list of the page's working copy.
//
// Picked files are copied into this device's attachment folder and appended (a file that
// cannot be copied is named with why in one notice, the others are appended all the same); a
// tap opens a row (a picture in the full-screen preview, any other file through the system); a
// right click offers "重命名", "打开" and "删除"; ✕ and "删除" only let go of the record. A copy this
// page made, or that a step's sheet over it made and kept, is removed once the page closes
// without keeping it in the task or one of its steps (the page discarded, the program ending, or
// the record let go of before saving): no record would ever point at it again. Every path is read
// through the attachment-path check: a record that names a file outside this device's folder
// counts as missing. A rename changes the shared record itself, so the task the page was opened
// on shows the new name too; the stored copy keeps its name. Everything that answers after the
// page has closed changes nothing.
class AttachmentCardPage : public QObject {
    Q_OBJECT
    // While a pick runs (the picker, then the copies on a worker thread): the card shows it, and
    // a second pick waits for this one to end.
    Q_PROPERTY(bool attachmentsBusy READ attachmentsBusy NOTIFY attachmentsBusyChanged)

public:
    // What opening a picture does when its file cannot be read here.
    enum class MissingPicture {
        // "打开附件失败：附件文件已不存在", as for any other file.
        alert,
        // The preview opens and shows its own failure picture; no alert.
        preview,
    };

    explicit AttachmentCardPage(MissingPicture missingPicture, QObject* parent = nullptr);

    // Whether the page is shown and may still change its working copy.
    virtual bool isOpen() const = 0;
    // Redraws after an edit made from C++.
    virtual void edited() = 0;
    // Shows a notice with "确定" (not awaited).
    virtual void alert(const QString& text) = 0;
    // The working copy's attachment list.
    virtual TaskAttachmentList& attachmentList() = 0;

    // The card's rows, one map per attachment: name, sizeText, isImage, thumbnail (the checked
    // path of a picture in this device's attachment folder, else "").
    static QVariantList attachmentRows(const TaskAttachmentList& attachments);

    Q_INVOKABLE void pickAttachments();
    Q_INVOKABLE void openAttachment(int index);
    Q_INVOKABLE void attachmentActions(int index);
    Q_INVOKABLE void renameAttachment(int index);
    Q_INVOKABLE void removeAttachment(int index);

    // Lets go of the record (the copied file stays in the attachment folder until the page
    // closes).
    void removeAttachmentRecord(const TaskAttachmentRef& attachment);
    // The page has closed with `kept` as its result (none when it was discarded): the copies it
    // made that neither the result nor one of its steps holds are removed from the attachment
    // folder.
    void releasePickedCopies(const std::optional<Task>& kept = std::nullopt);
    // Copies this page made, for pickFlow (and the copies of a draft it was given back).
    void notePickedCopy(const TaskAttachment& copy) { m_pickedCopies.append(copy); }
    // The files in the attachment folder that the records of `copy` (its steps' too) name and no
    // task of the live list does: the copies made for this draft alone, resolved.
    static QStringList draftOnlyCopies(const Task& copy);
    // The records of `copy` (its steps' too) whose files are among `files` (resolved paths).
    static QList<TaskAttachment> attachmentCopiesNamed(const Task& copy, const QStringList& files);
    // A step's sheet over this page was saved with `after` where the step held `before`: the
    // copies that sheet made and kept become this page's own, removed as its own are when the page
    // closes without keeping them.
    void adoptStepCopies(const TaskAttachmentList& before, const TaskAttachmentList& after);
    MissingPicture missingPicture() const { return m_missingPicture; }

    bool attachmentsBusy() const { return m_attachmentsBusy; }
    void setAttachmentsBusy(bool busy);
    // Files the student chose are being copied: they are the page's unsaved input until they
    // land in its list.
    bool copyingPicked() const { return m_copyingPicked; }
    void setCopyingPicked(bool copying) { m_copyingPicked = copying; }

signals:
    void attachmentsBusyChanged();

private:
    TaskAttachmentRef attachmentAt(int index);

    MissingPicture m_missingPicture;
    bool m_attachmentsBusy = false;
    bool m_copyingPicked = false;
    QList<TaskAttachment> m_pickedCopies;
};
