#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

// The rename dialog of an attachment row (the new-task page's, and the detail page's attachment
// card): "重命名" with the name's base in the field, focused, and "后缀 … 会保留" under it when
// the name has a suffix. Completes with the new name (the trimmed text and the kept suffix), or
// none when cancelled, blank or unchanged. It changes nothing itself: the caller writes the name
// into the record once it has checked that its page is still shown.
QCoro::Task<std::optional<QString>> askAttachmentRename(QString name);
