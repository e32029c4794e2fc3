#pragma once

#include "mod/task/attachment_helper.h"

// The attachment picker of the program: "添加附件" in the one file picker (FilePicker), any
// number of files of any type. Installed with the screens.
class DesktopAttachmentPicker final : public AttachmentPicker {
public:
    static DesktopAttachmentPicker& instance();
    QCoro::Task<PickedFiles> pickFiles() override;
};
