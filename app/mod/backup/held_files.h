#pragma once

#include "mod/backup/attachment_records.h"
#include "model/task_attachment_path.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

class DataBundle;
class DatabaseHelper;

// How the copies of one attachment file are named on the computers that hold it. A record names
// its file by the path it has on the computer that stored the record, and each computer keeps its
// own copy under a name of its own, made from the name it came by:
//
//   - attached here: the copy the task or course page made ("<stamp>_<name>");
//   - fetched from the WebDAV folder: "<microseconds>_<remote name>", the remote name being
//     WebDavFiles::remoteNameOf of the path it was sent from ("<hash>_<sanitised file name>");
//   - fetched from a paired computer: "<microseconds>_<sanitised file name there>";
//   - sent by a paired computer: the file name it has there.
//
// So one copy's name holds another's, behind one or more "<digits>_" (and a hash): that is what
// tells that a record from elsewhere names a file this computer already holds. Sanitising cuts a
// long name to its first units and its extension, so a copy named after a copy may hold a
// shorter cut of the name: a cut is one name with every name it begins.
namespace AttachmentLineage {

struct Names {
    // The path's remote name (WebDavFiles::remoteNameOf).
    QString remote;
    // Its file name, sanitised as names of copies are.
    QString sanitized;
    // What its file name holds behind each leading "<digits>_", sanitised: the names of the
    // copies it may have been made from.
    QStringList strips;
    // Those of them that have the form of a remote name: the files of the WebDAV folder it may
    // have been fetched from.
    QStringList claims;
    // Whether these names may be cut short: sanitising cuts a long name to its first units and
    // its extension, so a copy named after a copy holds a shorter cut of the name than the first.
    bool cut = false;
};

Names of(const QString& path);

// Whether two records name copies of one file, one made from the other or both from a third.
// `originOfB` is the remote name b was fetched under, when this computer fetched it.
bool sameFile(const Names& a, const Names& b, const QString& originOfB = QString());

// Whether the file the WebDAV folder holds under `remoteName` is the one `local` names.
bool isCopyOfRemote(const QString& remoteName, const Names& local, const QString& originOfLocal = QString());

}  // namespace AttachmentLineage

// The attachment files this computer holds, as its own records name them (the tasks, their steps
// and the course mounts), for the records that come from another computer: a record whose path
// names no file here, but a copy of a file held here of the size it gives, is pointed at the path
// the record here has. So a file a computer holds is never fetched again because the record of
// it came back from a computer that keeps it under another name.
class HeldFiles {
public:
    // `origin`: the WebDAV origin map (local path → remote name it was fetched under).
    HeldFiles(const QList<AttachmentRecord>& here, const QMap<QString, QString>& origin);

    // The path of the record here whose file `path` (of `size` bytes as its record gives it)
    // names; none when the path names a file here as it stands, or no held file is its.
    std::optional<QString> pathHere(const QString& path, std::int64_t size) const;

    // Points every record of `bundle` that names a file held here under another path at the path
    // the record here has. Gives how many records changed.
    int keepLocalPaths(DataBundle& bundle) const;

    // The records of `tasks` and of the stored course mounts, and the WebDAV origin map.
    static HeldFiles of(const std::vector<Task>& tasks, DatabaseHelper& db);

    // keepLocalPaths with the files the records of `tasks` and of the stored course mounts name,
    // looked at only when some record of the bundle names a file.
    static int keepLocalPaths(DataBundle& bundle, const std::vector<Task>& tasks, DatabaseHelper& db);

private:
    struct Held {
        QString path;
        QString origin;
        // Worked out when a record of the bundle first asks for a file of its size.
        mutable std::optional<AttachmentLineage::Names> names;
    };

    int keepLocalPaths(DataBundle& bundle, const QList<AttachmentRecord>& incoming) const;
    // The records here of `size` whose files are here; none when there are none.
    const QList<Held>* heldOfSize(std::int64_t size) const;
    // Whether `path` names a file here; each path is asked of the disk once.
    bool isHeld(const QString& path) const;

    // The records here (the first of each path) by the size they give. A size's records are
    // sifted for the files that are here when a record of the bundle of that size first asks,
    // so a merge looks on the disk only for files that can be the ones it asks about.
    mutable QHash<std::int64_t, QList<Held>> m_bySize;
    mutable QSet<std::int64_t> m_sifted;
    mutable QHash<QString, bool> m_held;
    mutable TaskAttachmentResolver m_paths;
};
