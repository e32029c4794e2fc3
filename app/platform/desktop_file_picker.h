#pragma once

#include "design/file_picker.h"

// The desktop's file picker where the desktop offers one: the file chooser of the XDG desktop
// portal (org.freedesktop.portal.FileChooser on the session bus), through Qt's file dialog and
// the portal's platform theme, which the host loads. While it is open the window shows a sheet
// of the kit that says where the picking happens and takes the keys ("取消" or Escape closes the
// portal's dialog too). Where the desktop offers none (no portal on the bus, or the theme is not
// the portal's) the kit's sheet picks instead. Either way the chosen files are checked as
// FilePicker::checked says.
class DesktopFilePicker final : public FilePicker {
public:
    static DesktopFilePicker& instance();
    QCoro::Task<FilePickOutcome> pick(FilePickRequest request) override;

    // Whether Qt's file dialog is the portal's: the platform theme named in the environment is
    // the portal's.
    static bool portalTheme();
    // Asks the session bus whether the portal offers its file chooser (a version above 0).
    static QCoro::Task<bool> portalOffersFileChooser();
    // "图片 (*.png *.PNG …)" for the dialog, none for any file.
    static QStringList nameFilters(const FilePickRequest& request);
};
