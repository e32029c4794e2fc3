#include "page/option/data_file_picker.h"

#include "design/modal_kit.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace {

class NoDataFilePicker final : public DataFilePicker {
public:
    QCoro::Task<std::optional<PickedDataFile>> pickFile(QStringList, bool) override { co_return std::nullopt; }
};

DataFilePicker* g_installedFilePicker = nullptr;

}  // namespace

DataFilePicker& DataFilePicker::instance()
{
    static NoDataFilePicker fallback;
    return g_installedFilePicker ? *g_installedFilePicker : fallback;
}

void DataFilePicker::install(DataFilePicker* picker)
{
    g_installedFilePicker = picker;
}

PickedDataFile DataFilePicker::fromPath(const QString& path, bool withData)
{
    PickedDataFile picked;
    const QFileInfo info(path);
    picked.name = info.fileName();
    picked.path = info.absoluteFilePath();
    if (withData) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            QByteArray bytes = file.readAll();
            if (file.error() == QFileDevice::NoError) {
                picked.bytes = std::move(bytes);
            }
        }
    }
    return picked;
}

DesktopDataFilePicker& DesktopDataFilePicker::instance()
{
    static DesktopDataFilePicker picker;
    return picker;
}

QCoro::Task<std::optional<PickedDataFile>> DesktopDataFilePicker::pickFile(QStringList extensions, bool withData)
{
    QStringList filters;
    if (!extensions.isEmpty()) {
        QStringList patterns;
        for (const QString& extension : extensions) {
            patterns.append(QStringLiteral("*.") + extension);
        }
        filters.append(extensions.join(QStringLiteral(", ")).toUpper() + QStringLiteral(" 文件 (") +
                       patterns.join(u' ') + u')');
    }
    const QVariantMap properties{{QStringLiteral("nameFilters"), filters}};
    ModalRequest* request =
        ModalKit::instance()->openPopup(QStringLiteral("../page/option/DataFileDialog.qml"), properties, true);
    const QVariant answer = co_await *request;
    if (ModalRequest::isNothing(answer)) {
        co_return std::nullopt;
    }
    const QUrl url(answer.toString());
    if (!url.isLocalFile()) {
        co_return std::nullopt;
    }
    co_return fromPath(url.toLocalFile(), withData);
}
