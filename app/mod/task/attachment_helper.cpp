#include "mod/task/attachment_helper.h"

#include "model/task_attachment_path.h"
#include "services/share_sheet.h"
#include "utils/clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString kAttachmentMissing = QStringLiteral("附件文件已不存在");

class NoAttachmentPicker final : public AttachmentPicker {
public:
    QCoro::Task<QList<PickedFile>> pickFiles() override { co_return QList<PickedFile>{}; }
};

NoAttachmentPicker g_noPicker;
AttachmentPicker* g_picker = nullptr;

// A name already taken within one clock tick moves on to the next microsecond; this many
// attempts is far beyond any real burst of copies.
constexpr int kNameAttempts = 1000;

// Copies `source` to a new file in the attachment folder named "<microseconds>_<name>". The
// target is created exclusively, so two copies of same-named files within one clock tick never
// share a file. Returns the target path and the copy's size; throws FileSystemException.
std::pair<QString, std::int64_t> copyIntoFolder(const QString& source, const QString& rawName)
{
    const std::optional<QString> name = attachmentBaseName(rawName);
    if (!name) {
        throw FileSystemException(QStringLiteral("附件名称无效"), rawName);
    }
    const QString folder = taskAttachmentFolder();
    if (!QDir().mkpath(folder)) {
        throw FileSystemException(QStringLiteral("无法创建附件文件夹"), folder);
    }
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        throw FileSystemException(QStringLiteral("无法读取文件"), source);
    }
    std::int64_t stamp = Clock::now().microsecondsSinceEpoch();
    for (int attempt = 0; attempt < kNameAttempts; ++attempt, ++stamp) {
        const QString target = folder + QLatin1Char('/') + QString::number(stamp) + QLatin1Char('_') + *name;
        if (!resolveTaskAttachmentPath(target, folder)) {
            throw FileSystemException(QStringLiteral("附件名称无效"), rawName);
        }
        QFile out(target);
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
                continue;
            }
            throw FileSystemException(QStringLiteral("无法写入附件"), target);
        }
        char buffer[64 * 1024];
        bool ok = true;
        for (;;) {
            const qint64 n = in.read(buffer, sizeof buffer);
            if (n < 0) {
                ok = false;
                break;
            }
            if (n == 0) {
                break;
            }
            if (out.write(buffer, n) != n) {
                ok = false;
                break;
            }
        }
        ok = ok && out.flush();
        out.close();
        if (!ok || out.error() != QFileDevice::NoError) {
            QFile::remove(target);
            throw FileSystemException(QStringLiteral("无法写入附件"), target);
        }
        return {target, QFileInfo(target).size()};
    }
    throw FileSystemException(QStringLiteral("无法写入附件"), folder);
}

}  // namespace

FileSystemException::FileSystemException(QString message, QString path)
    : std::runtime_error(message.toStdString()), m_message(std::move(message)), m_path(std::move(path))
{
}

AttachmentPicker& AttachmentPicker::instance()
{
    return g_picker ? *g_picker : g_noPicker;
}

void AttachmentPicker::install(AttachmentPicker* picker)
{
    g_picker = picker;
}

std::optional<QString> attachmentBaseName(const QString& name)
{
    QString base = name;
    const qsizetype cut = std::max(base.lastIndexOf(QLatin1Char('/')), base.lastIndexOf(QLatin1Char('\\')));
    if (cut >= 0) {
        base = base.mid(cut + 1);
    }
    if (base.isEmpty() || base == QLatin1String(".") || base == QLatin1String("..") ||
        base.contains(QChar(0))) {
        return std::nullopt;
    }
    return base;
}

QCoro::Task<std::optional<TaskAttachment>> copyToAttachments(QString sourcePath, QString name)
{
    try {
        const auto [target, size] = copyIntoFolder(sourcePath, name);
        co_return TaskAttachment(*attachmentBaseName(name), target, size);
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<QList<TaskAttachment>> pickAttachments(QPointer<QObject> context)
{
    Q_UNUSED(context);
    QList<TaskAttachment> out;
    const QList<PickedFile> picked = co_await AttachmentPicker::instance().pickFiles();
    for (const PickedFile& file : picked) {
        const auto copied = copyIntoFolder(file.path, file.name);
        out.append(TaskAttachment(*attachmentBaseName(file.name), copied.first, file.size));
    }
    co_return out;
}

QCoro::Task<void> openAttachment(QPointer<QObject> context, TaskAttachment attachment)
{
    const bool hadContext = !context.isNull();
    const std::optional<QString> resolved = resolveTaskAttachmentPath(attachment.path);
    if (!resolved || !QFileInfo(*resolved).isFile()) {
        throw FileSystemException(kAttachmentMissing);
    }
    if (hadContext && context.isNull()) {
        co_return;
    }
    const QString mime;
    co_await ShareSheet::instance().shareFile(*resolved, mime, attachment.name);
}

QString formatFileSize(std::int64_t bytes)
{
    if (bytes < 1) {
        return {};
    }
    if (bytes < 1024) {
        return QString::number(bytes) + QStringLiteral(" B");
    }
    if (bytes < 1024 * 1024) {
        return QString::number(static_cast<double>(bytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
    }
    return QString::number(static_cast<double>(bytes) / 1024.0 / 1024.0, 'f', 1) + QStringLiteral(" MB");
}
