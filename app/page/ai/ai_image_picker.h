#pragma once

#include "utils/file_not_taken.h"

#include <QCoroTask>
#include <QStringList>

// The pictures chosen: local paths in the picker's order, and every file chosen that cannot be
// read, with why.
struct PickedImages {
    QStringList paths;
    QList<FileNotTaken> notTaken;
};

// The file picker of the compose sheet: image files, several at once. The screens install the
// desktop's; tests install their own answer. A picker may fail (the sheet tells the user); a
// cancelled one answers nothing.
class AiImagePicker {
public:
    virtual ~AiImagePicker() = default;
    virtual QCoro::Task<PickedImages> pickImages() = 0;

    // The installed picker (the desktop's file dialog unless another is installed).
    static AiImagePicker& instance();
    // nullptr restores the desktop's. The caller keeps ownership.
    static void install(AiImagePicker* picker);
};

// The program's file picker (FilePicker), titled "选择图片", for the picture types the helper
// reads.
class DesktopAiImagePicker final : public AiImagePicker {
public:
    static DesktopAiImagePicker& instance();
    QCoro::Task<PickedImages> pickImages() override;
};
