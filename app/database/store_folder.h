#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <stdexcept>

// Where the program keeps what it writes for itself: the box files with their lock files,
// compaction files and repair copies, the task attachments and the backup the merges write
// unasked. On Linux that is the program's data folder (~/.local/share/Miravet); what the user
// asks to export (diagnostic reports, timetable files, backups) goes to Documents.
//
// Earlier builds kept the store loose in the Documents folder. StoreFolderMove carries such a
// store over once, at start, before any box is opened.
namespace StoreFolder {

// The program's data folder.
QString dataFolder();
// The Documents folder, where earlier builds kept the store.
QString legacyFolder();

// The folder of the task attachments and the one of the before-import backup, below a store folder.
inline const QString kAttachmentFolderName = QStringLiteral("task_attachments");
inline const QString kBackupFolderName = QStringLiteral("velkaro_backup");
inline const QString kLocalBackupName = QStringLiteral("before-import.json");

// Whether a file name, directly in a store folder, is one of the store's box files: a box's data,
// compaction or lock file, or a repair copy of a data file.
bool isBoxFileName(const QString& name);

}  // namespace StoreFolder

// A store that could not be carried over; what() is a finished sentence for the user. Nothing
// was lost: what is not in the data folder yet is still in Documents, and the next start goes on.
class StoreMoveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Moves the store of an earlier build from `from` (Documents) to `to` (the data folder).
//
// It moves only when `to` holds no box data file and `from` holds a store, and never replaces a
// file: a file already at the target with the same bytes is the finished copy of an interrupted
// move (the source goes), one with other bytes stays and so does the source. File names and
// contents are kept. A mark file in `to` is written before the first file moves and removed after
// the last, so a move cut short (the process killed, the disk full) goes on at the next start
// whatever `to` holds by then. Within one file system every file and the attachment folder move
// by rename; across file systems a file is copied into the target folder, flushed, renamed into
// place, and only then removed from its source.
class StoreFolderMove {
public:
    // The mark of a move under way, in the target folder.
    static inline const QString kMarkName = QStringLiteral(".store-move-from-documents");
    // The folder in the target where copies between file systems are made before they are
    // renamed into place.
    static inline const QString kStagingName = QStringLiteral(".store-move-copies");

    StoreFolderMove(QString from, QString to);

    // Does the move when one is due or under way; gives whether files were moved. Throws
    // StoreMoveError when a box of the store is held by a running earlier build, or when a file
    // cannot be moved.
    bool run();

    // The folder the store moves to, and the one it moves from.
    const QString& target() const { return m_to; }
    const QString& source() const { return m_from; }

    // Tests: called after each step that changed the disk, with a short description.
    void setStepObserver(std::function<void(const QString&)> observer) { m_observer = std::move(observer); }
    // Tests: copy every file as between two file systems.
    void setAlwaysCopy(bool copy) { m_alwaysCopy = copy; }
    // Files left in `from` because a different file of that name was already in `to`.
    const QStringList& keptBoth() const { return m_keptBoth; }
    // Whether `from` still holds box data (after run: a store it did not move, since `to` held
    // one already): the earlier build's data, which nothing opens.
    bool earlierStoreLeft() const;

private:
    bool holdsBoxData(const QString& folder) const;
    QStringList entriesToMove() const;
    void moveEntry(const QString& relative);
    void moveFile(const QString& source, const QString& target);
    void moveFolder(const QString& source, const QString& target);
    void step(const QString& what);

    QString m_from;
    QString m_to;
    bool m_alwaysCopy = false;
    std::function<void(const QString&)> m_observer;
    QStringList m_keptBoth;
};

namespace StoreFolder {

// Readies the data folder at start, before any box is opened: makes it private to the user when
// it is missing, takes back what an earlier build left open to others (folders 0755, files 0644),
// carries an earlier store over with `move` when one is due, and makes what it moved private too.
// The whole folder is walked only when its own entries show an earlier build's modes or files were
// moved; a folder this program made is only looked at. Gives whether files were moved; throws as
// StoreFolderMove::run does. Touches no known folder, so it runs on any thread.
bool ready(StoreFolderMove& move);

}  // namespace StoreFolder
