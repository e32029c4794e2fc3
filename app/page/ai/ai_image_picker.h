#pragma once

#include <QCoroTask>
#include <QStringList>

// The file picker of the compose sheet: image files, several at once. The screens install the
// desktop's file dialog; tests install their own answer. A picker may fail (the sheet tells the
// user); a cancelled one answers no paths.
class AiImagePicker {
public:
    virtual ~AiImagePicker() = default;
    // The chosen files' local paths in the picker's order; empty when cancelled.
    virtual QCoro::Task<QStringList> pickImages() = 0;

    // The installed picker (the desktop's file dialog unless another is installed).
    static AiImagePicker& instance();
    // nullptr restores the desktop's. The caller keeps ownership.
    static void install(AiImagePicker* picker);
};

// The desktop's file dialog over the main window (AiImageFileDialog.qml), filtered to pictures.
class DesktopAiImagePicker final : public AiImagePicker {
public:
    static DesktopAiImagePicker& instance();
    QCoro::Task<QStringList> pickImages() override;
    // The local paths of the dialog's answer (file addresses); anything else is left out.
    static QStringList pathsFromAnswer(const QVariant& answer);
};
