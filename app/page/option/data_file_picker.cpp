/*
 * Lets the import actions ask for a file through a replaceable picker: instance() gives the
 * installed one, or a fallback that answers as if cancelled. The desktop picker passes the request
 * to FilePicker, shows an alert for files that were not taken and turns the first accepted path
 * into a PickedDataFile through fromPath(). The installed pointer is not owned here, so its picker
 * must live until install() replaces it.
 */
#include "page/option/data_file_picker.h"

#include "design/file_picker.h"
#include "design/kit_alert.h"

#include <QFile>
#include <QFileInfo>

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
            // readAll() returns what it had read before an error, so a partial read is dropped and
            // bytes stays unset. An empty file differs: bytes then holds an empty array.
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
    FilePickRequest request;
    request.title = QStringLiteral("选择文件");
    request.extensions = extensions;
    if (!extensions.isEmpty()) {
        // The extensions "json" and "ics" become "JSON, ICS 文件".
        request.filterName = extensions.join(QStringLiteral(", ")).toUpper() + QStringLiteral(" 文件");
    }
    QCoro::Task<FilePickOutcome> picking = FilePicker::instance().pick(request);
    const FilePickOutcome outcome = co_await std::move(picking);
    if (!outcome.notTaken.isEmpty()) {
        const QString title = QStringLiteral("选择文件失败");
        const QString message = FileTrouble::lines(outcome.notTaken);
        const QStringList actions{QStringLiteral("知道了")};
        const std::optional<int> answer = co_await showKitAlert(title, message, actions, 0, true);
        Q_UNUSED(answer);
    }
    // Covers a cancelled dialog as well as a pick with nothing accepted, whose alert has been
    // answered by now.
    if (outcome.paths.isEmpty()) {
        co_return std::nullopt;
    }
    co_return fromPath(outcome.paths.first(), withData);
}
