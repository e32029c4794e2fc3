#pragma once

#include "mod/backup/data_bundle.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <optional>
#include <stdexcept>

class DatabaseHelper;

// A bundle file that could not be written; what() is a finished sentence for the user.
class DataBackupError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The bundle of this installation and the two bundle files, both in "velkaro_backup" inside the
// Documents folder: the before-import backup "before-import.json", replaced at every merge, and
// the export files "velkaro-backup-YYYYMMDD-HHMMSS.json". Files are written whole, readable by
// the owner alone, in a folder only the owner can enter.
class DataBackup {
public:
    static inline const QString kFolderName = QStringLiteral("velkaro_backup");
    static inline const QString kLocalBackupName = QStringLiteral("before-import.json");

    // The bundle of the stores now, with the given task list. Sessions newest first, mounts in
    // the box's order, secrets that cannot be read left out.
    static QCoro::Task<DataBundle> currentBundle(DatabaseHelper& db, QList<Task> tasks);

    // Writes the before-import backup and gives its path; none when any step failed. The merges
    // write it unasked, so it carries no secrets: importing it later leaves them as they are.
    static QCoro::Task<std::optional<QString>> writeLocalBackup(DatabaseHelper& db, QList<Task> tasks);

    // Writes a new export file (with the secrets) and gives its path; throws DataBackupError.
    static QCoro::Task<QString> writeExportFile(DatabaseHelper& db, QList<Task> tasks);

    // "velkaro-backup-" year, month, day "-" hour, minute, second ".json", of the present local time.
    static QString fileName();

    // The folder, made with its parents and closed to others; throws DataBackupError.
    static QString ensureFolder();
    // Replaces the file whole with the given bytes, owner-only; throws DataBackupError.
    static void writeWhole(const QString& path, const QByteArray& bytes);
};
