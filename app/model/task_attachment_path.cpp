#include "model/task_attachment_path.h"

#include "utils/path_util.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

namespace {

constexpr Qt::CaseSensitivity kPathCase =
#ifdef Q_OS_WIN
    Qt::CaseInsensitive;
#else
    Qt::CaseSensitive;
#endif

// The canonical form of an absolute, already cleaned path: symbolic links of the existing part
// resolved, the missing tail appended as it stands (it has no links, since it does not exist).
std::optional<QString> canonicalize(const QString& cleaned)
{
    QString existing = cleaned;
    QStringList tail;
    while (!QFileInfo::exists(existing)) {
        const QFileInfo info(existing);
        const QString parent = info.path();
        if (parent == existing) {
            return std::nullopt;
        }
        tail.prepend(info.fileName());
        existing = parent;
    }
    QString canonical = QFileInfo(existing).canonicalFilePath();
    if (canonical.isEmpty()) {
        return std::nullopt;
    }
    for (const QString& part : tail) {
        canonical = QDir::cleanPath(canonical + QLatin1Char('/') + part);
    }
    return canonical;
}

QStringList components(const QString& path)
{
    return QDir::fromNativeSeparators(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

}  // namespace

QString taskAttachmentFolder()
{
    return PathUtil::join(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation),
                          QStringLiteral("task_attachments"));
}

QString legacyTaskAttachmentFolder()
{
    return PathUtil::join(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                          QStringLiteral("task_attachments"));
}

std::optional<QString> resolveTaskAttachmentPath(const QString& path, const QString& folder, const QString& legacyFolder)
{
    if (path.isEmpty() || folder.isEmpty() || path.contains(QChar(0))) {
        return std::nullopt;
    }
    const QString normalized = QDir::fromNativeSeparators(path);
    if (QDir::isRelativePath(normalized)) {
        return std::nullopt;
    }
    // ".." is refused rather than resolved: resolving it by text can step out of a linked
    // folder in a way the file system would not.
    for (const QString& part : components(normalized)) {
        if (part == QLatin1String("..")) {
            return std::nullopt;
        }
    }
    const auto canonicalFolder = canonicalize(QDir::cleanPath(QDir::fromNativeSeparators(folder)));
    auto canonicalPath = canonicalize(QDir::cleanPath(normalized));
    if (!canonicalFolder || !canonicalPath) {
        return std::nullopt;
    }
    // A record of an earlier build names the attachment where the store kept it then.
    if (!legacyFolder.isEmpty()) {
        const auto canonicalLegacy = canonicalize(QDir::cleanPath(QDir::fromNativeSeparators(legacyFolder)));
        if (canonicalLegacy && canonicalLegacy->compare(*canonicalFolder, kPathCase) != 0) {
            const QStringList legacy = components(*canonicalLegacy);
            const QStringList stored = components(*canonicalPath);
            bool inside = stored.size() > legacy.size();
            for (qsizetype i = 0; inside && i < legacy.size(); ++i) {
                inside = legacy[i].compare(stored[i], kPathCase) == 0;
            }
            if (inside) {
                canonicalPath = canonicalize(QDir::cleanPath(*canonicalFolder + QLatin1Char('/') +
                                                             stored.mid(legacy.size()).join(QLatin1Char('/'))));
                if (!canonicalPath) {
                    return std::nullopt;
                }
            }
        }
    }
    const QStringList base = components(*canonicalFolder);
    const QStringList target = components(*canonicalPath);
    if (target.size() <= base.size()) {
        return std::nullopt;
    }
    for (qsizetype i = 0; i < base.size(); ++i) {
        if (base[i].compare(target[i], kPathCase) != 0) {
            return std::nullopt;
        }
    }
    return QDir::toNativeSeparators(*canonicalPath);
}
