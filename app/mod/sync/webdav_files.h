#pragma once

#include "model/task.h"

#include <QList>
#include <QMap>
#include <QString>

#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>

class DatabaseHelper;
class WebDavClient;

// One attachment record, wherever it lives: its local path, how to re-point it, and the size of
// the file it describes.
struct AttachmentHandle {
    QString path;
    // Writes a new path into the record the handle came from.
    std::function<void(const QString&)> setPath;
    // The file's size as the record gives it (the file as it was attached), 0 when it gives none.
    std::int64_t size = 0;
};

struct WebDavFileResult {
    int files = 0;
    std::int64_t bytes = 0;
    // Attachments left out by the size cap or the monthly cap.
    int skipped = 0;
    // Attachments this step meant to move and could not (a file that could not be read, a PUT
    // or a GET that failed); the next step tries again.
    int failed = 0;

    bool operator==(const WebDavFileResult&) const = default;
};

void PrintTo(const WebDavFileResult& result, std::ostream* os);

// Moves attachment files between this device and "Miravet/files/" of the WebDAV folder, which
// the bundle describes but does not carry. Each file is stored flat under its remote name: the
// FNV-1a (32 bits, over the UTF-16LE units of the path with "/" for "\") in eight hex digits,
// "_", and the sanitised file name ("C:\a\b c.txt" gives "96aea2ea_b_c.txt").
//
// Two maps, kept by the caller between runs: the file index (remote name → size the folder was
// last known to hold under it) and the origin map (local path → remote name of each file this
// device downloaded, so a downloaded file keeps the name it came under).
//
// What the folder holds is what its listing says, not what this device remembers sending: a
// restore of the folder, another device or a person may have removed a file since. Each step
// lists "Miravet/files" once (the download step's listing serves the upload after it); a file
// counts as present when the listing names it at its current size (or, where the server lists
// no sizes, when the index holds that size), and only when the listing fails does the index
// alone decide. A name is looked up as the server lists it: spelled as asked, else in the same
// composed Unicode form, else (where one listed name alone matches) regardless of letter case,
// since servers on some file systems store a name composed or in another case than asked. A
// file is fetched under the name the server lists, and kept only at the length listed.
//
// A file listed at another size than a device holds it is the file as attached on one side
// only, and the record's size says which: a server may store an upload cut short, or the file
// may be replaced where it lies. The copy of the size recorded is sent again (by whichever
// device holds it); a copy of another size is never sent over a listed file of the size
// recorded, and a downloaded copy of another size is fetched again once the folder holds the
// file as recorded. Where the record gives no size, a downloaded copy is sent only where the
// folder lacks its name: the folder's copy is its sender's. So no two devices send one name in
// turn.
//
// A file held here under a name of its own (it came from a paired computer, or the folder holds
// it under the name another copy was sent under) is matched with the folder's file that is a copy
// of it at its size (AttachmentLineage): that name is its name from then on, and nothing is sent
// or fetched for it again. A record that names another device's copy is fetched the same way.
//
// Attachment paths travel between devices: only a file of this device's attachment folder that
// the path names (resolveTaskAttachmentPath: as it stands, or by its file name) is ever opened or
// uploaded; any other counts as missing, so a record from another device is re-pointed at a
// downloaded copy, never read where it points.
//
// Uploads stop at 50 MiB per file and at 900 MiB per calendar month; downloads have no cap.
class WebDavFiles {
public:
    static constexpr std::int64_t kMaxFileBytes = 52428800;
    static constexpr std::int64_t kMonthlyUploadBytes = 943718400;

    using Index = QMap<QString, std::int64_t>;
    using StringMap = QMap<QString, QString>;

    explicit WebDavFiles(WebDavClient& client);
    ~WebDavFiles();

    // The handles of every attachment: those of the tasks in order (each task's own, then its
    // steps'), then those of the course mounts in the box's order. Course-mount handles point
    // into copies this object keeps until flushCourseMounts writes them back. Throws when a
    // mount's "attachments" is not a list.
    QList<AttachmentHandle> collectAttachments(DatabaseHelper& db, const QList<Task>& tasks);

    // Fetches the remote copies of attachments whose local file is missing (or is a downloaded
    // copy of another size than recorded, where the folder lists the file at the size recorded),
    // into the attachment folder under "<microseconds>_<remote name>", re-points their records
    // and awaits
    // afterDownload once when anything arrived. A record's file is looked for under its origin
    // name, the remote name of its path, and (for a copy another device downloaded, whose record
    // came back in that device's bundle) the remote name its path ends with. A file missing here
    // that the folder does not hold (its record giving a size), or any missing file when the
    // folder cannot be listed, counts as failed: the run did not bring it. Updates `origin`. A
    // failing local write reaches the caller.
    QCoro::Task<WebDavFileResult> downloadMissing(DatabaseHelper& db, QList<Task> tasks,
                                                  std::function<QCoro::Task<void>()> afterDownload, StringMap& origin);
    // Sends every local attachment file the folder does not hold at its size, within the caps.
    // Updates `index` (to what the folder holds of this device's files) and `origin`; a file that
    // cannot be read or sent is counted as failed and left for the next run.
    QCoro::Task<WebDavFileResult> uploadMissing(DatabaseHelper& db, QList<Task> tasks, Index& index,
                                                StringMap& origin, std::int64_t monthUploaded);

    // Points the attachments re-pointed in the copies at their new files in the course mounts as
    // they are now (repointMountAttachments): a comment or attachment added meanwhile stays.
    QCoro::Task<void> flushCourseMounts(DatabaseHelper& db);

    static QString remoteNameOf(const QString& localPath);
    static QString sanitize(const QString& name);

    static Index decodeIndex(const QString& text);
    static QString encodeIndex(const Index& index);
    static StringMap decodeMap(const QString& text);
    static QString encodeStringMap(const StringMap& map);

    // "1023 B", "1.5 KB", "50.0 MB", "1.00 GB".
    static QString formatBytes(std::int64_t bytes);

private:
    struct MountCopies;
    struct RemoteFolder;
    // The files of "Miravet/files" as the server lists them, listed once and kept until the end
    // of the upload step; null when the listing failed.
    QCoro::Task<RemoteFolder*> remoteFolder();
    // The name under which the folder lists, at `size` bytes, a copy of the file `path` names
    // (AttachmentLineage); none when it lists none.
    static std::optional<QString> listedCopyOf(const RemoteFolder& remote, const QString& path, std::int64_t size,
                                               const QString& origin);

    WebDavClient& m_client;
    std::unique_ptr<MountCopies> m_mounts;
    std::unique_ptr<RemoteFolder> m_remote;
    bool m_remoteListed = false;
};
