/*
 * Cuts an attachment name at its last dot and joins new text to the old suffix.
 */
#include "mod/task/attachment_rename.h"

AttachmentNameParts splitAttachmentName(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // "a.tar.gz" gives "a.tar" and ".gz"; index 0 or -1 leaves the name whole.
    if (dot >= 1) {
        return {name.left(dot), name.mid(dot)};
    }
    return {name, QString()};
}

std::optional<QString> renamedAttachmentName(const QString& name, const QString& typed)
{
    const AttachmentNameParts parts = splitAttachmentName(name);
    const QString base = typed.trimmed();
    if (base.isEmpty() || base == parts.base) {
        return std::nullopt;
    }
    return base + parts.suffix;
}
