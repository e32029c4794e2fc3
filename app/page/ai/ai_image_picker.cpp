/*
 * Gives the compose sheet a replaceable source of pictures: the installed picker if there is one,
 * otherwise the desktop one, which passes a request to FilePicker and repacks the outcome.
 */
#include "page/ai/ai_image_picker.h"

#include "design/file_picker.h"


namespace {

// Not owned: whoever installs a picker must reset this with nullptr before destroying it, or
// instance() would return a dangling reference.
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

QCoro::Task<PickedImages> DesktopAiImagePicker::pickImages()
{
    FilePickRequest request;
    request.title = QStringLiteral("选择图片");
    request.multiple = true;
    request.filterName = QStringLiteral("图片");
    request.extensions = {QStringLiteral("png"), QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("gif"),
                          QStringLiteral("webp"), QStringLiteral("bmp"), QStringLiteral("heic")};
    QCoro::Task<FilePickOutcome> picking = FilePicker::instance().pick(request);
    const FilePickOutcome outcome = co_await std::move(picking);
    co_return PickedImages{outcome.paths, outcome.notTaken};
}
