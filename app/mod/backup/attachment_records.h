#pragma once

#include "mod/backup/data_bundle.h"
#include "model/task.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>
#include <vector>

class DatabaseHelper;

// Every attachment record of the student's data, wherever it lives: a task's own files, its
// steps' files and a course's materials. Each record names its file by the full path it had on
// the computer that stored it; these are the places that read or rewrite those paths in bulk (a
// backup's files, an import, a data folder copied to another computer).

// One record, with where the student sees it.
struct AttachmentRecord {
    QString name;
    QString path;
    std::int64_t size = 0;
    // "待办「…」", "待办「…」的步骤「…」" or "课程 <course id>".
    QString owner;
};

namespace AttachmentRecords {

// The records of a bundle: its tasks in order (each task's own, then its steps'), then its
// course mounts in order. Elements that are not records (no path text) are left out.
QList<AttachmentRecord> of(const DataBundle& bundle);

// The paths of the records of `tasks` (own and steps') and of the course mounts stored in `db`.
QStringList pathsOf(const std::vector<Task>& tasks, DatabaseHelper& db);

// The records of `tasks` (own and steps') and of the course mounts stored in `db`, with their
// sizes; the owner is left empty.
QList<AttachmentRecord> recordsOf(const std::vector<Task>& tasks, DatabaseHelper& db);

// Points every record whose path is a key of `newPathOf` at the value, with a new record (the
// old one may be shared with a working copy). Gives how many records changed.
int repoint(QList<Task>& tasks, const QHash<QString, QString>& newPathOf);
int repoint(std::vector<Task>& tasks, const QHash<QString, QString>& newPathOf);
int repoint(DataBundle& bundle, const QHash<QString, QString>& newPathOf);

// Where each of `paths` that no longer names its file, but whose file lies in this computer's
// attachment folder under its own name, should point now (movedTaskAttachmentPath).
QHash<QString, QString> movedFiles(const QStringList& paths);

// How many records followMovedFiles pointed at their files.
struct Followed {
    int taskRecords = 0;
    int mountRecords = 0;
};

// The data folder was copied from another computer, user name or home: the records of `tasks`
// and of the stored course mounts whose files lie in the attachment folder under their names
// follow them, so each is rewritten once. The tasks are changed in place (the caller stores them
// when any changed); the course mounts are stored here. A failing write reaches the caller.
QCoro::Task<Followed> followMovedFiles(DatabaseHelper& db, std::vector<Task>& tasks);

}  // namespace AttachmentRecords
