#pragma once

#include <QCoroTask>
#include <QString>

// Hands a local file or folder to the desktop, which opens it with the default application for
// its type (a folder in the file manager). The screens install the platform's opener (the URL
// launcher plug-in); tests install their own. Until one is installed nothing can open a file.
class FileOpener {
public:
    virtual ~FileOpener() = default;
    // Whether an application took the file. Never throws.
    virtual QCoro::Task<bool> openFile(QString path) = 0;

    static FileOpener& instance();
    // nullptr restores the default. The caller keeps ownership.
    static void install(FileOpener* opener);

    // What the student reads when nothing opened a file, with the place it is kept at.
    static QString notOpenedText(const QString& path);
    // The same for a folder, naming the file that was to be shown in it.
    static QString folderNotOpenedText(const QString& filePath);
};
