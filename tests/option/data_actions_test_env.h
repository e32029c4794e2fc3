#pragma once

#include "page/option/data_file_picker.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>
#include <QVariantList>

#include <memory>
#include <optional>

// What the tests of the settings page's data actions add to OptionTestEnv (set up first): a
// scratch home whose Documents folder takes the bundle files, the live task list, a scripted
// file picker (cancel, answer a file, or hold the dialog open until told), the share helper's
// handler recording what it was given, and files to import. QML tests reach it as the singleton
// DataActionsTestEnv.
class DataActionsTestEnv : public QObject, public DataFilePicker {
    Q_OBJECT

public:
    explicit DataActionsTestEnv(QObject* parent = nullptr);
    ~DataActionsTestEnv() override;

    Q_INVOKABLE void setUp();
    Q_INVOKABLE void tearDown();

    // The next pick answers nothing, the file at `path`, or waits until releasePick.
    Q_INVOKABLE void cancelNextPick();
    Q_INVOKABLE void answerNextPick(const QString& path);
    Q_INVOKABLE void answerNextPickWithoutContent(const QString& path);
    Q_INVOKABLE void holdNextPick();
    Q_INVOKABLE bool pickHeld() const { return m_holding; }
    Q_INVOKABLE void releasePick(const QString& path);
    // How many picks were asked, and the extensions of the last.
    Q_INVOKABLE int picks() const { return m_picks; }
    Q_INVOKABLE QStringList lastExtensions() const { return m_lastExtensions; }

    // {paths, subject} per file handed to the share helper.
    Q_INVOKABLE QVariantList shared() const { return m_shared; }
    // Exports go to the desktop's default, with nothing on the desktop that opens a folder.
    Q_INVOKABLE void withoutFileManager();
    // The export files' folder (Documents) and the before-import backup's (the data folder).
    Q_INVOKABLE QString backupFolder() const;
    Q_INVOKABLE QString localBackupFolder() const;
    Q_INVOKABLE bool fileExists(const QString& path) const;
    Q_INVOKABLE QString fileText(const QString& path) const;

    // The path of a file below tests/fixtures/.
    Q_INVOKABLE QString fixturePath(const QString& relative) const;
    // A file in the scratch folder with the text in UTF-8, optionally after a byte-order mark.
    Q_INVOKABLE QString writeFile(const QString& name, const QString& text, bool bom = false);
    // An iCalendar text with `count` timed events titled prefix + number (UIDs prefix-number).
    Q_INVOKABLE QString icsWithEvents(int count, const QString& prefix) const;
    // A bundle file of this installation now (an export), and one with one extra task.
    Q_INVOKABLE QString writeExport();
    Q_INVOKABLE QString writeBundleWithTask(const QString& uid, const QString& title, bool newer);

    // The live list.
    Q_INVOKABLE void addTask(const QString& uid, const QString& title);
    // A task with one file attached, copied into the attachment folder as the task page copies one.
    Q_INVOKABLE void addTaskWithFile(const QString& uid, const QString& title, const QString& fileName,
                                     const QString& text);
    // The attached file of that task is removed from the attachment folder.
    Q_INVOKABLE void removeFileOf(const QString& uid);
    // A computer set up anew: no task in the list, and no attachment folder.
    Q_INVOKABLE void wipeTasksAndFiles();
    // Opens the first attachment of that task as its page does: the text of the file opened, or
    // the message of the failure.
    Q_INVOKABLE QString openFileOf(const QString& uid);
    Q_INVOKABLE QStringList taskTitles() const;
    Q_INVOKABLE QStringList taskUids() const;
    Q_INVOKABLE int storedTaskCount() const;
    // Closes the task box: every later write of the list fails.
    Q_INVOKABLE void closeTaskBox();
    // Puts a file where the before-import backup's folder belongs: no backup can be written.
    Q_INVOKABLE void blockLocalBackupFolder();
    // The task uid an event with this UID imports as.
    Q_INVOKABLE QString localUidOf(const QString& uid) const;

    QCoro::Task<std::optional<PickedDataFile>> pickFile(QStringList extensions, bool withData) override;

signals:
    void pickReleased(const QString& path);

private:
    enum class Next { cancel, answer, noContent, hold };

    std::unique_ptr<QTemporaryDir> m_home;
    QByteArray m_savedHome;
    QByteArray m_savedConfig;
    bool m_ownsList = false;
    Next m_next = Next::cancel;
    QString m_nextPath;
    int m_picks = 0;
    QStringList m_lastExtensions;
    QVariantList m_shared;
    bool m_holding = false;
};
