#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

// One file chosen in the data actions' file picker.
struct PickedDataFile {
    QString name;
    // Empty when the picker could give no path (the file may still come with its bytes).
    QString path;
    // The content, when it was asked for and could be read.
    std::optional<QByteArray> bytes;
};

// The file picker of the settings page's import actions: one file, optionally restricted to
// extensions, optionally read into memory. The screens install the desktop's file dialog; tests
// install their own answer. Until one is installed every pick counts as cancelled.
class DataFilePicker {
public:
    virtual ~DataFilePicker() = default;
    // None when cancelled. `extensions` without dots ("json"); empty for any file.
    virtual QCoro::Task<std::optional<PickedDataFile>> pickFile(QStringList extensions, bool withData) = 0;

    static DataFilePicker& instance();
    // nullptr restores the default. The caller keeps ownership.
    static void install(DataFilePicker* picker);

    // The picked file for a local path: its name and path, and with `withData` its bytes (none
    // when the file cannot be read).
    static PickedDataFile fromPath(const QString& path, bool withData);
};

// The program's file picker (FilePicker) for one file, titled "选择文件". A chosen file that
// cannot be read is named with why in an alert, and the pick counts as cancelled.
class DesktopDataFilePicker final : public DataFilePicker {
public:
    static DesktopDataFilePicker& instance();
    QCoro::Task<std::optional<PickedDataFile>> pickFile(QStringList extensions, bool withData) override;
};
