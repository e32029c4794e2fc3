#include "mod/sync/webdav_sync.h"

// Every awaited call is made in a statement of its own: g++ 12 may destroy a temporary of the
// co_await's own full expression twice.

#include "database/database_helper.h"
#include "http/network_failure_text.h"
#include "mod/sync/webdav_client.h"
#include "model/shared_values.h"
#include "utils/clock.h"
#include "utils/json.h"
#include "utils/locator.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <utility>
#include <vector>

namespace {

const QString kRoot = QStringLiteral("Miravet");
const QString kDevices = QStringLiteral("Miravet/devices");
const QString kMeta = QStringLiteral("Miravet/meta.json");
const QString kBundle = QStringLiteral("Miravet/bundle.json");
const QString kProbe = QStringLiteral("Miravet/.probe");
const QString kDeviceName = QStringLiteral("电脑");
const QString kBundleBroken = QStringLiteral("同步失败：网盘上的数据文件缺失或已损坏");
const QString kBusyElsewhere = QStringLiteral("同步失败：别的设备一直在同时同步，稍后会再试");

BoxPtr syncOptionsBox()
{
    try {
        DatabaseHelper* db = Locator::tryFind<DatabaseHelper>(SharedTags::db);
        return db ? db->optionsBox() : nullptr;
    } catch (const std::exception&) {
        return nullptr;
    }
}

std::optional<QString> readText(const char* key)
{
    const BoxPtr box = syncOptionsBox();
    if (!box) {
        return std::nullopt;
    }
    const auto v = DatabaseHelper::read(box, QString::fromLatin1(key));
    const auto* s = v ? v->as<std::string>() : nullptr;
    if (!s) {
        return std::nullopt;
    }
    return QString::fromStdString(*s);
}

// Writes the texts in order while `stillCurrent` allows; the first write that fails skips the
// rest.
QCoro::Task<> rememberTexts(std::vector<std::pair<const char*, QString>> values, std::function<bool()> stillCurrent)
{
    const BoxPtr box = syncOptionsBox();
    if (!box) {
        co_return;
    }
    for (auto& [key, value] : values) {
        // Asked before each write, since the account can change while one is awaited.
        if (stillCurrent && !stillCurrent()) {
            co_return;
        }
        try {
            QCoro::Task<> writing = DatabaseHelper::putAndWait(box, QString::fromLatin1(key), quarn::Value(value.toStdString()));
            co_await std::move(writing);
        } catch (...) {
            co_return;
        }
    }
}

bool sameOptional(const std::optional<QString>& a, const QString& b)
{
    return a && *a == b;
}

// Two looks at one path found the same version: the file absent both times, or tags alike under
// the weak comparison (a weak tag turned firm names the same version).
bool sameRemoteVersion(const std::optional<WebDavEntry>& before, const std::optional<WebDavEntry>& after)
{
    if (!before || !after) {
        return !before && !after;
    }
    return before->version() == after->version();
}

// The listing gave the length of the bytes read (or gave none). Where it gave another, the server
// still serves an earlier version for a moment (lighttpd does for up to a second after a file was
// replaced where it lies), or the file changed between the two requests.
bool listedAtLength(const std::optional<WebDavEntry>& listed, const QByteArray& bytes)
{
    return !listed || !listed->size() || *listed->size() == bytes.size();
}

// One look at the folder: the manifest's and the bundle's entries from one listing, and when it
// was asked for (on the monotonic clock).
struct FolderLook {
    std::optional<WebDavEntry> meta;
    std::optional<WebDavEntry> bundle;
    std::chrono::microseconds askedAt{0};
};

QCoro::Task<FolderLook> lookAtFolder(WebDavClient& client)
{
    FolderLook look;
    look.askedAt = Clock::elapsed();
    try {
        QCoro::Task<WebDavListing> listing = client.list(kRoot, 1);
        const WebDavListing reply = co_await std::move(listing);
        look.meta = reply.find(kMeta);
        look.bundle = reply.find(kBundle);
        // A folder of that name is no file.
        if (look.meta && look.meta->isDir()) {
            look.meta.reset();
        }
        if (look.bundle && look.bundle->isDir()) {
            look.bundle.reset();
        }
    } catch (const WebDavException& e) {
        // The folder made a moment ago is gone again: nothing in it.
        if (e.statusCode() != 404) {
            throw;
        }
    }
    co_return look;
}

// "2026-12-14T09:00:00.123456" (or with "Z", or an offset "+08:00"): the digits below the
// millisecond go, since every store keeps times at milliseconds and a value read back from one
// has none.
void revisionCutSubMilliseconds(std::string& text)
{
    // yyyy-MM-ddTHH:mm:ss.zzzuuu[Z|±hh:mm]
    const std::size_t n = text.size();
    const bool utc = n == 27 && text[26] == 'Z';
    const bool offset = n == 32 && (text[26] == '+' || text[26] == '-') && text[29] == ':';
    if ((n != 26 && !utc && !offset) || text[4] != '-' || text[10] != 'T' || text[19] != '.') {
        return;
    }
    for (std::size_t i = 20; i < 26; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return;
        }
    }
    text.erase(23, 3);
}

void revisionCutTimes(Json& json)
{
    if (json.is_string()) {
        revisionCutSubMilliseconds(json.get_ref<std::string&>());
    } else if (json.is_array() || json.is_object()) {
        for (Json& element : json) {
            revisionCutTimes(element);
        }
    }
}

void revisionDropAttachmentPaths(Json& item)
{
    if (!item.is_object()) {
        return;
    }
    if (auto it = item.find("attachments"); it != item.end() && it->is_array()) {
        for (Json& attachment : *it) {
            if (attachment.is_object()) {
                attachment.erase("path");
            }
        }
    }
    if (auto it = item.find("subtasks"); it != item.end() && it->is_array()) {
        for (Json& subtask : *it) {
            revisionDropAttachmentPaths(subtask);
        }
    }
}

void revisionSortList(Json& json, const char* key)
{
    auto it = json.find(key);
    if (it == json.end() || !it->is_array()) {
        return;
    }
    auto& items = it->get_ref<Json::array_t&>();
    std::stable_sort(items.begin(), items.end(), [](const Json& a, const Json& b) {
        if (a.is_object() && b.is_object()) {
            const auto ua = a.find("uid");
            const auto ub = b.find("uid");
            if (ua != a.end() && ub != b.end() && *ua != *ub) {
                return *ua < *ub;
            }
        }
        return a < b;
    });
}

// A course mount's attachments and comments are merged as sets: the order each device holds
// them in depends on which side it saw first.
void revisionCanonicalMount(Json& mount)
{
    if (!mount.is_object()) {
        return;
    }
    revisionDropAttachmentPaths(mount);
    for (const char* key : {"attachments", "comments"}) {
        if (auto it = mount.find(key); it != mount.end() && it->is_array()) {
            auto& items = it->get_ref<Json::array_t&>();
            std::stable_sort(items.begin(), items.end());
        }
    }
}

// The same data in the same form on every device: no order that depends on how it arrived, no
// path that depends on where the files were put (a downloaded file lands where each device
// keeps its attachments, for the tasks' records and the course mounts' alike).
void canonicalizeForRevision(Json& json)
{
    if (auto it = json.find("tasks"); it != json.end() && it->is_array()) {
        for (Json& task : *it) {
            revisionDropAttachmentPaths(task);
        }
    }
    if (auto it = json.find("courseMounts"); it != json.end() && it->is_array()) {
        for (Json& mount : *it) {
            revisionCanonicalMount(mount);
        }
    }
    for (const char* key :
         {"tasks", "tombstones", "tags", "focusSessions", "focusDeletedUids", "courseMounts", "courseMountDeleted"}) {
        revisionSortList(json, key);
    }
    revisionCutTimes(json);
}

}  // namespace

const char* toString(SyncAction action)
{
    switch (action) {
    case SyncAction::upToDate:
        return "upToDate";
    case SyncAction::pull:
        return "pull";
    case SyncAction::push:
        return "push";
    case SyncAction::merge:
        return "merge";
    }
    return "?";
}

WebDavSync::WebDavSync(WebDavClient& client, QString deviceId) : m_client(client), m_deviceId(std::move(deviceId)) {}

QString WebDavSync::contentRevision(QByteArrayView bytes)
{
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : bytes) {
        hash ^= static_cast<std::uint8_t>(c);
        hash *= 1099511628211ULL;
    }
    const auto value = static_cast<std::int64_t>(hash);
    // The magnitude of a negative value as unsigned, so the most negative one has one too.
    const std::uint64_t magnitude = value < 0 ? (~hash + 1) : hash;
    QString text = QString::number(magnitude, 16);
    if (value < 0) {
        text.prepend(QLatin1Char('-'));
    }
    if (text.size() < 16) {
        text = QString(16 - text.size(), QLatin1Char('0')) + text;
    }
    return text + QLatin1Char('-') + QString::number(bytes.size(), 16);
}

QString WebDavSync::localRevisionOf(const DataBundle& bundle)
{
    Json json = bundle.toJson();
    json.erase("exportedAt");
    json.erase("deviceId");
    json.erase("secrets");
    canonicalizeForRevision(json);
    const std::string text = json.dump(2);
    return contentRevision(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
}

SyncAction WebDavSync::decideSyncAction(const std::optional<QString>& last, const std::optional<QString>& lastLocal,
                                        const QString& local, const std::optional<QString>& remote)
{
    const bool localChanged = !sameOptional(lastLocal, local);
    if (!remote || remote->isEmpty()) {
        // Nothing on the folder (a new account, or its data removed): whatever is here goes up.
        return SyncAction::push;
    }
    const bool remoteChanged = !last || *last != *remote;
    if (!remoteChanged) {
        return localChanged ? SyncAction::push : SyncAction::upToDate;
    }
    return localChanged ? SyncAction::merge : SyncAction::pull;
}

SyncAction WebDavSync::decideSyncAction(const std::optional<QString>& last, const QString& local,
                                        const std::optional<QString>& remote)
{
    return decideSyncAction(last, last, local, remote);
}

std::optional<QString> WebDavSync::lastSyncedRevision()
{
    return readText(kLastRevisionKey);
}

std::optional<QString> WebDavSync::lastManifestFingerprint()
{
    return readText(kLastFingerprintKey);
}

std::optional<QString> WebDavSync::lastLocalRevision()
{
    return readText(kLastLocalRevisionKey);
}

std::optional<QString> WebDavSync::lastBundleVersion()
{
    return readText(kLastBundleVersionKey);
}

std::optional<QString> WebDavSync::lastBundleRevision()
{
    if (const std::optional<QString> revision = readText(kLastBundleRevisionKey)) {
        return revision;
    }
    // Remembered by an older copy, which kept no revision of the bundle's bytes: that of the
    // manifest it accepted, which names them.
    return lastSyncedRevision();
}

bool WebDavSync::isMergedVersion(const WebDavEntry& bundle)
{
    // An older copy kept a version without the bytes' revision, and not only versions that
    // name one content: the bytes decide once. A version remembered from a time and a size (by
    // an earlier copy of this program) names no content for good: the bytes decide every time.
    const std::optional<QString> revision = readText(kLastBundleRevisionKey);
    if (!revision || !bundle.hasFirmTag()) {
        return false;
    }
    const std::optional<QString> version = lastBundleVersion();
    if (!version || version->isEmpty() || bundle.version() != *version) {
        return false;
    }
    // A server may answer an upload with the tag of what it stored, and store it cut short: the
    // tag then names the cut file. The size listed must be that of the bytes merged or written
    // (the size the manifest of that push records, and the revision ends with).
    const std::optional<std::int64_t> merged = byteCountOfRevision(*revision);
    return !bundle.size() || !merged || *bundle.size() == *merged;
}

std::optional<std::int64_t> WebDavSync::byteCountOfRevision(const QString& revision)
{
    const qsizetype dash = revision.lastIndexOf(QLatin1Char('-'));
    if (dash < 0) {
        return std::nullopt;
    }
    bool ok = false;
    const qlonglong count = revision.mid(dash + 1).toLongLong(&ok, 16);
    return ok && count >= 0 ? std::optional<std::int64_t>(count) : std::nullopt;
}

QCoro::Task<> WebDavSync::forgetRemembered()
{
    const BoxPtr box = syncOptionsBox();
    if (!box) {
        co_return;
    }
    for (const char* key :
         {kLastRevisionKey, kLastFingerprintKey, kLastLocalRevisionKey, kLastBundleVersionKey, kLastBundleRevisionKey}) {
        try {
            QCoro::Task<> removing = DatabaseHelper::deleteAndWait(box, QString::fromLatin1(key));
            co_await std::move(removing);
        } catch (...) {
            co_return;
        }
    }
}

QString WebDavSync::messageOf(SyncAction action)
{
    switch (action) {
    case SyncAction::upToDate:
        return QStringLiteral("已是最新，没有传输");
    case SyncAction::pull:
        return QStringLiteral("已从网盘取回最新数据");
    case SyncAction::push:
        return QStringLiteral("已把本机数据传到网盘");
    case SyncAction::merge:
        return QStringLiteral("两边都有改动，已合并");
    }
    return {};
}

QCoro::Task<WebDavSyncResult> WebDavSync::sync(MergeIncoming mergeIncoming, BuildBundle buildBundle,
                                               QString localRevision)
{
    WebDavSyncResult result;
    try {
        QCoro::Task<WebDavSyncResult> running = run(std::move(mergeIncoming), std::move(buildBundle), std::move(localRevision));
        result = co_await std::move(running);
    } catch (const WebDavException& e) {
        result = {SyncAction::upToDate, e.message(), true};
    } catch (...) {
        result = {SyncAction::upToDate,
                  QStringLiteral("同步失败：") + NetworkFailureText::report(QStringLiteral("WebDAV"), std::current_exception()),
                  true};
    }
    co_return result;
}

QCoro::Task<WebDavSyncResult> WebDavSync::run(MergeIncoming mergeIncoming, BuildBundle buildBundle,
                                              QString localRevision)
{
    m_finalBundle.reset();
    m_lookedAgain = false;
    m_sentRevision.reset();
    {
        QCoro::Task<> making = m_client.ensureDirectory(kRoot);
        co_await std::move(making);
    }
    {
        QCoro::Task<> making = m_client.ensureDirectory(kDevices);
        co_await std::move(making);
    }
    for (int attempt = 1;; ++attempt) {
        // None: another device wrote the bundle or the manifest since this run read them (a
        // refusal of a write, or a version that moved on while the run waited for firm tags), and
        // nothing of its push was overwritten. Read the folder anew and merge.
        std::optional<WebDavSyncResult> result;
        try {
            QCoro::Task<std::optional<WebDavSyncResult>> running = runOnce(mergeIncoming, buildBundle, localRevision);
            result = co_await std::move(running);
        } catch (const WebDavException& e) {
            if (e.statusCode() != 412) {
                throw;
            }
        }
        if (result) {
            co_return *result;
        }
        if (attempt >= kMaxAttempts) {
            co_return WebDavSyncResult{SyncAction::upToDate, kBusyElsewhere, true};
        }
        // What a merge of the lost attempt already took in counts as a local change now.
        QCoro::Task<DataBundle> building = buildBundle();
        const DataBundle bundle = co_await std::move(building);
        localRevision = localRevisionOf(bundle);
    }
}

QCoro::Task<std::optional<QByteArray>> WebDavSync::getBundle(std::optional<WebDavEntry> listed, QString& version,
                                                             bool& fromListing)
{
    version.clear();
    fromListing = false;
    QCoro::Task<std::optional<WebDavClient::TaggedFile>> getting = m_client.getTagged(kBundle);
    std::optional<WebDavClient::TaggedFile> file = co_await std::move(getting);
    if (!file) {
        co_return std::nullopt;
    }
    // lighttpd names no tag in a download: there the listing's stands for it, where the listing
    // gave the length of these bytes (and once readsAgainAs confirms them).
    const bool listedSo = listed && listedAtLength(listed, file->bytes);
    const WebDavEntry entry(kBundle, file->etag ? file->etag : (listedSo ? listed->etag() : std::nullopt), std::nullopt,
                            file->bytes.size(), false);
    if (entry.hasFirmTag()) {
        version = entry.version();
        fromListing = !file->etag;
    }
    co_return std::move(file->bytes);
}

QCoro::Task<bool> WebDavSync::readsAgainAs(std::chrono::microseconds lookedAt, const QByteArray& bytes)
{
    // lighttpd goes on serving the file it had open for a moment after it was replaced where it
    // lies (within the second), while its listing already names the new one: bytes of the length
    // listed may still be the earlier file's. A read more than a second after the look brings the
    // file listed or a newer one.
    const auto passed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::elapsed() - lookedAt);
    if (passed < kFirmTagWait) {
        co_await delay(kFirmTagWait - passed);
    }
    QCoro::Task<std::optional<QByteArray>> getting = m_client.get(kBundle);
    const std::optional<QByteArray> again = co_await std::move(getting);
    co_return again && *again == bytes;
}

QCoro::Task<> WebDavSync::remember(std::vector<std::pair<const char*, QString>> values) const
{
    QCoro::Task<> writing = rememberTexts(std::move(values), m_stillCurrent);
    co_await std::move(writing);
}

QCoro::Task<std::optional<WebDavSyncResult>> WebDavSync::runOnce(const MergeIncoming& mergeIncoming,
                                                                 const BuildBundle& buildBundle, QString localRevision)
{
    m_finalBundle.reset();
    QCoro::Task<FolderLook> looking = lookAtFolder(m_client);
    const FolderLook seen = co_await std::move(looking);
    std::optional<WebDavEntry> metaEntry = seen.meta;
    std::optional<WebDavEntry> bundleEntry = seen.bundle;

    const std::optional<QString> last = lastSyncedRevision();
    const std::optional<QString> lastLocal = lastLocalRevision();
    // The bundle is the one this device merged last, as far as its version can tell.
    const bool bundleKnown = bundleEntry && isMergedVersion(*bundleEntry);
    // Short cut: the manifest is the very version seen last, the bundle under it the one this
    // device merged, and nothing changed here. Only a firm tag names one version of the manifest;
    // a weak one or a modification time may stand for two.
    if (metaEntry && metaEntry->hasFirmTag() && sameOptional(lastManifestFingerprint(), metaEntry->fingerprint()) &&
        sameOptional(lastLocal, localRevision) && bundleKnown) {
        co_return WebDavSyncResult{SyncAction::upToDate, messageOf(SyncAction::upToDate), false};
    }
    std::optional<QString> remoteFingerprint =
        metaEntry ? std::optional<QString>(metaEntry->fingerprint()) : std::nullopt;

    std::optional<RemoteManifest> manifest;
    if (metaEntry) {
        QCoro::Task<std::optional<QByteArray>> getting = m_client.get(kMeta);
        const std::optional<QByteArray> bytes = co_await std::move(getting);
        if (bytes && !listedAtLength(metaEntry, *bytes)) {
            if (!m_lookedAgain) {
                m_lookedAgain = true;
                co_await delay(kFirmTagWait);
                co_return std::nullopt;
            }
            // What was read is not known to be the version listed.
            remoteFingerprint.reset();
        }
        if (bytes) {
            manifest = RemoteManifest::decode(*bytes);
        }
    }

    const std::optional<QString> remoteRevision = manifest ? std::optional<QString>(manifest->revision) : std::nullopt;
    SyncAction action = decideSyncAction(last, lastLocal, localRevision, remoteRevision);

    // Before it says it is up to date, and before it writes over the bundle, the run makes sure
    // the bundle is the one this device merged last: a manifest tells only what its writer meant
    // to put there. Another device may have written its bundle and stopped before its manifest
    // (a crash, a closed lid, a lost line, a refused second write), and a server without
    // conditions may have taken another device's bundle under this device's manifest. Where the
    // version cannot tell, the bytes do; another bundle is taken in first, and the run pushes
    // what both hold.
    std::optional<QByteArray> bundleBytes;
    // The version of those very bytes, where the reply that brought them names one for good (the
    // listing's may already be that of an older or newer bundle); else "".
    QString bundleBytesVersion;
    // That version is the listing's (the reply named none): it stands for the bytes only once a
    // second read confirms them.
    bool versionListed = false;
    bool bundleFetched = false;
    // The bundle in the folder is the one this device merged or wrote last, by its version or by
    // its bytes.
    bool bundleHeld = bundleKnown;
    std::vector<std::pair<const char*, QString>> bundleProof;
    if ((action == SyncAction::upToDate || action == SyncAction::push) && bundleEntry && !bundleKnown) {
        QCoro::Task<std::optional<QByteArray>> getting = getBundle(*bundleEntry, bundleBytesVersion, versionListed);
        bundleBytes = co_await std::move(getting);
        bundleFetched = true;
        if (!bundleBytes) {
            // Removed since the look: look again.
            co_return std::nullopt;
        }
        if (!listedAtLength(bundleEntry, *bundleBytes) && !m_lookedAgain) {
            m_lookedAgain = true;
            co_await delay(kFirmTagWait);
            co_return std::nullopt;
        }
        if (sameOptional(lastBundleRevision(), contentRevision(*bundleBytes))) {
            if (versionListed) {
                QCoro::Task<bool> confirming = readsAgainAs(seen.askedAt, *bundleBytes);
                const bool confirmed = co_await std::move(confirming);
                if (!confirmed) {
                    // An earlier version of the file, or one replaced since: look again.
                    co_return std::nullopt;
                }
                versionListed = false;
            }
            bundleHeld = true;
            // Its version now stands for the bytes merged, where it names one content for good.
            if (!bundleBytesVersion.isEmpty()) {
                bundleProof = {{kLastBundleRevisionKey, contentRevision(*bundleBytes)},
                               {kLastBundleVersionKey, bundleBytesVersion}};
            }
        } else {
            action = action == SyncAction::upToDate ? SyncAction::pull : SyncAction::merge;
        }
    }
    if (action == SyncAction::upToDate && manifest && !bundleEntry) {
        // The manifest names a bundle the folder no longer holds: this device's data goes up again.
        action = SyncAction::push;
    }

    if (action == SyncAction::upToDate) {
        if (manifest && remoteFingerprint) {
            std::vector<std::pair<const char*, QString>> values{{kLastRevisionKey, manifest->revision},
                                                                {kLastFingerprintKey, *remoteFingerprint}};
            values.insert(values.end(), bundleProof.begin(), bundleProof.end());
            QCoro::Task<> writing = remember(std::move(values));
            co_await std::move(writing);
        }
        co_return WebDavSyncResult{SyncAction::upToDate, messageOf(SyncAction::upToDate), false};
    }

    std::optional<QString> pulledRevision;
    std::optional<QString> pulledBundleRevision;
    // The manifest names another bundle than the one the folder holds: two devices' writes
    // interleaved. Whatever was decided, the folder gets a push of everything both hold.
    bool mixedFolder = false;
    if (action == SyncAction::pull || action == SyncAction::merge) {
        if (!bundleFetched) {
            QCoro::Task<std::optional<QByteArray>> getting = getBundle(bundleEntry, bundleBytesVersion, versionListed);
            bundleBytes = co_await std::move(getting);
            if (bundleBytes && !listedAtLength(bundleEntry, *bundleBytes) && !m_lookedAgain) {
                m_lookedAgain = true;
                co_await delay(kFirmTagWait);
                co_return std::nullopt;
            }
        }
        // Bytes that are not a bundle (not even UTF-8) are a bundle stored cut short, replaced or
        // damaged: nothing to take in.
        std::optional<DataBundle> incoming;
        if (bundleBytes) {
            incoming = DataBundle::decode(*bundleBytes);
            mixedFolder = incoming && manifest && contentRevision(*bundleBytes) != manifest->revision;
        }
        if (incoming) {
            // The local data equals what was pulled only where the merge took everything and
            // nothing changed here meanwhile; anything else is a local change the next run sends.
            pulledRevision = localRevisionOf(*incoming);
            pulledBundleRevision = contentRevision(*bundleBytes);
            QCoro::Task<> merging = mergeIncoming(std::move(*incoming));
            co_await std::move(merging);
        } else if (action == SyncAction::pull) {
            // The bundle the manifest names is unreadable or gone. A device that wrote or merged
            // that very bundle holds everything it held, and writes it again; any other cannot
            // know what it held, takes nothing and waits for one that can (taking nothing must
            // not count as in sync: the next run asks again).
            const bool holdsNamedBundle =
                manifest && (sameOptional(last, manifest->revision) || sameOptional(lastBundleRevision(), manifest->revision));
            if (!holdsNamedBundle) {
                co_return WebDavSyncResult{SyncAction::upToDate, kBundleBroken, true};
            }
            action = SyncAction::push;
        }
        // A merge without a readable remote bundle pushes the local one over it.
    }

    // After a pull the local data is what was pulled, unless it holds more: an edit made while
    // the pull ran, or a change of this device that another device's push replaced on a server
    // that ignored the conditions. Then it goes up in this run, as after a merge; so does the
    // repair of a mixed folder. Likewise a merge whose pulled bundle, named by its manifest,
    // already held everything here sends nothing: this device's change is in the folder (its
    // own push, whose last reply was lost after the server stored it, or the same change made
    // elsewhere), and it is remembered as pulled.
    SyncAction done = action;
    std::optional<DataBundle> built;
    // The folder's bundle holds all this device holds: a push writes only the manifest.
    bool inPlace = false;
    if ((action == SyncAction::pull || (action == SyncAction::merge && manifest)) && pulledRevision) {
        QCoro::Task<DataBundle> building = buildBundle();
        built = co_await std::move(building);
        const bool holdsMore = mixedFolder || localRevisionOf(*built) != *pulledRevision;
        done = holdsMore ? SyncAction::merge : SyncAction::pull;
    }

    if (done == SyncAction::push || done == SyncAction::merge) {
        // A weak tag is no condition. The files are looked at again once they are more than a
        // second old (each was written before the look that found its weak tag), when Apache
        // calls them firm; a version that moved on meanwhile is another device's write, and the
        // run starts over to take it in.
        const bool metaWeak = metaEntry && metaEntry->hasWeakTag();
        const bool bundleWeak = bundleEntry && bundleEntry->hasWeakTag();
        if (metaWeak || bundleWeak) {
            const auto passed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::elapsed() - seen.askedAt);
            if (passed < kFirmTagWait) {
                co_await delay(kFirmTagWait - passed);
            }
            QCoro::Task<FolderLook> lookingAgain = lookAtFolder(m_client);
            const FolderLook again = co_await std::move(lookingAgain);
            if (!sameRemoteVersion(metaEntry, again.meta) || !sameRemoteVersion(bundleEntry, again.bundle)) {
                co_return std::nullopt;
            }
            // Firm now, or weak for good on a server that never calls a tag firm: then the writes
            // go without a condition, and a later pull repairs what they overwrite.
            metaEntry = again.meta;
            bundleEntry = again.bundle;
        }
        if (!built) {
            QCoro::Task<DataBundle> building = buildBundle();
            built = co_await std::move(building);
        }
        DataBundle bundle = std::move(*built);
        // The folder's bundle already holds everything here, under a manifest that names another
        // bundle or none (this device's own upload, whose reply was lost or after which it
        // stopped, or another device's that took this device's data in): only a manifest that
        // names it goes up, never the same data a second time.
        inPlace = pulledRevision && localRevisionOf(bundle) == *pulledRevision;
        // Likewise where nothing was pulled: the folder holds the bundle this device merged or
        // wrote last and nothing changed here since, but its manifest is gone, unreadable or
        // names none (removed, damaged, or a restore of the folder brought an older one back).
        const std::optional<QString> heldRevision = lastBundleRevision();
        const bool heldInPlace = !pulledRevision && bundleHeld && heldRevision && lastLocal &&
                                 (!bundleBytes || contentRevision(*bundleBytes) == *heldRevision) &&
                                 localRevisionOf(bundle) == *lastLocal;
        QString revision;
        qsizetype size = 0;
        QString written;
        if (inPlace && versionListed) {
            QCoro::Task<bool> confirming = readsAgainAs(seen.askedAt, *bundleBytes);
            const bool confirmed = co_await std::move(confirming);
            if (!confirmed) {
                co_return std::nullopt;
            }
            versionListed = false;
        }
        if (inPlace) {
            revision = *pulledBundleRevision;
            size = bundleBytes->size();
            written = bundleBytesVersion;
        } else if (heldInPlace) {
            revision = *heldRevision;
            size = bundleBytes ? bundleBytes->size() : byteCountOfRevision(revision).value_or(0);
            // The version the folder's bundle was known by, or that of the bytes just read.
            written = bundleKnown ? lastBundleVersion().value_or(QString()) : bundleBytesVersion;
        } else {
            const QByteArray bytes = bundle.encode();
            revision = contentRevision(bytes);
            size = bytes.size();
            // A bundle of this revision found in the folder later in this run is this upload,
            // stored though its reply was lost.
            m_sentRevision = revision;
            QCoro::Task<std::optional<QString>> putting =
                m_client.put(kBundle, bytes, WebDavPrecondition::unchangedSince(bundleEntry));
            const std::optional<QString> tag = co_await std::move(putting);
            // The version of what was just written, where the server's reply names it for good:
            // then a later run knows its own bundle by its version alone. Otherwise (no tag, or a
            // weak one) the first run that relies on it reads its bytes once: a version looked up
            // after the write could already be another device's.
            const WebDavEntry writtenEntry(kBundle, tag, std::nullopt, size, false);
            written = writtenEntry.hasFirmTag() ? writtenEntry.version() : QString();
        }
        const DateTime now = Clock::now();
        RemoteManifest next;
        next.revision = revision;
        next.updatedAt = now;
        next.deviceId = m_deviceId;
        next.bytes = size;
        if (manifest) {
            for (const DeviceStamp& s : manifest->devices) {
                if (s.deviceId != m_deviceId) {
                    next.devices.append(s);
                }
            }
        }
        next.devices.append(DeviceStamp{m_deviceId, kDeviceName, now, revision});
        const QByteArray metaBytes = next.encode();
        {
            QCoro::Task<std::optional<QString>> writing = m_client.put(kMeta, metaBytes, WebDavPrecondition::unchangedSince(metaEntry));
            co_await std::move(writing);
        }
        {
            QCoro::Task<std::optional<QString>> writing =
                m_client.put(QStringLiteral("Miravet/devices/") + m_deviceId + QStringLiteral(".json"), metaBytes);
            co_await std::move(writing);
        }
        // Not a fingerprint a server reports: the next run reads "meta.json" once more before it
        // can take the short cut.
        const QString local = localRevisionOf(bundle);
        m_finalBundle = std::move(bundle);
        QCoro::Task<> writing = remember({{kLastRevisionKey, revision},
                                          {kLastFingerprintKey, contentRevision(metaBytes)},
                                          {kLastLocalRevisionKey, local},
                                          {kLastBundleRevisionKey, revision},
                                          {kLastBundleVersionKey, written}});
        co_await std::move(writing);
    } else if (manifest && remoteFingerprint && built) {
        // A pull that left the local data as pulled. The revision remembered is the pulled one:
        // an edit made from here on differs from it, and the next run sends it.
        if (versionListed) {
            QCoro::Task<bool> confirming = readsAgainAs(seen.askedAt, *bundleBytes);
            const bool confirmed = co_await std::move(confirming);
            if (!confirmed) {
                // The next run reads the bundle again.
                bundleBytesVersion.clear();
            }
        }
        m_finalBundle = std::move(*built);
        QCoro::Task<> writing = remember({{kLastRevisionKey, manifest->revision},
                                          {kLastFingerprintKey, *remoteFingerprint},
                                          {kLastLocalRevisionKey, *pulledRevision},
                                          {kLastBundleRevisionKey, *pulledBundleRevision},
                                          {kLastBundleVersionKey, bundleBytesVersion}});
        co_await std::move(writing);
    }
    // Where this run sent nothing but found its own upload of an earlier attempt in the folder
    // (a reply lost, the request sent again refused), what it did was a push.
    if ((done == SyncAction::pull || inPlace) && pulledBundleRevision && sameOptional(m_sentRevision, *pulledBundleRevision)) {
        done = SyncAction::push;
    }
    co_return WebDavSyncResult{done, messageOf(done), false, !seen.meta};
}

QCoro::Task<WebDavCheck> WebDavSync::selfCheck()
{
    QCoro::Task<WebDavCheck> first = selfCheckOnce();
    const WebDavCheck check = co_await std::move(first);
    const QString original = m_client.username();
    const QString lower = original.toLower();
    if (check.ok || !check.message.contains(QStringLiteral("应用密码")) || lower == original) {
        co_return check;
    }
    m_client.setUsername(lower);
    QCoro::Task<WebDavCheck> second = selfCheckOnce();
    const WebDavCheck retry = co_await std::move(second);
    if (retry.ok) {
        co_return WebDavCheck{true, QStringLiteral("连接正常，可以同步（用户名已自动转成小写）")};
    }
    m_client.setUsername(original);
    co_return retry;
}

QCoro::Task<WebDavCheck> WebDavSync::selfCheckOnce()
{
    try {
        QCoro::Task<QList<WebDavEntry>> listing = m_client.propfind(kRoot, 0);
        const QList<WebDavEntry> entries = co_await std::move(listing);
        Q_UNUSED(entries);
    } catch (const WebDavException& e) {
        if (e.statusCode() != 404) {
            co_return WebDavCheck{false, e.message()};
        }
    }
    try {
        {
            QCoro::Task<> making = m_client.ensureDirectory(kRoot);
            co_await std::move(making);
        }
        const QByteArray written = (QStringLiteral("miravet-probe-") + Clock::now().toIso8601String()).toUtf8();
        {
            QCoro::Task<std::optional<QString>> putting = m_client.put(kProbe, written);
            co_await std::move(putting);
        }
        QCoro::Task<std::optional<QByteArray>> getting = m_client.get(kProbe);
        const std::optional<QByteArray> read = co_await std::move(getting);
        {
            QCoro::Task<> removing = m_client.remove(kProbe);
            co_await std::move(removing);
        }
        if (!read) {
            co_return WebDavCheck{false, QStringLiteral("写进去了但读不回来，这个网盘可能不支持")};
        }
        if (*read == written) {
            co_return WebDavCheck{true, QStringLiteral("连接正常，可以同步")};
        }
        co_return WebDavCheck{false, QStringLiteral("读回来的内容和写进去的不一样")};
    } catch (const WebDavException& e) {
        co_return WebDavCheck{false, e.message()};
    } catch (...) {
        co_return WebDavCheck{false, QStringLiteral("自检失败：") +
                                         NetworkFailureText::report(QStringLiteral("WebDAV"), std::current_exception())};
    }
}
