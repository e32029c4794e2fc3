#pragma once

#include "mod/backup/data_bundle.h"
#include "mod/sync/remote_manifest.h"

#include <QByteArrayView>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class WebDavClient;
class WebDavEntry;

enum class SyncAction { upToDate, pull, push, merge };

struct WebDavSyncResult {
    SyncAction action = SyncAction::upToDate;
    // A finished line for the user.
    QString message;
    bool failed = false;
    // The folder held no manifest: whatever this device remembers having uploaded there is gone.
    bool folderWasEmpty = false;
};

struct WebDavCheck {
    bool ok = false;
    QString message;
};

// One sync run against the folder "Miravet" under the client's base address:
//
//   Miravet/meta.json               the manifest (RemoteManifest) of the last push
//   Miravet/bundle.json             the data bundle of that push, as bundle text
//   Miravet/devices/<deviceId>.json the manifest as each device last wrote it
//   Miravet/files/                  attachment files (WebDavFiles)
//   Miravet/.probe                  the self-check's short-lived file
//
// A run makes sure the folders exist, looks at the manifest and the bundle (one listing of the
// folder), reads the manifest (unless it is the very one this device saw last, the bundle under
// it the one this device merged, and nothing changed here), decides whether to pull, push or
// merge, and remembers in the options box what it saw, only after every remote write of the run
// succeeded.
//
// Two revisions are remembered: the remote one ("webdavLastRevision", the revision of the bundle
// this device pushed or accepted last) and the local one ("webdavLastLocalRevision",
// localRevisionOf the local bundle as it stood after that run). The local side has changed when
// the caller's local revision differs from the remembered local one; the remote side when the
// manifest's revision differs from the remembered remote one. Comparing the local data with a
// revision of its own lets an unchanged device find nothing to do: a bundle carries the moment
// it was built, so the bytes pushed never repeat. A pull whose merged local data differs from
// the pulled bundle (an edit made while it ran, a change another device's push replaced) pushes
// in the same run and reports a merge; otherwise the revision remembered is the pulled one. A
// folder without a readable manifest always gets a push.
//
// The same data never goes up twice: a bundle in the folder that already holds everything here
// (this device's own upload, stored though its reply was lost or the device stopped after it, or
// another device's that took this device's data in) is not written again. Where its manifest
// names it, a merge counts as a pull; where the manifest names another bundle or none, only a
// manifest that names it goes up. So does the push into a folder whose manifest is gone or
// unreadable while its bundle is the one this device merged or wrote last (by its firm version,
// or else by its bytes) and nothing changed here since.
//
// A manifest says only what its writer meant the folder to hold: a device that stops between its
// upload of the bundle and that of the manifest (a crash, a closed lid, a lost line, a refused
// second write) leaves its bundle under the old manifest. So a device says "已是最新" only when
// the bundle on the server is the one it merged last, and writes the bundle only over the one it
// merged: the short cut, an up-to-date decision and every push first compare the bundle with the
// one remembered ("webdavLastBundleRevision", the revision of its bytes, and
// "webdavLastBundleVersion", its version where that names one content for good), and a bundle
// this device has not merged is pulled and merged first, and what both hold pushed. Only a firm
// entity tag names a bundle's bytes for good: the tag the server's reply to this device's upload
// named, or the one its reply to a download named for the bytes it brought (the listing's only
// where that reply names none: another device may write between the listing and the download, and
// a restored file may bring the listed tag back; and only once a second read, more than a second
// after the look, brings the same bytes: lighttpd serves a file it had open for a moment after the
// file was replaced where it lies, at whatever length, while its listing names the new one).
// Without one, every run that
// relies on the bundle reads its bytes: a weak tag promises no bytes, and a modification time
// with a size can stand for two contents however old it is (a server may date a file by the
// moment its upload began, so an upload that began in the second of the bundle checked and ended
// later looks the same; a restored file may keep its old time).
//
// Writes never overwrite a version the run has not seen: "bundle.json" and "meta.json" are put
// with If-Match and the entity tags read at the start (If-None-Match: * when absent). A refusal
// (412) starts the run over, which then merges what the other device pushed; a server that
// ignores the conditions writes as asked. A weak tag cannot be a condition, and Apache gives one
// for a second after each write: a run about to write that saw one waits until the file is more
// than a second old and looks again, so the conditions it sends are real; a version that moved
// on meanwhile starts the run over (the rerun after a 412 finds the other device's fresh write
// and waits the same way). Runs that only read never wait. The short cut trusts only a firm tag:
// a modification time has whole seconds, and two versions written in one second look alike.
//
// The conditions only narrow the window. Where they cannot hold (a server without entity tags,
// or one that keeps a tag weak or ignores conditions), two devices' writes can interleave and
// leave one device's manifest over the other's bundle. So the folder proves itself: every pull or
// merge compares the revision of the bundle's bytes with the manifest's, and a mismatch is a
// folder to repair, merged here and pushed whole, whatever the decision was.
//
// A bundle can also be damaged where it lies: stored cut short by a server that answered its
// upload with success (and maybe with the tag of what it stored), replaced, or removed. Its
// version is then not the one remembered, or it is listed at another size than the bytes
// remembered (the size the manifest of that push records), so the run reads it. Bytes that are
// no bundle hold nothing to take in: a device that wrote or merged the very bundle the manifest
// names holds all it held and writes it again; a device with changes of its own writes them
// over it (the device that wrote it merges them and sends what both hold); any other device
// fails with "网盘上的数据文件缺失或已损坏" and tries again in its next run, once the writer has
// written it again.
//
// A server may serve an earlier version of a file for a moment after it was replaced where it
// lies (lighttpd, for up to a second), or the file may change between the listing and the read:
// a read whose length is not the one listed makes the run wait a moment and look again, once; a
// server that lists lengths its files do not have is then taken at its bytes, and nothing read
// is remembered under a version the listing gave.
//
// WebDavSyncService runs one run at a time in a process; runs of other devices may overlap.
class WebDavSync {
public:
    // Options-box keys of the remembered state.
    static constexpr const char* kLastRevisionKey = "webdavLastRevision";
    static constexpr const char* kLastFingerprintKey = "webdavLastManifestFingerprint";
    static constexpr const char* kLastLocalRevisionKey = "webdavLastLocalRevision";
    // The bundle this device merged or wrote last: the revision of its bytes, and its version
    // (its firm entity tag) where the server named one, else "" (its bytes tell). An earlier copy
    // of this program kept weak tags and times here too; only a firm tag is compared with it.
    static constexpr const char* kLastBundleRevisionKey = "webdavLastBundleRevision";
    static constexpr const char* kLastBundleVersionKey = "webdavLastBundleVersion";
    // How often a run starts over after another device's write refused its own (412).
    static constexpr int kMaxAttempts = 3;
    // Before it writes, a run looks again at a file its server called weakly tagged, this long
    // after the look that found the weak tag: the file was written before that look, so it is
    // then more than a second old, and Apache's tag is firm.
    static constexpr std::chrono::milliseconds kFirmTagWait{1100};

    // Merges a decoded remote bundle into the local data.
    using MergeIncoming = std::function<QCoro::Task<void>(DataBundle)>;
    // Builds the local bundle as it stands now.
    using BuildBundle = std::function<QCoro::Task<DataBundle>()>;

    WebDavSync(WebDavClient& client, QString deviceId);

    // Asked before each write of the remembered state; while it answers false nothing is
    // remembered (the account this run serves is no longer the one set up). None: always write.
    void setStillCurrent(std::function<bool()> stillCurrent) { m_stillCurrent = std::move(stillCurrent); }

    // Never fails: a refusal ends the run with its message, any other failure with "同步失败："
    // and its text form, both with the action upToDate and marked failed.
    QCoro::Task<WebDavSyncResult> sync(MergeIncoming mergeIncoming, BuildBundle buildBundle, QString localRevision);

    // Tests an account: the folder can be made and a file written, read back and removed. A
    // refusal that names the app password is tried once more with the lower-case user name,
    // which the client then keeps when it passes.
    QCoro::Task<WebDavCheck> selfCheck();

    // The decision for the remembered remote revision `last`, the remembered local revision
    // `lastLocal`, the local revision now and the manifest's revision.
    static SyncAction decideSyncAction(const std::optional<QString>& last, const std::optional<QString>& lastLocal,
                                       const QString& local, const std::optional<QString>& remote);
    // The same when one revision stands for both sides.
    static SyncAction decideSyncAction(const std::optional<QString>& last, const QString& local,
                                       const std::optional<QString>& remote);

    // FNV-1a (64 bits) of the bytes as signed lower-case hex padded to 16 characters, "-" and
    // the byte count in hex: "abc" gives "-18e05de6fabea8b5-3".
    static QString contentRevision(QByteArrayView bytes);
    // The revision of the student's data in a bundle, equal for the same data on any device and
    // after any restart: of its JSON without "exportedAt", "deviceId" and "secrets", with tasks,
    // tombstones, sessions, tags, deleted ids, course mounts and their attachments and comments
    // in order of their text, attachments (of tasks and of course mounts) without their
    // device-local path, and every time cut to the millisecond the stores keep.
    static QString localRevisionOf(const DataBundle& bundle);

    // The byte count a content revision ends with; none when it is not one.
    static std::optional<std::int64_t> byteCountOfRevision(const QString& revision);

    static std::optional<QString> lastSyncedRevision();
    static std::optional<QString> lastManifestFingerprint();
    static std::optional<QString> lastLocalRevision();
    static std::optional<QString> lastBundleVersion();
    static std::optional<QString> lastBundleRevision();
    // Forgets the remembered values: the next run starts as a first one.
    static QCoro::Task<> forgetRemembered();

    // The bundle this run pushed, or built after its pull; none otherwise.
    const std::optional<DataBundle>& finalBundle() const { return m_finalBundle; }

    static QString messageOf(SyncAction action);

private:
    QCoro::Task<WebDavSyncResult> run(MergeIncoming mergeIncoming, BuildBundle buildBundle, QString localRevision);
    // None when the run must start over: another device wrote meanwhile.
    QCoro::Task<std::optional<WebDavSyncResult>> runOnce(const MergeIncoming& mergeIncoming,
                                                         const BuildBundle& buildBundle, QString localRevision);
    QCoro::Task<WebDavCheck> selfCheckOnce();
    // "bundle.json" as it is now; `version` gets the firm tag the reply names for these bytes
    // (where it names none, that of `listed`, the listing's entry, and `fromListing` is set), else
    // "".
    QCoro::Task<std::optional<QByteArray>> getBundle(std::optional<WebDavEntry> listed, QString& version, bool& fromListing);
    // Reads "bundle.json" again once the look asked at `lookedAt` (on the monotonic clock) is more
    // than a second old: whether it still brings `bytes`. A listing's tag stands for bytes whose
    // download named none only then.
    QCoro::Task<bool> readsAgainAs(std::chrono::microseconds lookedAt, const QByteArray& bytes);
    // The bundle's version names the bundle this device merged last.
    static bool isMergedVersion(const WebDavEntry& bundle);
    QCoro::Task<> remember(std::vector<std::pair<const char*, QString>> values) const;

    WebDavClient& m_client;
    QString m_deviceId;
    std::function<bool()> m_stillCurrent;
    std::optional<DataBundle> m_finalBundle;
    // This run has looked at the folder again once after a read that disagreed with its listing.
    bool m_lookedAgain = false;
    // The revision of the bundle this run last sent (its reply may have been lost).
    std::optional<QString> m_sentRevision;
};

const char* toString(SyncAction action);
