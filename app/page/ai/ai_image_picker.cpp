#include "page/ai/ai_image_picker.h"

#include "design/modal_kit.h"

#include <QUrl>
#include <QVariant>

namespace {

AiImagePicker* g_installed = nullptr;

}  // namespace

AiImagePicker& AiImagePicker::instance()
{
    return g_installed ? *g_installed : DesktopAiImagePicker::instance();
}

void AiImagePicker::install(AiImagePicker* picker)
{
    g_installed = picker;
}

DesktopAiImagePicker& DesktopAiImagePicker::instance()
{
    static DesktopAiImagePicker picker;
    return picker;
}

QCoro::Task<QStringList> DesktopAiImagePicker::pickImages()
{
    ModalRequest* request =
        ModalKit::instance()->openPopup(QStringLiteral("../page/ai/AiImageFileDialog.qml"), {}, true);
    const QVariant answer = co_await *request;
    co_return pathsFromAnswer(answer);
}

QStringList DesktopAiImagePicker::pathsFromAnswer(const QVariant& answer)
{
    QStringList paths;
    if (ModalRequest::isNothing(answer)) {
        return paths;
    }
    const QVariantList addresses = answer.toList();
    for (const QVariant& address : addresses) {
        const QUrl url(address.toString());
        if (url.isLocalFile() && !url.toLocalFile().isEmpty()) {
            paths.append(url.toLocalFile());
        }
    }
    return paths;
}
