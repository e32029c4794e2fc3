#pragma once

#include "mod/task/attachment_helper.h"

// The attachment picker of the desktop: the toolkit's file dialog over the main window
// (AttachmentFileDialog.qml). Installed once the root navigator exists.
class DesktopAttachmentPicker final : public AttachmentPicker {
public:
    static DesktopAttachmentPicker& instance();
    QCoro::Task<QList<PickedFile>> pickFiles() override;

    // The picked files for the dialog's answer (file addresses); what is not a readable local
    // file is left out.
    static QList<PickedFile> pickedFromAnswer(const QVariant& answer);
};
