#include "design/desktop_attachment_picker.h"

#include "design/modal_kit.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

DesktopAttachmentPicker& DesktopAttachmentPicker::instance()
{
    static DesktopAttachmentPicker picker;
    return picker;
}

QString DesktopAttachmentPicker::startFolder() const
{
    if (!m_lastFolder.isEmpty() && QFileInfo(m_lastFolder).isDir()) {
        return m_lastFolder;
    }
    return QDir::homePath();
}

QCoro::Task<QList<PickedFile>> DesktopAttachmentPicker::pickFiles()
{
    const QVariantMap properties{{QStringLiteral("folder"), QUrl::fromLocalFile(startFolder())}};
    ModalRequest* request = ModalKit::instance()->openPopup(QStringLiteral("AttachmentPickerPopup.qml"), properties, true);
    const QVariant answer = co_await *request;
    const QList<PickedFile> picked = pickedFromAnswer(answer);
    if (!picked.isEmpty()) {
        m_lastFolder = QFileInfo(picked.first().path).absolutePath();
    }
    co_return picked;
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
