#include "mod/sync/webdav_files.h"

// Every awaited call is made in a statement of its own: g++ 12 may destroy a temporary of the
// co_await's own full expression twice.

#include "database/database_helper.h"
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
#include <QSet>
#include <QUrl>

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

WebDavFiles::WebDavFiles(WebDavClient& client) : m_client(client), m_mounts(std::make_unique<MountCopies>()) {}

WebDavFiles::~WebDavFiles() = default;

QString WebDavFiles::sanitize(const QString& name)
{
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        const bool keep = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '-' ||
                          u == '.' || u == '_' || u >= 128;
        out.append(keep ? c : QLatin1Char('_'));
    }
    if (out.isEmpty()) {
        return QStringLiteral("file");
    }
    constexpr int kMax = 60;
    if (out.size() <= kMax) {
        return out;
    }
    const qsizetype dot = out.lastIndexOf(QLatin1Char('.'));
    if (dot > 0 && out.size() - dot <= 8) {
        const QString extension = out.mid(dot);
        return out.left(kMax - extension.size()) + extension;
    }
    return out.left(kMax);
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
            handles.append({ref->path, [ref](const QString& p) { ref->path = p; }});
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
            handles.append({path, [copies, i, j, path](const QString& newPath) {
                                MountCopies::Mount& m = copies->mounts[i];
                                m.value["attachments"][j]["path"] = toStdString(newPath);
                                m.changed = true;
                                copies->repointed.insert(path, newPath);
                            }});
        }
    }
    return handles;
}

QCoro::Task<QStringList> WebDavFiles::remoteNames()
{
    QStringList names;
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
                names.append(name);
            }
        }
    } catch (...) {
        names.clear();
    }
    co_return names;
}

QCoro::Task<WebDavFileResult> WebDavFiles::downloadMissing(DatabaseHelper& db, QList<Task> tasks,
                                                           std::function<QCoro::Task<void>()> afterDownload,
                                                           StringMap& origin)
{
    WebDavFileResult result;
    const QList<AttachmentHandle> handles = collectAttachments(db, tasks);
    QStringList order;
    QHash<QString, QList<int>> groups;
    for (int i = 0; i < handles.size(); ++i) {
        const QString& path = handles[i].path;
        if (path.isEmpty() || localFile(path)) {
            continue;
        }
        const QString name = origin.contains(path) ? origin.value(path) : remoteNameOf(path);
        auto it = groups.find(name);
        if (it == groups.end()) {
            order.append(name);
            it = groups.insert(name, {});
        }
        it->append(i);
    }
    if (order.isEmpty()) {
        co_return result;
    }

    QCoro::Task<QStringList> listing = remoteNames();
    const QStringList listed = co_await std::move(listing);
    if (listed.isEmpty()) {
        co_return result;
    }
    const QSet<QString> present(listed.cbegin(), listed.cend());
    const QString folder = taskAttachmentFolder();
    if (!PrivateFiles::makeFolder(folder)) {
        throw std::runtime_error("cannot create the attachment folder");
    }

    for (const QString& name : std::as_const(order)) {
        if (!present.contains(name)) {
            continue;
        }
        std::optional<QByteArray> bytes;
        try {
            QCoro::Task<std::optional<QByteArray>> getting = m_client.get(kFilesFolder + QLatin1Char('/') + name);
            bytes = co_await std::move(getting);
        } catch (...) {
            bytes.reset();
        }
        if (!bytes) {
            continue;
        }
        const qsizetype underscore = name.indexOf(QLatin1Char('_'));
        const QString rest = underscore < 0 ? name : name.mid(underscore + 1);
        const QString localName = rest.isEmpty() ? QStringLiteral("attachment") : sanitize(rest);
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
        const QString name = origin.contains(h.path) ? origin.value(h.path) : remoteNameOf(h.path);
        const bool alreadyThere = index.contains(name) && index.value(name) == size;
        if (size < 1 || alreadyThere) {
            continue;
        }
        if (size > kMaxFileBytes || monthUploaded + result.bytes + size > kMonthlyUploadBytes) {
            result.skipped += 1;
            continue;
        }
        QFile in(*file);
        if (!in.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray bytes = in.readAll();
        in.close();
        if (bytes.size() != size) {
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
            continue;
        }
        index.insert(name, size);
        result.files += 1;
        result.bytes += size;
    }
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
