/*
 * Carries out the attachment card's actions as detached coroutines that hold the page through a
 * QPointer and check it again after a wait before changing its list. The index-based slots first
 * turn a row number into the shared record, so a flow stays with the same attachment even if the
 * list shifts meanwhile. Edits go through attachmentList() and edited(), which the concrete page
 * supplies. Picked copies are also noted in m_pickedCopies, apart from the list, so that
 * releasePickedCopies can compare them with what was finally kept.
 */
#include "page/task/attachment_card_page.h"

#include "design/design_kit.h"
#include "design/modal_kit.h"
#include "design/still_shown.h"
#include "design/unsaved_input.h"
#include "mod/task/attachment_helper.h"
#include "model/shared_values.h"
#include "model/task_attachment_path.h"
#include "page/task/attachment_rename_dialog.h"
#include "utils/dev_log.h"
#include "utils/locator.h"
#include "utils/run_detached.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QVariantMap>

#include <algorithm>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

namespace {

using CardPageRef = QPointer<AttachmentCardPage>;

// Rethrowing is how the type inside an exception_ptr is reached, so `failure` must not be null.
// Handlers are tried in order, which is why the specific FileSystemException stands before
// std::exception; anything else falls through to the fixed text.
QString attachmentFailureText(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const FileSystemException& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("未知错误");
}

// The file's path in this device's attachment folder, or none: a record from another device
// (or pointing anywhere else) is never read from here.
std::optional<QString> checkedFile(const TaskAttachment& attachment)
{
    const std::optional<QString> resolved = resolveTaskAttachmentPath(attachment.path);
    // isFile() is false for a folder as well as for a missing path, so neither gets through.
    if (!resolved || !QFileInfo(*resolved).isFile()) {
        return std::nullopt;
    }
    return resolved;
}

// Removes the files of `copies` that no record of `kept` names; only files in this device's
// attachment folder are touched.
void removeCopiesNotKept(const QList<TaskAttachment>& copies, const TaskAttachmentList& kept)
{
    for (const TaskAttachment& copy : copies) {
        // Matched by stored path, not by record or name, so a record renamed since still protects
        // its file. With copies a and b and only a in `kept`, b alone is up for removal; an empty
        // `kept` protects nothing here.
        const bool used = std::any_of(kept.cbegin(), kept.cend(),
                                      [&copy](const TaskAttachmentRef& a) { return a && a->path == copy.path; });
        if (used) {
            continue;
        }
        // A copy that input kept for the next start names stays for it.
        if (const std::optional<QString> file = resolveTaskAttachmentPath(copy.path); file && !UnsavedInput::keeps(*file)) {
            QFile::remove(*file);
        }
    }
}

QCoro::Task<void> pickFlow(CardPageRef page)
{
    AttachmentPick picked;
    std::exception_ptr failure;
    page->setAttachmentsBusy(true);
    try {
        const QPointer<QObject> context(page.data());
        const std::function<void()> copying = [page] {
            if (page) {
                page->setCopyingPicked(true);
            }
        };
        AttachmentPick copied = co_await pickAttachments(context, copying);
        picked = std::move(copied);
    } catch (...) {
        // Held back until the flags below are reset, so a failed pick ends the busy state just as
        // a successful one does.
        failure = std::current_exception();
    }
    // Reset whenever the object still exists, ahead of the stillShown check: attachmentsBusy left
    // true would make pickAttachments refuse every later pick.
    if (page) {
        page->setCopyingPicked(false);
        page->setAttachmentsBusy(false);
    }
    if (!stillShown(page)) {
        // Copied for a page that has closed meanwhile: nothing will point at them.
        removeCopiesNotKept(picked.attachments, {});
        co_return;
    }
    for (const TaskAttachment& attachment : picked.attachments) {
        // Noted by value, apart from the list entry: a record let go of again before saving is
        // still known to releasePickedCopies, which can then remove its file.
        page->notePickedCopy(attachment);
        page->attachmentList().append(std::make_shared<TaskAttachment>(attachment));
    }
    // A pick that brought nothing is no edit; several files count as one.
    if (!picked.attachments.isEmpty()) {
        page->edited();
    }
    // Every file that was not attached is named with why; the others are attached all the same.
    if (failure) {
        page->alert(QStringLiteral("选择文件失败：") + attachmentFailureText(failure));
    } else if (!picked.notTaken.isEmpty()) {
        page->alert(QStringLiteral("选择文件失败：") + FileTrouble::lines(picked.notTaken));
    }
}

QCoro::Task<void> openFlow(CardPageRef page, TaskAttachmentRef attachment)
{
    std::exception_ptr failure;
    try {
        const QPointer<QObject> context(page.data());
        if (DesignKit::isImageFile(attachment->path)) {
            const std::optional<QString> file = checkedFile(*attachment);
            if (!file && page->missingPicture() == AttachmentCardPage::MissingPicture::alert) {
                // Thrown to the catch below, so this case and a failing open share one notice.
                throw FileSystemException(QStringLiteral("附件文件已不存在"));
            }
            // Without a readable file the preview gets no path and shows its failure picture.
            const QString name = attachment->name;
            const QString path = file.value_or(QString());
            co_await showImagePreview(name, path);
        } else {
            // A value copy, so a rename of the shared record while the file is being opened does
            // not alter what this call was given.
            const TaskAttachment record = *attachment;
            co_await openAttachment(context, record);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && stillShown(page)) {
        page->alert(QStringLiteral("打开附件失败：") + attachmentFailureText(failure));
    }
}

QCoro::Task<void> renameFlow(CardPageRef page, TaskAttachmentRef attachment)
{
    const QString current = attachment->name;
    const std::optional<QString> name = co_await askAttachmentRename(current);
    // Checked after the dialog, because the page can close while it waits; writing the name then
    // would still change the record shared with the task.
    if (!stillShown(page) || !name) {
        co_return;
    }
    // The record is shared with the task the page was opened on: the new name shows there too.
    // The stored file keeps its name.
    attachment->name = *name;
    page->edited();
}

QCoro::Task<void> menuFlow(CardPageRef page, TaskAttachmentRef attachment)
{
    const QList<BriselMenuItem> items{
        {QStringLiteral("重命名"), QStringLiteral("pencil"), false,
         [page, attachment] {
             // Each action checks the page anew when it is chosen, since the page can close under
             // the open menu. Renaming and opening start as detached flows of their own because
             // the action is a plain callback that cannot await; deleting is immediate.
             if (stillShown(page)) {
                 runDetached([page, attachment] { return renameFlow(page, attachment); }, kMiravetTag);
             }
         }},
        {QStringLiteral("打开"), QStringLiteral("square_arrow_up"), false,
         [page, attachment] {
             if (stillShown(page)) {
                 runDetached([page, attachment] { return openFlow(page, attachment); }, kMiravetTag);
             }
         }},
        {QStringLiteral("删除"), QStringLiteral("trash"), true,
         [page, attachment] {
             if (stillShown(page)) {
                 page->removeAttachmentRecord(attachment);
             }
         }},
    };
    const QString title = attachment->name;
    const QString message;
    const QVariant chosen = co_await showBriselMenu(items, title, message);
    Q_UNUSED(chosen);
}

// Common start of the row slots. A closed page or a null record, which is attachmentAt's answer to
// an index out of range, starts nothing. The raw pointer is wrapped in a QPointer before the flow
// begins, so a page destroyed later reads as null.
void detachedWith(AttachmentCardPage* self, TaskAttachmentRef attachment,
                  QCoro::Task<void> (*flow)(CardPageRef, TaskAttachmentRef))
{
    if (!self->isOpen() || !attachment) {
        return;
    }
    CardPageRef page(self);
    // The flow takes both arguments by value, so they live in its coroutine frame and outlast this
    // call and the lambda.
    runDetached([page, attachment, flow] { return flow(page, attachment); }, kMiravetTag);
}

}  // namespace

AttachmentCardPage::AttachmentCardPage(MissingPicture missingPicture, QObject* parent)
    : QObject(parent), m_missingPicture(missingPicture)
{
}

QVariantList AttachmentCardPage::attachmentRows(const TaskAttachmentList& attachments)
{
    QVariantList rows;
    for (const TaskAttachmentRef& attachment : attachments) {
        if (!attachment) {
            continue;
        }
        const bool image = DesignKit::isImageFile(attachment->path);
        // Only pictures are looked up on disk; one that is missing here gets an empty thumbnail,
        // as every other kind of file does.
        const std::optional<QString> file = image ? checkedFile(*attachment) : std::nullopt;
        rows.append(QVariantMap{{QStringLiteral("name"), attachment->name},
                                {QStringLiteral("sizeText"), formatFileSize(attachment->size)},
                                {QStringLiteral("isImage"), image},
                                {QStringLiteral("thumbnail"), file.value_or(QString())}});
    }
    return rows;
}

void AttachmentCardPage::releasePickedCopies(const std::optional<Task>& kept)
{
    TaskAttachmentList held;
    // Without a kept task `held` stays empty and every noted copy is a candidate for removal. With
    // copies a, b and c, where the task holds a and one of its steps holds b, only c is.
    if (kept) {
        held = kept->attachments;
        for (const SubTask& step : kept->subtasks) {
            held.append(step.attachments);
        }
    }
    // The exchange empties m_pickedCopies as it hands the records over, so a second call has
    // nothing left to remove.
    removeCopiesNotKept(std::exchange(m_pickedCopies, {}), held);
}

void AttachmentCardPage::adoptStepCopies(const TaskAttachmentList& before, const TaskAttachmentList& after)
{
    for (const TaskAttachmentRef& attachment : after) {
        // New means a path the step did not hold before: from {a, b} to {b, c} only c is adopted.
        // b must stay out, as that sheet did not bring it in and this page would otherwise remove
        // it on closing. Null entries on either side are skipped.
        const bool had = std::any_of(before.cbegin(), before.cend(), [&attachment](const TaskAttachmentRef& a) {
            return a && attachment && a->path == attachment->path;
        });
        if (attachment && !had) {
            m_pickedCopies.append(*attachment);
        }
    }
}

void AttachmentCardPage::setAttachmentsBusy(bool busy)
{
    if (busy != m_attachmentsBusy) {
        m_attachmentsBusy = busy;
        emit attachmentsBusyChanged();
    }
}

void AttachmentCardPage::pickAttachments()
{
    if (!isOpen() || m_attachmentsBusy) {
        return;
    }
    CardPageRef page(this);
    runDetached([page] { return pickFlow(page); }, kMiravetTag);
}

void AttachmentCardPage::openAttachment(int index)
{
    detachedWith(this, attachmentAt(index), &openFlow);
}

void AttachmentCardPage::attachmentActions(int index)
{
    detachedWith(this, attachmentAt(index), &menuFlow);
}

void AttachmentCardPage::renameAttachment(int index)
{
    detachedWith(this, attachmentAt(index), &renameFlow);
}

void AttachmentCardPage::removeAttachment(int index)
{
    if (const TaskAttachmentRef attachment = attachmentAt(index)) {
        removeAttachmentRecord(attachment);
    }
}

// Finds the entry by shared pointer, so another record with the same name or path stays. If the
// record has already gone, removeOne is false and no edit is reported.
void AttachmentCardPage::removeAttachmentRecord(const TaskAttachmentRef& attachment)
{
    // Only the working copy lets go of it; the copied file stays in the attachment folder.
    if (isOpen() && attachmentList().removeOne(attachment)) {
        edited();
    }
}

TaskAttachmentRef AttachmentCardPage::attachmentAt(int index)
{
    const TaskAttachmentList& list = attachmentList();
    // The index comes from the view and may be out of date, so a bad one gives null, which the
    // callers take as nothing to do.
    if (index < 0 || index >= list.size()) {
        return nullptr;
    }
    return list.at(index);
}

QStringList AttachmentCardPage::draftOnlyCopies(const Task& copy)
{
    auto pathsOf = [](const Task& task) {
        QStringList paths;
        auto add = [&paths](const TaskAttachmentList& list) {
            for (const TaskAttachmentRef& a : list) {
                if (a) {
                    paths.append(a->path);
                }
            }
        };
        add(task.attachments);
        for (const SubTask& step : task.subtasks) {
            add(step.attachments);
        }
        return paths;
    };
    QStringList saved;
    // Tasks marked deleted but still in the list count as well, so their files are not taken for
    // the draft's. With no list registered `saved` stays empty and every path that resolves counts
    // as the draft's own.
    if (const TaskList* list = Locator::tryFind<TaskList>(SharedTags::taskList)) {
        for (const Task& task : list->items()) {
            saved.append(pathsOf(task));
        }
    }
    QStringList files;
    // Stored paths are compared first and resolved afterwards. A draft naming a, b and b again,
    // with a in the live list, gives the resolved b once.
    for (const QString& path : pathsOf(copy)) {
        if (saved.contains(path)) {
            continue;
        }
        if (const std::optional<QString> file = resolveTaskAttachmentPath(path); file && !files.contains(*file)) {
            files.append(*file);
        }
    }
    return files;
}

QList<TaskAttachment> AttachmentCardPage::attachmentCopiesNamed(const Task& copy, const QStringList& files)
{
    QList<TaskAttachment> named;
    auto take = [&](const TaskAttachmentList& list) {
        for (const TaskAttachmentRef& a : list) {
            // `files` holds resolved paths, so each record's path is resolved before comparing. A
            // null record, or a path that does not resolve, is left out.
            const std::optional<QString> file = a ? resolveTaskAttachmentPath(a->path) : std::nullopt;
            if (file && files.contains(*file)) {
                named.append(*a);
            }
        }
    };
    take(copy.attachments);
    for (const SubTask& step : copy.subtasks) {
        take(step.attachments);
    }
    return named;
}
