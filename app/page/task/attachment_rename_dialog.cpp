/*
 * Splits the name so that only its base is edited, waits for the text dialog, then builds the new
 * name from the answer.
 */
#include "page/task/attachment_rename_dialog.h"

#include "design/text_field_alert.h"
#include "mod/task/attachment_rename.h"

QCoro::Task<std::optional<QString>> askAttachmentRename(QString name)
{
    const AttachmentNameParts parts = splitAttachmentName(name);
    const QString note =
        parts.suffix.isEmpty() ? QString() : QStringLiteral("后缀 ") + parts.suffix + QStringLiteral(" 会保留");
    const QString title = QStringLiteral("重命名");
    const QString placeholder = QStringLiteral("新名字");
    const QString cancel = QStringLiteral("取消");
    const QString confirm = QStringLiteral("好");
    const std::optional<QString> typed =
        co_await showTextFieldAlert(title, parts.base, placeholder, note, cancel, confirm);
    if (!typed) {
        co_return std::nullopt;
    }
    // The full original name goes along, since the field was filled with the base alone and the
    // suffix must come from there.
    co_return renamedAttachmentName(name, *typed);
}
