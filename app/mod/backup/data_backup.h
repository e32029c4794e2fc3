#pragma once

#include "mod/backup/backup_files.h"
#include "mod/backup/data_bundle.h"
#include "mod/backup/data_merge.h"
#include "model/shared_values.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <stdexcept>

class DatabaseHelper;

// How a merge result is applied: the settings and shared-list items a bundle carries without a
// stamp (ItemMerge) are judged by the bundle's time for an import, by what was last exchanged
// for a sync (SettingsExchange), which also notes what the merge leaves exchanged.
struct ApplyOptions {
    bool sync = false;
};

// A bundle file that could not be written; what() is a finished sentence for the user. A disk
// that refused it (DiskTrouble) leaves its error number in osError(), else 0.
class DataBackupError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    DataBackupError(const QString& sentence, int osError) : std::runtime_error(sentence.toStdString()), m_osError(osError) {}
    int osError() const { return m_osError; }

private:
    int m_osError = 0;
};

// The bundle of this installation and the two bundle files, each in a folder "velkaro_backup":
// the before-import backup "before-import.json", replaced at every merge, in the program's data
// folder beside the store (the user did not ask for it), and the export files
// "velkaro-backup-YYYYMMDD-HHMMSS.json" in the Documents folder, each with the archive of its
// attachment files "velkaro-backup-YYYYMMDD-HHMMSS.zip" beside it (BackupFiles). Files are written
// whole, readable by the owner alone, in a folder only the owner can enter.
//
// The before-import backup has no archive: the files its records name stay in the attachment
// folder, where nothing removes a file a record may name, and an import finds them there.
class DataBackup {
public:
    static inline const QString kFolderName = QStringLiteral("velkaro_backup");
    static inline const QString kLocalBackupName = QStringLiteral("before-import.json");

    // The bundle of the stores now, with the given task list. Sessions newest first, mounts in
    // the box's order, the stamps of the settings and list items (after noting the changes made
    // here, ChangeLedger), and never a secret: its "secrets" stay empty.
    static QCoro::Task<DataBundle> currentBundle(DatabaseHelper& db, QList<Task> tasks);
    // The same, read at once.
    static DataBundle bundleNow(DatabaseHelper& db, QList<Task> tasks);

    // Writes the before-import backup and gives its path; none when any step failed (then
    // `osError`, when given, holds the error number of a disk that refused it, else 0), and the
    // backup of the time before, if any, is left as it was. The merges write it unasked, so it
    // carries no secrets: importing it later leaves them as they are.
    static QCoro::Task<std::optional<QString>> writeLocalBackup(DatabaseHelper& db, QList<Task> tasks,
                                                                int* osError = nullptr);

    // An export: the bundle file, and the archive of the attachment files beside it
    // (BackupFiles).
    struct Exported {
        QString path;
        BackupFiles::Written files;
    };

    // Writes a new export file and, beside it, the archive of the files its records name (a file
    // that could not be taken is named in `files`); throws DataBackupError when the disk refused
    // either (none of them is left then).
    static QCoro::Task<Exported> writeExport(DatabaseHelper& db, QList<Task> tasks);
    // The same, giving the export file's path.
    static QCoro::Task<QString> writeExportFile(DatabaseHelper& db, QList<Task> tasks);

    // Writes a merge result into the list and the stores, in this order: the task list
    // (replaced and stored), the tombstones, the focus sessions (put into the focus box as they
    // are, with their device labels and deleted uids adopted), the course mounts (only when the
    // bundle has any, or keys of removed mount items), and then, each on its own (ItemMerge), the
    // settings, the library's tags, the tags' colours and the rows of the course-id mapping,
    // and the secrets an older copy's bundle holds that this device lacks. The course mounts
    // and everything else are read as the program sees them, kept changes included.
    //
    // Only what differs from the stores is written; a result that changes nothing writes
    // nothing and tells nobody. `result` must have been computed from the list's present content
    // with nothing awaited since: the list is replaced before the first wait. From the reading
    // of the stores to the last write, every write is put before anything is awaited, so an edit
    // saved meanwhile is never written over with what the merge read before it. A course-id
    // mapping entry that is not three texts is skipped. Gives whether anything changed; a
    // failing write reaches the caller, what was written before it stays. A write the disk
    // refuses is kept (DatabaseWriteKept) and the rest of the merge is written or kept all the
    // same; the refusal reaches the caller at the end. A result that holds something the store
    // refuses for what it is (DatabaseHelper::refusal) changes nothing, not even the list, and
    // throws DataBackupError with the student's sentence.
    static QCoro::Task<bool> applyMerge(DatabaseHelper& db, TaskList& taskList, MergeResult result,
                                        DataBundle bundle, ApplyOptions options = {});

    // Whether applyMerge would change anything now; the secrets are compared with `localSecrets`
    // (what DatabaseHelper::getSyncSecrets gives). Notes the changes made here first
    // (ChangeLedger).
    static bool changesAnything(DatabaseHelper& db, const TaskList& taskList, const MergeResult& result,
                                const DataBundle& bundle, const SyncSecrets::Map& localSecrets,
                                ApplyOptions options = {});
    // The same question about a device known by its bundle `held` (another device's, as it sent
    // it): whether it would change anything merging `incoming` in a sync, as if its settings
    // held what it last exchanged.
    static bool bundleWouldChange(const DataBundle& held, const DataBundle& incoming);

    // The merge and apply of a bundle in the process's merge queue, on the list as it is when
    // the turn comes. Gives the result applied.
    static QCoro::Task<MergeResult> mergeAndApply(DatabaseHelper& db, TaskList& taskList, DataBundle bundle,
                                                  ApplyOptions options = {});

    // The import of a backup file once the student confirmed it, through the one path of every
    // incoming bundle (mergeIncomingBundle): writes the before-import backup, merges the bundle
    // with the list and the stores as they are when the turn comes, applies the result, and then
    // settles the open runs the backup brought in that nobody here will settle. A change made here
    // after the backup was made is never undone by it. Gives the result applied; a failing write
    // reaches the caller, what was written before it stays.
    //
    // An open run is booked once, on one computer. A backup holds the run's record but not the
    // records that let a computer go on with it, so an open run it brings into this store is:
    //  - this install's own, when this install's own records name it (the saved anchor, the
    //    suspended run) or the backup was written by this install and says it started the run:
    //    it joins this install's open runs, to be resumed or settled as any of them;
    //  - left to the computer that runs it, when the backup says its writer held it for another
    //    computer (as a sync leaves such a run);
    //  - otherwise (the writer's own run, or a backup of an older copy that does not say):
    //    settled here, now, as interrupted, with the end its record gives (focusRecordedEnd), and
    //    its work booked on its task. Whichever install does this for the same record writes the
    //    same settled session, and a settled session is never settled or booked again anywhere
    //    it arrives, so the run is not booked twice (the page that still runs it, if any, books
    //    only what it ran beyond that record). A record with less than the work a settled
    //    session keeps is not taken at all: settled, it would be deleted, and that deletion
    //    would remove the run everywhere, also once its own computer has settled it in full.
    // A run this store held before the import, open or settled, is left as the merge leaves it.
    // An open run this install deleted (its uid is among the deleted sessions) was ended before:
    // it is not brought back, as a sync does not bring it back.
    static QCoro::Task<MergeResult> importBundle(DatabaseHelper& db, TaskList& taskList, DataBundle bundle);

    // "velkaro-backup-" year, month, day "-" hour, minute, second ".json", of the present local time.
    static QString fileName();

    // The export files' folder (in Documents), made with its parents and closed to others;
    // throws DataBackupError.
    static QString ensureFolder();
    // The before-import backup's folder (in the data folder), made the same way.
    static QString ensureLocalBackupFolder();
    // Replaces the file whole with the given bytes, owner-only (WholeFile); throws
    // DataBackupError and leaves nothing of a file that was not written whole.
    static void writeWhole(const QString& path, const QByteArray& bytes);
};
