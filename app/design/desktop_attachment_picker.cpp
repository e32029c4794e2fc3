#include "design/desktop_attachment_picker.h"

#include "design/modal_kit.h"

#include <QFileInfo>
#include <QUrl>

DesktopAttachmentPicker& DesktopAttachmentPicker::instance()
{
    static DesktopAttachmentPicker picker;
    return picker;
}

QCoro::Task<QList<PickedFile>> DesktopAttachmentPicker::pickFiles()
{
    ModalRequest* request = ModalKit::instance()->openPopup(QStringLiteral("AttachmentFileDialog.qml"), {}, true);
    const QVariant answer = co_await *request;
    co_return pickedFromAnswer(answer);
}

QList<PickedFile> DesktopAttachmentPicker::pickedFromAnswer(const QVariant& answer)
{
    QList<PickedFile> picked;
    if (ModalRequest::isNothing(answer)) {
        return picked;
    }
    const QVariantList addresses = answer.toList();
    for (const QVariant& address : addresses) {
        const QUrl url(address.toString());
        if (!url.isLocalFile()) {
            continue;
        }
        const QFileInfo info(url.toLocalFile());
        if (!info.isFile() || !info.isReadable()) {
            continue;
        }
        picked.append(PickedFile{info.fileName(), info.absoluteFilePath(), info.size()});
    }
    return picked;
}
