#pragma once

#include <QString>

#include <optional>

// Renaming an attachment changes the name shown, never the stored copy, and keeps the type
// suffix the name had: the user edits the base only.

struct AttachmentNameParts {
    // What the rename field offers.
    QString base;
    // The last "." and what follows it; empty when the name has no dot, or only a leading one
    // (".bashrc" is a name, not a suffix).
    QString suffix;
};

AttachmentNameParts splitAttachmentName(const QString& name);

// The new name for what the user typed: the trimmed text followed by the suffix; none when the
// trimmed text is empty or equals the offered base.
std::optional<QString> renamedAttachmentName(const QString& name, const QString& typed);
