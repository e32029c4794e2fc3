#include "mod/backup/data_bundle.h"

#include "mod/course_mount_item_keys.h"
#include "model/course_id_map.h"
#include "model/json_fields.h"
#include "model/task_json.h"
#include "utils/clock.h"
#include "utils/iso_text.h"
#include "utils/json.h"
#include "utils/json_utils.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

DataBundle::DataBundle() : exportedAt(Clock::now()) {}
DataBundle::DataBundle(const DataBundle&) = default;
DataBundle::DataBundle(DataBundle&&) noexcept = default;
DataBundle& DataBundle::operator=(const DataBundle&) = default;
DataBundle& DataBundle::operator=(DataBundle&&) noexcept = default;
DataBundle::~DataBundle() = default;

namespace {

constexpr int kMaxDepth = 1024;

Json bundleText(const QString& s)
{
    return toStdString(s);
}

// Deeper nesting than any bundle holds is refused before parsing: the reader would take it, but
// writing such a value back (and freeing it) recurses once per level.
bool nestsTooDeep(QByteArrayView bytes)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : bytes) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxDepth) {
                return true;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

const Json& listMember(const Json& object, const char* key)
{
    static const Json empty = Json::array();
    const Json& value = jsonfields::member(object, key);
    return value.is_array() ? value : empty;
}

const Json& objectMember(const Json& object, const char* key)
{
    static const Json empty = Json::object();
    const Json& value = jsonfields::member(object, key);
    return value.is_object() ? value : empty;
}

// The text form of any JSON value: a text as it is, anything else as its compact JSON
// (12 → "12", true → "true").
QString bundleTextOf(const Json& value)
{
    if (value.is_string()) {
        return toQString(value.get_ref<const std::string&>());
    }
    return toQString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::optional<std::int64_t> bundleIntegerOf(const Json& value)
{
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(u);
        }
    }
    return std::nullopt;
}

// An integer as it is, a fraction truncated towards zero, anything else none.
std::optional<std::int64_t> numberSetting(const Json& settings, const char* key)
{
    const Json& value = jsonfields::member(settings, key);
    if (const auto i = bundleIntegerOf(value)) {
        return *i;
    }
    if (value.is_number_float()) {
        const double d = std::trunc(value.get<double>());
        constexpr double limit = 9223372036854775808.0;  // 2^63
        if (std::isfinite(d) && d < limit && d >= -limit) {
            return static_cast<std::int64_t>(d);
        }
    }
    return std::nullopt;
}

Json stampsJson(const QMap<QString, DateTime>& stamps)
{
    Json out = Json::object();
    for (auto it = stamps.cbegin(); it != stamps.cend(); ++it) {
        out[toStdString(it.key())] = isoTextWithOffsetUtf8(it.value());
    }
    return out;
}

QMap<QString, DateTime> stampsOf(const Json& object)
{
    QMap<QString, DateTime> out;
    if (!object.is_object()) {
        return out;
    }
    for (const auto& [key, value] : object.items()) {
        if (const std::optional<DateTime> at = asLocalDateTime(value)) {
            out.insert(toQString(key), *at);
        }
    }
    return out;
}

bool isColor(const Json& value)
{
    const std::optional<std::int64_t> color = bundleIntegerOf(value);
    return color && *color >= 0 && *color <= 0xFFFFFFFFLL;
}

// Drops the stamps of items the bundle's lists say nothing readable about. A stamp beside a list
// that lacks its item is a removal; without the list, or beside an entry of it that cannot be
// read, it would remove what the sender still holds (or never said).
void keepStampsSaid(ItemStamps& stamps, const Json& doc, const DataBundle& b)
{
    const auto keepOnly = [](QMap<QString, DateTime>& kind, const auto& held) {
        for (auto it = kind.begin(); it != kind.end();) {
            it = held(it.key()) ? std::next(it) : kind.erase(it);
        }
    };

    // Tags: an element that is not a text may be any of them.
    const Json& tags = jsonfields::member(doc, "tags");
    if (!tags.is_array()) {
        stamps.tags.clear();
    } else if (!std::all_of(tags.cbegin(), tags.cend(), [](const Json& e) { return e.is_string(); })) {
        keepOnly(stamps.tags, [&b](const QString& tag) { return b.tags.contains(tag); });
    }

    const Json& colors = jsonfields::member(doc, "tagColors");
    if (!colors.is_object()) {
        stamps.tagColors.clear();
    } else {
        for (const auto& [key, value] : colors.items()) {
            if (!isColor(value)) {
                stamps.tagColors.remove(toQString(key));
            }
        }
    }

    // Mapping rows by their "id1"; a row without a readable one may be any of them.
    const Json& settings = jsonfields::member(doc, "settings");
    const Json& rows = settings.is_object() ? jsonfields::member(settings, "courseIdMapping") : settings;
    if (!rows.is_array()) {
        stamps.courseIdMapping.clear();
        return;
    }
    QSet<QString> readable;
    bool anyUnnamed = false;
    for (const Json& row : rows) {
        try {
            readable.insert(CourseIdMap::fromJson(row).id1);
        } catch (...) {
            const Json& id = row.is_object() ? jsonfields::member(row, "id1") : row;
            if (row.is_object() && id.is_string()) {
                stamps.courseIdMapping.remove(bundleTextOf(id));
            } else {
                anyUnnamed = true;
            }
        }
    }
    if (anyUnnamed) {
        keepOnly(stamps.courseIdMapping, [&readable](const QString& id) { return readable.contains(id); });
    }
}

// Drops the stamps of course-mount items the bundle says nothing readable about: a stamp of an
// item missing from its course's mount is a removal, so beside a mount that holds an element the
// merge cannot read (or without the list of mounts) it would remove what the sender still holds.
void keepMountStampsSaid(QMap<QString, DateTime>& stamps, const Json& mounts)
{
    if (!mounts.is_array()) {
        stamps.clear();
        return;
    }
    QSet<QString> held;
    QStringList unclear;
    for (const Json& mount : mounts) {
        const Json& id = mount.is_object() ? jsonfields::member(mount, "courseId") : mount;
        if (!mount.is_object() || !id.is_string()) {
            // Any course's items may be in it.
            unclear.append(QString());
            continue;
        }
        const QString courseId = bundleTextOf(id);
        bool readable = true;
        const Json& attachments = jsonfields::member(mount, "attachments");
        const Json& comments = jsonfields::member(mount, "comments");
        if ((!attachments.is_null() && !attachments.is_array()) || (!comments.is_null() && !comments.is_array())) {
            readable = false;
        }
        if (attachments.is_array()) {
            const QStringList keys = CourseMountItemKeys::attachmentKeysOf(courseId, attachments);
            for (std::size_t i = 0; i < attachments.size(); ++i) {
                const Json& a = attachments[i];
                const Json& path = a.is_object() ? jsonfields::member(a, "path") : a;
                if (!a.is_object() || !path.is_string() || path.get_ref<const std::string&>().empty()) {
                    readable = false;
                    continue;
                }
                held.insert(keys[static_cast<qsizetype>(i)]);
            }
        }
        if (comments.is_array()) {
            for (const Json& c : comments) {
                if (!c.is_object()) {
                    readable = false;
                    continue;
                }
                held.insert(CourseMountItemKeys::commentKeyOf(courseId, c));
            }
        }
        if (!readable) {
            unclear.append(courseId + QLatin1Char('|'));
        }
    }
    for (auto it = stamps.begin(); it != stamps.end();) {
        const QString& key = it.key();
        const bool doubtful = !held.contains(key) && std::any_of(unclear.cbegin(), unclear.cend(), [&key](const QString& prefix) {
            return key.startsWith(prefix);
        });
        it = doubtful ? stamps.erase(it) : std::next(it);
    }
}

}  // namespace

Json DataBundle::toJson() const
{
    Json out = Json::object();
    out["format"] = bundleText(kFormat);
    out["version"] = kVersion;
    out["exportedAt"] = isoTextWithOffsetUtf8(exportedAt);
    out["deviceId"] = bundleText(deviceId);

    Json& taskList = out["tasks"] = Json::array();
    taskList.get_ref<Json::array_t&>().reserve(static_cast<std::size_t>(tasks.size()));
    for (const Task& task : tasks) {
        taskList.push_back(TaskJson::taskToJson(task));
    }
    Json& tombstoneList = out["tombstones"] = Json::array();
    for (const TaskTombstone& tombstone : tombstones) {
        tombstoneList.push_back(tombstone.toJson());
    }
    Json& tagList = out["tags"] = Json::array();
    for (const QString& tag : tags) {
        tagList.push_back(bundleText(tag));
    }
    Json& colors = out["tagColors"] = Json::object();
    for (auto it = tagColors.cbegin(); it != tagColors.cend(); ++it) {
        colors[toStdString(it.key())] = it.value();
    }
    Json& sessions = out["focusSessions"] = Json::array();
    sessions.get_ref<Json::array_t&>().reserve(static_cast<std::size_t>(focusSessions.size()));
    for (const FocusSession& session : focusSessions) {
        sessions.push_back(session.toJson());
    }
    Json& devices = out["focusSessionDevices"] = Json::object();
    for (auto it = focusSessionDevices.cbegin(); it != focusSessionDevices.cend(); ++it) {
        devices[toStdString(it.key())] = bundleText(it.value());
    }
    Json& deleted = out["focusDeletedUids"] = Json::array();
    for (const QString& uid : focusDeletedUids) {
        deleted.push_back(bundleText(uid));
    }
    Json& mounts = out["courseMounts"] = Json::array();
    mounts.get_ref<Json::array_t&>().assign(courseMounts.cbegin(), courseMounts.cend());
    Json& mountDeleted = out["courseMountDeleted"] = Json::array();
    for (const QString& key : courseMountDeleted) {
        mountDeleted.push_back(bundleText(key));
    }
    Json& secretMap = out["secrets"] = Json::object();
    for (const auto& [key, value] : SyncSecrets::filter(secrets)) {
        secretMap[toStdString(key)] = bundleText(value);
    }

    // A setting the bundle does not carry (it came without one) is left out.
    Json settings = Json::object();
    if (reminderMode) {
        settings["reminderMode"] = *reminderMode;
    }
    if (alarmTheme) {
        settings["alarmTheme"] = bundleText(*alarmTheme);
    }
    if (focusWorkMinutes) {
        settings["focusWorkMinutes"] = *focusWorkMinutes;
    }
    if (focusRestMinutes) {
        settings["focusRestMinutes"] = *focusRestMinutes;
    }
    if (focusRestNotify) {
        settings["focusRestNotify"] = *focusRestNotify;
    }
    if (reminderLeadMinutes) {
        settings["reminderLeadMinutes"] = *reminderLeadMinutes;
    }
    if (brightnessMode) {
        settings["brightnessMode"] = *brightnessMode;
    }
    Json& mapping = settings["courseIdMapping"] = Json::array();
    for (const Json& row : courseIdMapping) {
        mapping.push_back(row);
    }
    out["settings"] = std::move(settings);
    if (focusSenderOpenUids) {
        Json& open = out["focusSenderOpenUids"] = Json::array();
        for (const QString& uid : *focusSenderOpenUids) {
            open.push_back(bundleText(uid));
        }
    }
    if (changedAt) {
        Json& stamps = out["changedAt"] = Json::object();
        stamps["settings"] = stampsJson(changedAt->settings);
        stamps["tags"] = stampsJson(changedAt->tags);
        stamps["tagColors"] = stampsJson(changedAt->tagColors);
        stamps["courseIdMapping"] = stampsJson(changedAt->courseIdMapping);
    }
    if (courseMountChangedAt) {
        out["courseMountChangedAt"] = stampsJson(*courseMountChangedAt);
    }
    return out;
}

namespace {

// Appends `element`'s two-space text as an element of a list that is a member of the top-level
// object: every line four spaces further in. A text value never holds a raw line break (the
// writer escapes it), so each "\n" starts a line.
void appendIndented(std::string& out, const Json& element)
{
    const std::string bundleText = element.dump(2, ' ', false, Json::error_handler_t::replace);
    out += "    ";
    std::size_t from = 0;
    for (std::size_t nl = bundleText.find('\n'); nl != std::string::npos; nl = bundleText.find('\n', from)) {
        out.append(bundleText, from, nl + 1 - from);
        out += "    ";
        from = nl + 1;
    }
    out.append(bundleText, from, std::string::npos);
}

// Replaces the empty list of a top-level member in the skeleton's text with its elements.
template <class List, class ToJson>
void spliceList(std::string& skeleton, const char* key, const List& list, ToJson toJson)
{
    if (list.isEmpty()) {
        return;
    }
    const std::string marker = std::string("\n  \"") + key + "\": []";
    const std::size_t at = skeleton.find(marker);
    if (at == std::string::npos) {
        return;
    }
    std::string bundleText = "[\n";
    bool first = true;
    for (const auto& item : list) {
        if (!first) {
            bundleText += ",\n";
        }
        first = false;
        appendIndented(bundleText, toJson(item));
    }
    bundleText += "\n  ]";
    const std::size_t listAt = at + marker.size() - 2;
    skeleton.replace(listAt, 2, bundleText);
}

}  // namespace

QByteArray DataBundle::encode() const
{
    // The same text as the whole tree's two-space dump, made without holding the tree of every
    // task and session at once: the skeleton is written with the two long lists empty, and each
    // task and session is written on its own into its place.
    DataBundle skeleton;
    skeleton.exportedAt = exportedAt;
    skeleton.deviceId = deviceId;
    skeleton.tombstones = tombstones;
    skeleton.tags = tags;
    skeleton.tagColors = tagColors;
    skeleton.reminderMode = reminderMode;
    skeleton.alarmTheme = alarmTheme;
    skeleton.focusSessionDevices = focusSessionDevices;
    skeleton.focusDeletedUids = focusDeletedUids;
    skeleton.focusWorkMinutes = focusWorkMinutes;
    skeleton.focusRestMinutes = focusRestMinutes;
    skeleton.focusRestNotify = focusRestNotify;
    skeleton.reminderLeadMinutes = reminderLeadMinutes;
    skeleton.brightnessMode = brightnessMode;
    skeleton.courseIdMapping = courseIdMapping;
    skeleton.courseMounts = courseMounts;
    skeleton.courseMountDeleted = courseMountDeleted;
    skeleton.secrets = secrets;
    skeleton.focusSenderOpenUids = focusSenderOpenUids;
    skeleton.changedAt = changedAt;
    skeleton.courseMountChangedAt = courseMountChangedAt;
    std::string s = skeleton.toJson().dump(2, ' ', false, Json::error_handler_t::replace);
    spliceList(s, "focusSessions", focusSessions, [](const FocusSession& f) { return f.toJson(); });
    spliceList(s, "tasks", tasks, [](const Task& t) { return TaskJson::taskToJson(t); });
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

QByteArray DataBundle::encodeCompact() const
{
    const std::string s = toJson().dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

std::optional<DataBundle> DataBundle::decode(QByteArrayView bytes)
{
    try {
        if (nestsTooDeep(bytes)) {
            return std::nullopt;
        }
        const Json doc = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
        if (!doc.is_object()) {
            return std::nullopt;
        }
        const Json& format = jsonfields::member(doc, "format");
        if (!format.is_string() || format.get_ref<const std::string&>() != toStdString(kFormat)) {
            return std::nullopt;
        }

        DataBundle b;
        const Json& exported = jsonfields::member(doc, "exportedAt");
        const auto at = exported.is_string() ? parseIso8601(bundleTextOf(exported)) : std::nullopt;
        b.exportedAt = at ? at->toLocal() : Clock::now();
        const Json& device = jsonfields::member(doc, "deviceId");
        b.deviceId = device.is_string() ? bundleTextOf(device) : QString();

        for (const Json& element : listMember(doc, "tasks")) {
            if (element.is_object()) {
                if (auto task = TaskJson::taskFromJson(element)) {
                    b.tasks.append(std::move(*task));
                }
            }
        }
        for (const Json& element : listMember(doc, "tombstones")) {
            if (element.is_object()) {
                if (auto tombstone = TaskTombstone::fromJson(element)) {
                    b.tombstones.append(std::move(*tombstone));
                }
            }
        }
        for (const Json& element : listMember(doc, "tags")) {
            if (element.is_string()) {
                b.tags.append(bundleTextOf(element));
            }
        }
        for (const auto& [key, value] : objectMember(doc, "tagColors").items()) {
            if (const auto color = bundleIntegerOf(value)) {
                b.tagColors.insert(toQString(key), *color);
            }
        }
        for (const Json& element : listMember(doc, "focusSessions")) {
            if (element.is_object()) {
                if (auto session = FocusSession::fromJsonChecked(element)) {
                    b.focusSessions.append(std::move(*session));
                }
            }
        }
        for (const auto& [key, value] : objectMember(doc, "focusSessionDevices").items()) {
            b.focusSessionDevices.insert(toQString(key), bundleTextOf(value));
        }
        for (const Json& element : listMember(doc, "focusDeletedUids")) {
            b.focusDeletedUids.append(bundleTextOf(element));
        }
        for (const Json& element : listMember(doc, "courseMounts")) {
            if (element.is_object()) {
                b.courseMounts.push_back(element);
            }
        }
        for (const Json& element : listMember(doc, "courseMountDeleted")) {
            b.courseMountDeleted.append(bundleTextOf(element));
        }
        SyncSecrets::Map secrets;
        for (const auto& [key, value] : objectMember(doc, "secrets").items()) {
            if (value.is_string()) {
                secrets.append({toQString(key), bundleTextOf(value)});
            }
        }
        b.secrets = SyncSecrets::filter(secrets);

        // A setting the bundle does not carry readably is absent: it says nothing about it.
        const Json& settings = objectMember(doc, "settings");
        b.reminderMode = numberSetting(settings, "reminderMode");
        const Json& theme = jsonfields::member(settings, "alarmTheme");
        b.alarmTheme = theme.is_string() ? std::optional<QString>(bundleTextOf(theme)) : std::nullopt;
        b.focusWorkMinutes = numberSetting(settings, "focusWorkMinutes");
        b.focusRestMinutes = numberSetting(settings, "focusRestMinutes");
        const Json& notify = jsonfields::member(settings, "focusRestNotify");
        b.focusRestNotify = notify.is_boolean() ? std::optional<bool>(notify.get<bool>()) : std::nullopt;
        b.reminderLeadMinutes = numberSetting(settings, "reminderLeadMinutes");
        b.brightnessMode = numberSetting(settings, "brightnessMode");
        for (const Json& element : listMember(settings, "courseIdMapping")) {
            if (element.is_object()) {
                b.courseIdMapping.push_back(element);
            }
        }
        // Anything but a list is a sender that said nothing readable.
        if (const Json& open = jsonfields::member(doc, "focusSenderOpenUids"); open.is_array()) {
            QStringList uids;
            for (const Json& element : open) {
                uids.append(bundleTextOf(element));
            }
            b.focusSenderOpenUids = std::move(uids);
        }
        // Anything but an object is a sender that keeps no stamps (an older copy).
        if (const Json& stamps = jsonfields::member(doc, "changedAt"); stamps.is_object()) {
            ItemStamps read;
            read.settings = stampsOf(jsonfields::member(stamps, "settings"));
            read.tags = stampsOf(jsonfields::member(stamps, "tags"));
            read.tagColors = stampsOf(jsonfields::member(stamps, "tagColors"));
            read.courseIdMapping = stampsOf(jsonfields::member(stamps, "courseIdMapping"));
            keepStampsSaid(read, doc, b);
            b.changedAt = std::move(read);
        }
        // Anything but an object is a sender that keeps no course-mount stamps. A stamp of an
        // item the bundle does not hold is a removal; without the list of mounts it would remove
        // what the sender may still hold.
        if (const Json& stamps = jsonfields::member(doc, "courseMountChangedAt"); stamps.is_object()) {
            QMap<QString, DateTime> read = stampsOf(stamps);
            keepMountStampsSaid(read, jsonfields::member(doc, "courseMounts"));
            b.courseMountChangedAt = std::move(read);
        }
        return b;
    } catch (...) {
        // Nothing above throws on any parsed value; a failed allocation still gives no bundle.
        return std::nullopt;
    }
}
