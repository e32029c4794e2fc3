#include "model/task_attachment_path.h"

#include "utils/path_util.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

#include <utility>

namespace {

constexpr Qt::CaseSensitivity kPathCase =
#ifdef Q_OS_WIN
    Qt::CaseInsensitive;
#else
    Qt::CaseSensitive;
#endif

// The canonical form of an absolute, already cleaned path: symbolic links of the existing part
// resolved, the missing tail appended as it stands (it has no links, since it does not exist).
// With `memo`, each path (and each folder above a missing one) is looked up on the disk once.
std::optional<QString> canonicalize(const QString& cleaned, CanonicalMemo* memo = nullptr)
{
    if (memo) {
        const auto known = memo->constFind(cleaned);
        if (known != memo->cend()) {
            return *known;
        }
    }
    std::optional<QString> out;
    if (QFileInfo::exists(cleaned)) {
        const QString canonical = QFileInfo(cleaned).canonicalFilePath();
        if (!canonical.isEmpty()) {
            out = canonical;
        }
    } else {
        const QFileInfo info(cleaned);
        const QString parent = info.path();
        if (parent != cleaned) {
            if (const std::optional<QString> above = canonicalize(parent, memo)) {
                out = QDir::cleanPath(*above + QLatin1Char('/') + info.fileName());
            }
        }
    }
    if (memo) {
        memo->insert(cleaned, out);
    }
    return out;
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

namespace {

// The first rule of resolveTaskAttachmentPath: the path as it stands (or its place in the earlier
// folder), inside `folder`.
std::optional<QString> resolveAsStored(const QString& path, const QString& folder, const QString& legacyFolder,
                                       CanonicalMemo* memo = nullptr)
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
    const auto canonicalFolder = canonicalize(QDir::cleanPath(QDir::fromNativeSeparators(folder)), memo);
    auto canonicalPath = canonicalize(QDir::cleanPath(normalized), memo);
    if (!canonicalFolder || !canonicalPath) {
        return std::nullopt;
    }
    // A record of an earlier build names the attachment where the store kept it then.
    if (!legacyFolder.isEmpty()) {
        const auto canonicalLegacy = canonicalize(QDir::cleanPath(QDir::fromNativeSeparators(legacyFolder)), memo);
        if (canonicalLegacy && canonicalLegacy->compare(*canonicalFolder, kPathCase) != 0) {
            const QStringList legacy = components(*canonicalLegacy);
            const QStringList stored = components(*canonicalPath);
            bool inside = stored.size() > legacy.size();
            for (qsizetype i = 0; inside && i < legacy.size(); ++i) {
                inside = legacy[i].compare(stored[i], kPathCase) == 0;
            }
            if (inside) {
                canonicalPath = canonicalize(QDir::cleanPath(*canonicalFolder + QLatin1Char('/') +
                                                             stored.mid(legacy.size()).join(QLatin1Char('/'))),
                                             memo);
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

// The regular file directly in `folder` that one of the stored path's file names names, by the
// same rules (links resolved, never outside the folder).
std::optional<QString> fileNamedIn(const QString& path, const QString& folder, CanonicalMemo* memo = nullptr)
{
    if (folder.isEmpty() || path.contains(QChar(0))) {
        return std::nullopt;
    }
    const QString base = QDir::fromNativeSeparators(folder);
    for (const QString& name : attachmentFileNames(path)) {
        const std::optional<QString> inside = resolveAsStored(base + QLatin1Char('/') + name, folder, QString(), memo);
        if (inside && QFileInfo(*inside).isFile()) {
            return inside;
        }
    }
    return std::nullopt;
}

}  // namespace

QStringList attachmentFileNames(const QString& path)
{
    QStringList names;
    const auto add = [&names](const QString& name) {
        if (!name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(QChar(0)) &&
            !names.contains(name)) {
            names.append(name);
        }
    };
    const QString afterSlash = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype backslash = afterSlash.lastIndexOf(QLatin1Char('\\'));
#ifndef Q_OS_WIN
    // On Linux a backslash may be part of the name the file was copied under.
    add(afterSlash);
#else
    if (backslash < 0) {
        add(afterSlash);
    }
#endif
    if (backslash >= 0) {
        add(afterSlash.mid(backslash + 1));
    }
    return names;
}

std::optional<QString> resolveTaskAttachmentPath(const QString& path, const QString& folder, const QString& legacyFolder)
{
    std::optional<QString> asStored = resolveAsStored(path, folder, legacyFolder);
    if (asStored) {
        return asStored;
    }
    return fileNamedIn(path, folder);
}

std::optional<QString> movedTaskAttachmentPath(const QString& path, const QString& folder, const QString& legacyFolder)
{
    const std::optional<QString> asStored = resolveAsStored(path, folder, legacyFolder);
    if (asStored && QFileInfo(*asStored).isFile()) {
        return std::nullopt;
    }
    return fileNamedIn(path, folder);
}

TaskAttachmentResolver::TaskAttachmentResolver(QString folder, QString legacyFolder)
    : m_folder(std::move(folder)), m_legacyFolder(std::move(legacyFolder))
{
}

std::optional<QString> TaskAttachmentResolver::resolve(const QString& path)
{
    std::optional<QString> asStored = resolveAsStored(path, m_folder, m_legacyFolder, &m_canonical);
    if (asStored) {
        return asStored;
    }
    return fileNamedIn(path, m_folder, &m_canonical);
}
