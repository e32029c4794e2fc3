/*
 * Turns one pick of the shared FilePicker into the attachment code's PickedFiles. A cancelled pick
 * passes through as an empty result, and the refused files travel along with their reasons.
 */
#include "design/desktop_attachment_picker.h"

#include "design/file_picker.h"

#include <QFileInfo>

DesktopAttachmentPicker& DesktopAttachmentPicker::instance()
{
    static DesktopAttachmentPicker picker;
    return picker;
}

QCoro::Task<PickedFiles> DesktopAttachmentPicker::pickFiles()
{
    FilePickRequest request;
    request.title = QStringLiteral("添加附件");
    request.multiple = true;
    QCoro::Task<FilePickOutcome> picking = FilePicker::instance().pick(request);
    const FilePickOutcome outcome = co_await std::move(picking);
    PickedFiles picked;
    // These paths have passed the picker's check, so the name and size are read from files that
    // could be read a moment ago.
    for (const QString& path : outcome.paths) {
        const QFileInfo info(path);
        picked.files.append(PickedFile{info.fileName(), info.absoluteFilePath(), info.size()});
    }
    picked.notTaken = outcome.notTaken;
    co_return picked;
}
