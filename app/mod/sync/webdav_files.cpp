#include "mod/sync/webdav_files.h"

// Every awaited call is made in a statement of its own: g++ 12 may destroy a temporary of the
// co_await's own full expression twice.

#include "database/database_helper.h"
#include "mod/backup/held_files.h"
#include "mod/backup/mount_files.h"
#include "mod/course_mount_store.h"
#include "mod/sync/webdav_client.h"
#include "model/task_attachment_path.h"
#include "utils/clock.h"
#include "utils/json.h"
#include "utils/json_text.h"
#include "utils/private_files.h"
#include "utils/whole_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTextBoundaryFinder>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

const QString kFilesFolder = QStringLiteral("Miravet/files");

// The canonical path of an attachment file of this device, or none when the path lies outside
// the attachment folder or names no file.
std::optional<QString> localFile(const QString& path)
{
    if (path.isEmpty()) {
        return std::nullopt;
    }
    std::optional<QString> resolved = resolveTaskAttachmentPath(path);
    if (!resolved || !QFileInfo(*resolved).isFile()) {
        return std::nullopt;
    }
    return resolved;
}

// The last place at or before `limit` (> 0) where `text` can be cut between two characters as
// the reader sees them: never inside a pair of surrogates, nor between a letter and the marks
// that combine with it or inside an emoji sequence. Where the first such character is longer
// than `limit` on its own, the last place between two code points.
qsizetype characterBoundaryAtOrBefore(const QString& text, qsizetype limit)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    graphemes.setPosition(limit);
    const qsizetype boundary = graphemes.isAtBoundary() ? limit : graphemes.toPreviousBoundary();
    if (boundary > 0) {
        return boundary;
    }
    return text[limit - 1].isHighSurrogate() && text[limit].isLowSurrogate() ? limit - 1 : limit;
}

// A remote name as remoteNameOf makes it: eight hex digits, "_" and a name part.
const QRegularExpression& remoteNameForm()
{
    static const QRegularExpression form(QStringLiteral("^[0-9a-f]{8}_[^/\\\\]+$"));
    return form;
}

// The local name of a file downloaded under a remote name: the remote name itself (after the
// time that makes the path new), so that a record of this copy that reaches another device in a
// bundle still says which file of the folder it is. A name that remoteNameOf cannot have made
// (too long for the time beside it, or no whole characters) gets its name part, sanitised.
QString downloadName(const QString& remoteName)
{
    const QByteArray utf8 = remoteName.toUtf8();
    if (remoteNameForm().match(remoteName).hasMatch() && utf8.size() <= 200 && QString::fromUtf8(utf8) == remoteName) {
        return remoteName;
    }
    const qsizetype underscore = remoteName.indexOf(QLatin1Char('_'));
    const QString rest = underscore < 0 ? remoteName : remoteName.mid(underscore + 1);
    return rest.isEmpty() ? QStringLiteral("attachment") : WebDavFiles::sanitize(rest);
}

// The remote name a downloaded copy's path names ("…/<microseconds>_<remote name>"), or none.
std::optional<QString> downloadedFrom(const QString& path)
{
    const QString last = path.mid(std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\'))) + 1);
    static const QRegularExpression form(QStringLiteral("^[0-9]+_([0-9a-f]{8}_.+)$"));
    const QRegularExpressionMatch match = form.match(last);
    return match.hasMatch() ? std::optional<QString>(match.captured(1)) : std::nullopt;
}

std::optional<std::int64_t> webdavIntegerOf(const Json& value)
{
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        if (!std::isfinite(d) || std::fabs(d) > 9.2e18) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(std::trunc(d));
    }
    bool ok = false;
    const qlonglong n = jsonValueText(value).trimmed().toLongLong(&ok, 10);
    return ok ? std::optional<std::int64_t>(n) : std::nullopt;
}

std::optional<Json> parseObject(const QString& text)
{
    if (text.isEmpty()) {
        return std::nullopt;
    }
    try {
        Json json = Json::parse(text.toStdString());
        return json.is_object() ? std::optional<Json>(std::move(json)) : std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

QString compact(const Json& json)
{
    try {
        return toQString(json.dump());
    } catch (...) {
        return QStringLiteral("{}");
    }
}

}  // namespace

void PrintTo(const WebDavFileResult& result, std::ostream* os)
{
    *os << "{files " << result.files << ", bytes " << result.bytes << ", skipped " << result.skipped << ", failed "
        << result.failed << "}";
}

struct WebDavFiles::MountCopies {
    struct Mount {
        QString key;
        Json value;
        bool changed = false;
    };
    std::vector<Mount> mounts;
    // The old path of each re-pointed attachment and its new one.
    QHash<QString, QString> repointed;
};

struct WebDavFiles::RemoteFolder {
    struct File {
        // As the server lists it, percent-decoded.
        QString name;
        std::optional<std::int64_t> size;
    };

    void add(File file)
    {
        const qsizetype at = static_cast<qsizetype>(files.size());
        exact.insert(file.name, at);
        const QString composed = file.name.normalized(QString::NormalizationForm_C);
        addUnique(byComposed, composed, at);
        addUnique(byFolded, composed.toCaseFolded(), at);
        files.push_back(std::move(file));
    }

    // The file listed under `name`: spelled so, else in the same composed form, else in another
    // letter case where one listed file alone has it.
    const File* find(const QString& name) const
    {
        qsizetype at = exact.value(name, -1);
        const QString composed = name.normalized(QString::NormalizationForm_C);
        if (at < 0) {
            at = byComposed.value(composed, -1);
        }
        if (at < 0) {
            at = byFolded.value(composed.toCaseFolded(), -1);
        }
        return at < 0 ? nullptr : &files[static_cast<std::size_t>(at)];
    }

    std::vector<File> files;

private:
    // A key two files share names neither (-1).
    static void addUnique(QHash<QString, qsizetype>& keys, const QString& key, qsizetype at)
    {
        const auto it = keys.constFind(key);
        keys.insert(key, it == keys.cend() || *it == at ? at : -1);
    }

    QHash<QString, qsizetype> exact;
    QHash<QString, qsizetype> byComposed;
    QHash<QString, qsizetype> byFolded;
};

std::optional<QString> WebDavFiles::listedCopyOf(const RemoteFolder& remote, const QString& path, std::int64_t size,
                                                 const QString& origin)
{
    if (size < 1) {
        return std::nullopt;
    }
    const AttachmentLineage::Names names = AttachmentLineage::of(path);
    for (const RemoteFolder::File& file : remote.files) {
        if (file.size && *file.size == size && AttachmentLineage::isCopyOfRemote(file.name, names, origin)) {
            return file.name;
        }
    }
    return std::nullopt;
}

WebDavFiles::WebDavFiles(WebDavClient& client) : m_client(client), m_mounts(std::make_unique<MountCopies>()) {}

WebDavFiles::~WebDavFiles() = default;

QString WebDavFiles::sanitize(const QString& name)
{
    QString out;
    out.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        const char16_t u = c.unicode();
        if (c.isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
            out.append(c);
            out.append(name[++i]);
            continue;
        }
        // Half of a pair is no character: no server can store it, and its UTF-8 form is a
        // replacement that the name would never match again.
        const bool keep = !c.isSurrogate() && ((u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') ||
                                               (u >= 'A' && u <= 'Z') || u == '-' || u == '.' || u == '_' || u >= 128);
        out.append(keep ? c : QLatin1Char('_'));
    }
    if (out.isEmpty()) {
        return QStringLiteral("file");
    }
    // 60 units are at most 180 bytes of UTF-8 (a unit of the basic plane takes up to three, a
    // pair four), so the remote name (189 bytes at most) and the name a download gets (the time
    // and the remote name, 206) stay below the 255 bytes a file system or a server allows.
    constexpr int kMax = 60;
    if (out.size() <= kMax) {
        return out;
    }
    const qsizetype dot = out.lastIndexOf(QLatin1Char('.'));
    if (dot > 0 && out.size() - dot <= 8) {
        const QString extension = out.mid(dot);
        return out.left(characterBoundaryAtOrBefore(out, kMax - extension.size())) + extension;
    }
    return out.left(characterBoundaryAtOrBefore(out, kMax));
}

QString WebDavFiles::remoteNameOf(const QString& localPath)
{
    QString path = localPath;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    std::uint32_t hash = 2166136261u;
    for (const QChar c : std::as_const(path)) {
        const char16_t u = c.unicode();
        hash ^= static_cast<std::uint8_t>(u & 0xff);
        hash *= 16777619u;
        hash ^= static_cast<std::uint8_t>(u >> 8);
        hash *= 16777619u;
    }
    const QString hex = QStringLiteral("%1").arg(hash, 8, 16, QLatin1Char('0'));
    return hex + QLatin1Char('_') + sanitize(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1));
}

WebDavFiles::Index WebDavFiles::decodeIndex(const QString& text)
{
    Index out;
    const std::optional<Json> json = parseObject(text);
    if (!json) {
        return out;
    }
    for (const auto& [key, value] : json->items()) {
        if (const std::optional<std::int64_t> n = webdavIntegerOf(value)) {
            out.insert(toQString(key), *n);
        }
    }
    return out;
}

QString WebDavFiles::encodeIndex(const Index& index)
{
    Json json = Json::object();
    for (auto it = index.cbegin(); it != index.cend(); ++it) {
        json[toStdString(it.key())] = it.value();
    }
    return compact(json);
}

WebDavFiles::StringMap WebDavFiles::decodeMap(const QString& text)
{
    StringMap out;
    const std::optional<Json> json = parseObject(text);
    if (!json) {
        return out;
    }
    for (const auto& [key, value] : json->items()) {
        const QString s = jsonValueText(value);
        if (!s.isEmpty()) {
            out.insert(toQString(key), s);
        }
    }
    return out;
}

QString WebDavFiles::encodeStringMap(const StringMap& map)
{
    Json json = Json::object();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        json[toStdString(it.key())] = toStdString(it.value());
    }
    return compact(json);
}

QString WebDavFiles::formatBytes(std::int64_t bytes)
{
    if (bytes < 1024) {
        return QString::number(bytes) + QStringLiteral(" B");
    }
    const double k = double(bytes) / 1024;
    if (k < 1024) {
        return QString::number(k, 'f', 1) + QStringLiteral(" KB");
    }
    const double m = k / 1024;
    if (m < 1024) {
        return QString::number(m, 'f', 1) + QStringLiteral(" MB");
    }
    return QString::number(m / 1024, 'f', 2) + QStringLiteral(" GB");
}

QList<AttachmentHandle> WebDavFiles::collectAttachments(DatabaseHelper& db, const QList<Task>& tasks)
{
    QList<AttachmentHandle> handles;
    auto addTaskAttachments = [&handles](const TaskAttachmentList& list) {
        for (const TaskAttachmentRef& ref : list) {
            if (!ref) {
                continue;
            }
            // The record is shared with the live list's copy of the task.
            handles.append({ref->path, [ref](const QString& p) { ref->path = p; }, ref->size});
        }
    };
    for (const Task& t : tasks) {
        addTaskAttachments(t.attachments);
        for (const SubTask& step : t.subtasks) {
            addTaskAttachments(step.attachments);
        }
    }

    m_mounts->mounts.clear();
    for (const auto& [key, value] : DatabaseHelper::entries(db.courseMountBox())) {
        if (!value) {
            continue;
        }
        Json json = courseMountValueToJson(*value);
        if (!json.is_object()) {
            continue;
        }
        const QString name = toQString(key.isString() ? key.asString() : key.toString());
        m_mounts->mounts.push_back({name, std::move(json), false});
    }
    MountCopies* copies = m_mounts.get();
    for (std::size_t i = 0; i < copies->mounts.size(); ++i) {
        const Json& mount = copies->mounts[i].value;
        const auto list = mount.find("attachments");
        if (list == mount.end()) {
            continue;
        }
        if (!list->is_array()) {
            throw std::runtime_error("a course mount's attachments are not a list");
        }
        for (std::size_t j = 0; j < list->size(); ++j) {
            const Json& element = (*list)[j];
            if (!element.is_object()) {
                continue;
            }
            const QString path = jsonMemberText(element, "path");
            const auto size = element.find("size");
            handles.append({path,
                            [copies, i, j, path](const QString& newPath) {
                                MountCopies::Mount& m = copies->mounts[i];
                                m.value["attachments"][j]["path"] = toStdString(newPath);
                                m.changed = true;
                                copies->repointed.insert(path, newPath);
                            },
                            size == element.end() ? 0 : webdavIntegerOf(*size).value_or(0)});
        }
    }
    return handles;
}

QCoro::Task<WebDavFiles::RemoteFolder*> WebDavFiles::remoteFolder()
{
    if (m_remoteListed) {
        co_return m_remote.get();
    }
    m_remoteListed = true;
    auto folder = std::make_unique<RemoteFolder>();
    try {
        QCoro::Task<QList<WebDavEntry>> listing = m_client.propfind(kFilesFolder, 1);
        const QList<WebDavEntry> entries = co_await std::move(listing);
        for (const WebDavEntry& e : entries) {
            if (e.isDir()) {
                continue;
            }
            const QString last = e.path().mid(e.path().lastIndexOf(QLatin1Char('/')) + 1);
            const QString name = QUrl::fromPercentEncoding(last.toUtf8());
            if (!name.isEmpty()) {
                folder->add({name, e.size()});
            }
        }
    } catch (const WebDavException& e) {
        // No folder yet: it holds nothing. Any other refusal tells nothing.
        if (e.statusCode() != 404) {
            folder.reset();
        }
    } catch (...) {
        folder.reset();
    }
    m_remote = std::move(folder);
    co_return m_remote.get();
}

QCoro::Task<WebDavFileResult> WebDavFiles::downloadMissing(DatabaseHelper& db, QList<Task> tasks,
                                                           std::function<QCoro::Task<void>()> afterDownload,
                                                           StringMap& origin)
{
    WebDavFileResult result;
    const QList<AttachmentHandle> handles = collectAttachments(db, tasks);
    // Attachments whose file is missing here, and downloaded copies of another size than their
    // record gives (fetched again where the folder holds the file at that size).
    QList<int> missing;
    QSet<int> otherSize;
    for (int i = 0; i < handles.size(); ++i) {
        const AttachmentHandle& h = handles[i];
        if (h.path.isEmpty()) {
            continue;
        }
        const std::optional<QString> file = localFile(h.path);
        if (!file) {
            missing.append(i);
        } else if (h.size > 0 && origin.contains(h.path) && QFileInfo(*file).size() != h.size) {
            missing.append(i);
            otherSize.insert(i);
        }
    }
    if (missing.isEmpty()) {
        co_return result;
    }

    QCoro::Task<RemoteFolder*> listing = remoteFolder();
    const RemoteFolder* remote = co_await std::move(listing);
    // The files missing here that did not come this time: where the folder could not be listed,
    // every one; else those it does not hold (the device that holds one has not sent it yet, or
    // could not: over the cap, file sync off there, the file gone there too). Counted once per
    // path, as the records name it. A record that gives no size is left out of the second count:
    // an empty file is never sent, so its absence from the folder says nothing.
    QSet<QString> notCome;
    if (!remote) {
        for (const int i : std::as_const(missing)) {
            if (!otherSize.contains(i)) {
                notCome.insert(handles[i].path);
            }
        }
        result.failed += static_cast<int>(notCome.size());
        co_return result;
    }
    // The files to fetch, by remote name in the order the names first appear, each with the
    // handles that point at it.
    QStringList order;
    QHash<QString, QList<int>> groups;
    for (const int i : std::as_const(missing)) {
        const QString& path = handles[i].path;
        QStringList names;
        if (origin.contains(path)) {
            names << origin.value(path);
        }
        if (otherSize.contains(i)) {
            // Only the file as recorded replaces a copy here.
            const RemoteFolder::File* listed = remote->find(names.first());
            if (!listed || listed->size != handles[i].size) {
                continue;
            }
        }
        names << remoteNameOf(path);
        // A copy downloaded on another device (its record came back in that device's bundle)
        // names the file it came from.
        if (const std::optional<QString> from = downloadedFrom(path)) {
            names << *from;
        }
        auto listed = std::find_if(names.cbegin(), names.cend(), [remote](const QString& n) { return remote->find(n); });
        if (listed == names.cend() && !otherSize.contains(i)) {
            // A record of a copy that came to another computer some other way (from a paired
            // computer): the folder holds the file under the name its first sender gave it.
            if (const std::optional<QString> first = listedCopyOf(*remote, path, handles[i].size, origin.value(path))) {
                names << *first;
                listed = names.cend() - 1;
            }
        }
        if (listed == names.cend()) {
            if (handles[i].size > 0) {
                notCome.insert(path);
            }
            continue;
        }
        auto it = groups.find(*listed);
        if (it == groups.end()) {
            order.append(*listed);
            it = groups.insert(*listed, {});
        }
        it->append(i);
    }
    result.failed += static_cast<int>(notCome.size());
    const QString folder = taskAttachmentFolder();
    if (!order.isEmpty() && !PrivateFiles::makeFolder(folder)) {
        throw std::runtime_error("cannot create the attachment folder");
    }

    for (const QString& name : std::as_const(order)) {
        const RemoteFolder::File* listed = remote->find(name);
        if (!listed) {
            continue;
        }
        std::optional<QByteArray> bytes;
        try {
            QCoro::Task<std::optional<QByteArray>> getting = m_client.get(kFilesFolder + QLatin1Char('/') + listed->name);
            bytes = co_await std::move(getting);
        } catch (...) {
            bytes.reset();
        }
        // A file replaced since the listing, or a reply cut short, is not the file listed: the
        // next run fetches it again.
        if (!bytes || (listed->size && bytes->size() != *listed->size)) {
            result.failed += 1;
            continue;
        }
        const QString localName = downloadName(name);
        // Two files of one name arriving within the same microsecond must not overwrite each
        // other: the stamp moves on to a free one.
        std::int64_t stamp = Clock::now().microsecondsSinceEpoch();
        QString newPath;
        do {
            newPath = folder + QLatin1Char('/') + QString::number(stamp++) + QLatin1Char('_') + localName;
        } while (QFileInfo::exists(newPath));
        WholeFile::write(newPath, *bytes, PrivateFiles::kFile);
        origin.insert(newPath, name);
        for (const int i : groups.value(name)) {
            handles[i].setPath(newPath);
        }
        result.bytes += bytes->size();
        result.files += 1;
    }
    if (result.files > 0 && afterDownload) {
        QCoro::Task<> after = afterDownload();
        co_await std::move(after);
    }
    co_return result;
}

QCoro::Task<WebDavFileResult> WebDavFiles::uploadMissing(DatabaseHelper& db, QList<Task> tasks, Index& index,
                                                         StringMap& origin, std::int64_t monthUploaded)
{
    WebDavFileResult result;
    const QList<AttachmentHandle> handles = collectAttachments(db, tasks);
    if (handles.isEmpty()) {
        co_return result;
    }
    QSet<QString> paths;
    for (const AttachmentHandle& h : handles) {
        if (!h.path.isEmpty()) {
            paths.insert(h.path);
        }
    }
    origin.removeIf([&paths](const StringMap::iterator& it) { return !paths.contains(it.key()); });

    bool folderMade = false;
    for (const AttachmentHandle& h : handles) {
        const std::optional<QString> file = localFile(h.path);
        if (!file) {
            continue;
        }
        const std::int64_t size = QFileInfo(*file).size();
        if (size < 1) {
            continue;
        }
        const QString name = origin.contains(h.path) ? origin.value(h.path) : remoteNameOf(h.path);
        QCoro::Task<RemoteFolder*> listing = remoteFolder();
        RemoteFolder* remote = co_await std::move(listing);
        bool present = index.contains(name) && index.value(name) == size;
        if (remote) {
            // The folder says what it holds; the index only stands in for sizes it does not list.
            const RemoteFolder::File* listed = remote->find(name);
            present = listed && (listed->size ? *listed->size == size : present);
            if (present) {
                index.insert(name, size);
            } else {
                index.remove(name);
            }
        }
        if (!present && remote && !origin.contains(h.path)) {
            // A copy of a file the folder holds under another name (it came here from a paired
            // computer, or under another path): that name is its name from now on.
            if (const std::optional<QString> held = listedCopyOf(*remote, h.path, size, QString())) {
                origin.insert(h.path, *held);
                index.insert(*held, size);
                continue;
            }
        }
        if (present) {
            continue;
        }
        if (remote) {
            const RemoteFolder::File* listed = remote->find(name);
            if (listed && listed->size) {
                // Listed at another size. Of the two, the copy of the size recorded is the file
                // as attached: a copy of another size never goes over it (a change made here, or
                // a download of a damaged copy, which the download step replaces), and a
                // downloaded copy goes over another only when it is that copy.
                const bool recorded = h.size > 0;
                if (recorded && *listed->size == h.size) {
                    continue;
                }
                if (origin.contains(h.path) && !(recorded && size == h.size)) {
                    continue;
                }
            }
        }
        if (size > kMaxFileBytes || monthUploaded + result.bytes + size > kMonthlyUploadBytes) {
            result.skipped += 1;
            continue;
        }
        QFile in(*file);
        if (!in.open(QIODevice::ReadOnly)) {
            result.failed += 1;
            continue;
        }
        const QByteArray bytes = in.readAll();
        in.close();
        if (bytes.size() != size) {
            result.failed += 1;
            continue;
        }
        if (!folderMade) {
            // Made before the first file only: a run with nothing to send costs no request here.
            folderMade = true;
            try {
                QCoro::Task<> making = m_client.ensureDirectory(kFilesFolder);
                co_await std::move(making);
            } catch (...) {
                // The PUTs then fail one by one.
            }
        }
        try {
            QCoro::Task<std::optional<QString>> putting = m_client.put(kFilesFolder + QLatin1Char('/') + name, bytes);
            co_await std::move(putting);
        } catch (...) {
            result.failed += 1;
            continue;
        }
        index.insert(name, size);
        if (remote) {
            remote->add({name, size});
        }
        result.files += 1;
        result.bytes += size;
    }
    // A later step lists the folder afresh.
    m_remote.reset();
    m_remoteListed = false;
    co_return result;
}

QCoro::Task<void> WebDavFiles::flushCourseMounts(DatabaseHelper& db)
{
    // Into the mounts as they are now, not the copies read before the downloads: what the student
    // added to a course meanwhile stays.
    QHash<QString, QString> repointed;
    repointed.swap(m_mounts->repointed);
    for (MountCopies::Mount& m : m_mounts->mounts) {
        m.changed = false;
    }
    QCoro::Task<> repointing = repointMountAttachments(db, std::move(repointed));
    co_await std::move(repointing);
}
