#pragma once

#include "design/file_picker.h"

// The program's file picker: the desktop's own where the desktop offers one, the file chooser of
// the XDG desktop portal on the session bus (PortalFileChooserCall). While the desktop's dialog
// is open the window shows a sheet of the kit that says where the picking happens and takes the
// keys; "取消" or Escape there closes the desktop's dialog too. Where the desktop offers none,
// or its portal shows no dialog, the kit's sheet picks instead. Either way every chosen file is
// checked as FilePicker::checked says, so one that is gone or unreadable is named.
class DesktopFilePicker final : public FilePicker {
public:
    static DesktopFilePicker& instance();
    QCoro::Task<FilePickOutcome> pick(FilePickRequest request) override;
};
