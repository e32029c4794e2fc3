#pragma once

#include "mod/task/attachment_helper.h"

// The attachment picker of the desktop: a sheet of the kit over the main window that lists the
// folders and files of one folder at a time (AttachmentPickerPopup.qml), used alike with the
// mouse and the keyboard. It opens in the home folder, and after a pick in the folder of the
// files picked last (for this run, while that folder exists). Installed once the root navigator
// exists.
class DesktopAttachmentPicker final : public AttachmentPicker {
public:
    static DesktopAttachmentPicker& instance();
    QCoro::Task<QList<PickedFile>> pickFiles() override;

    // Where the next dialog opens.
    QString startFolder() const;

    // The picked files for the dialog's answer (file addresses); what is not a readable local
    // file is left out.
    static QList<PickedFile> pickedFromAnswer(const QVariant& answer);

private:
    QString m_lastFolder;
};
