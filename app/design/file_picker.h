#pragma once

#include "utils/file_not_taken.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

// What one pick of files asks for.
struct FilePickRequest {
    // The picker's title: "添加附件", "选择文件", "选择图片".
    QString title;
    bool multiple = false;
    // The kind of file asked for, "图片", "JSON 文件"; empty with `extensions` for any file.
    QString filterName;
    // Lower-case extensions without the dot; empty for any file.
    QStringList extensions;
};

// What a pick gave: the files chosen that can be read, in the order they were chosen, and every
// file chosen that cannot, with why. Cancelled: nothing at all.
struct FilePickOutcome {
    QStringList paths;
    QList<FileNotTaken> notTaken;

    bool isEmpty() const { return paths.isEmpty() && notTaken.isEmpty(); }
};

// The one file picker of the program, behind every place that picks files (attachments, the
// settings page's imports, the AI helper's pictures): the desktop's own picker where the desktop
// offers one, else the kit's sheet (FilePickerSheet.qml), which lists a folder as it is and is
// used alike with the mouse and the keyboard. Tests install their own.
class FilePicker {
public:
    virtual ~FilePicker() = default;
    virtual QCoro::Task<FilePickOutcome> pick(FilePickRequest request) = 0;

    // The installed picker; the kit's sheet until the desktop's is installed.
    static FilePicker& instance();
    // nullptr restores the kit's sheet. The caller keeps ownership.
    static void install(FilePicker* picker);

    // The chosen paths checked now: a regular file this program may read is taken; anything
    // else (gone since, a folder, unreadable, a link to nowhere) is reported with why, by name.
    static FilePickOutcome checked(const QStringList& chosen);
    // Where the next pick opens: the folder of the last files picked in this run while it
    // exists, else the home folder.
    static QString startFolder();
    static void rememberFolderOf(const QStringList& picked);
};

// The kit's sheet over the main window.
class SheetFilePicker final : public FilePicker {
public:
    static SheetFilePicker& instance();
    QCoro::Task<FilePickOutcome> pick(FilePickRequest request) override;
};
