#pragma once

#include "database/sync_secrets.h"
#include "model/focus_session.h"
#include "model/task.h"
#include "model/task_tombstone.h"
#include "utils/date_time.h"
#include "utils/json_fwd.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

// The one exchange document of the student's own data: export files, the before-import backup,
// the WebDAV folder and the LAN peers all carry it. A plain record, filled when it is built.
//
// Its JSON form is an object whose members stand in this order:
//   "format" ("velkaro-mod"), "version" (2), "exportedAt" (local ISO-8601, microseconds when not
//   zero), "deviceId", "tasks" (task JSON), "tombstones", "tags", "tagColors", "focusSessions",
//   "focusSessionDevices", "focusDeletedUids", "courseMounts", "courseMountDeleted", "secrets",
//   and last "settings": {"reminderMode", "alarmTheme", "focusWorkMinutes", "focusRestMinutes",
//   "focusRestNotify", "reminderLeadMinutes", "brightnessMode", "courseIdMapping"}, then, only
//   when the sender says it, "focusSenderOpenUids", "changedAt" (ItemStamps) and
//   "courseMountChangedAt". Older copies read past those last members.
//
// The times that order changes across devices (a task's "createdAt" and "updatedAt", a
// tombstone's "deletedAt", a focus session's "startedAt" and "endedAt", "exportedAt" and the
// stamps of "changedAt") are written with their zone's offset; a time without one (an older
// copy's) reads as this device's local time.
//
// Reading refuses only text that is not JSON (or nested deeper than 1024 levels), a value that
// is not an object, and a "format" other than "velkaro-mod". Every other member is read on its
// own: a bad member takes its default, a bad list element is skipped, and a setting that is
// missing or not of its type is absent (the bundle says nothing about it).

// When each setting, library tag, tag colour and course-id mapping row last changed on the
// device that built the bundle, as its change stamp (ChangeStamp). An item stamped here but
// missing from its list ("tags", "tagColors", the mapping) was removed at that moment; an item
// without a stamp has not changed there since that device began to keep stamps. Reading drops
// the stamps of a kind whose list the bundle lacks (or holds as something else), and those of an
// entry it holds unreadably (a colour that is not 32 bits, a row that is not three texts; of all
// the items missing from the list when the entry does not say which it is). JSON:
// {"settings": {name: time}, "tags": {tag: time}, "tagColors": {tag: time},
//  "courseIdMapping": {id1: time}}.
struct ItemStamps {
    QMap<QString, DateTime> settings;
    QMap<QString, DateTime> tags;
    QMap<QString, DateTime> tagColors;
    QMap<QString, DateTime> courseIdMapping;

    bool isEmpty() const { return settings.isEmpty() && tags.isEmpty() && tagColors.isEmpty() && courseIdMapping.isEmpty(); }
    friend bool operator==(const ItemStamps&, const ItemStamps&) = default;
};

class DataBundle {
public:
    static inline const QString kFormat = QStringLiteral("velkaro-mod");
    static constexpr int kVersion = 2;

    DataBundle();
    DataBundle(const DataBundle&);
    DataBundle(DataBundle&&) noexcept;
    DataBundle& operator=(const DataBundle&);
    DataBundle& operator=(DataBundle&&) noexcept;
    ~DataBundle();

    Json toJson() const;
    // The JSON text, two spaces a level, one member or element a line, UTF-8 as is.
    QByteArray encode() const;
    // The same object on one line (for peers on the local network).
    QByteArray encodeCompact() const;
    // None for text that is not a JSON object of this format; never throws.
    static std::optional<DataBundle> decode(QByteArrayView text);

    DateTime exportedAt;
    QString deviceId;
    QList<Task> tasks;
    QList<TaskTombstone> tombstones;
    QStringList tags;
    // Tag → 32-bit ARGB colour as the sender wrote it.
    QMap<QString, std::int64_t> tagColors;
    // The settings: none where the bundle carries no readable value (it says nothing then).
    std::optional<std::int64_t> reminderMode = 0;
    std::optional<QString> alarmTheme = QStringLiteral("lanxi");
    QList<FocusSession> focusSessions;
    QMap<QString, QString> focusSessionDevices;
    QStringList focusDeletedUids;
    std::optional<std::int64_t> focusWorkMinutes = 60;
    std::optional<std::int64_t> focusRestMinutes = 15;
    std::optional<bool> focusRestNotify = true;
    std::optional<std::int64_t> reminderLeadMinutes = 30;
    // 0 system, 1 light, 2 dark; other values are carried and never applied.
    std::optional<std::int64_t> brightnessMode = 0;
    // Rows {"id1", "id2", "comment"} as they came.
    std::vector<Json> courseIdMapping;
    // {"courseId", "attachments", "comments"} per course, as they came.
    std::vector<Json> courseMounts;
    QStringList courseMountDeleted;
    // The uids of the open sessions the sending install started itself (its own list of them),
    // as a JSON list of texts. None when the sender did not say: an older copy, or a bundle
    // without an open session. An import tells by it whose run an open session is; no merge
    // adds it to this install's own list.
    std::optional<QStringList> focusSenderOpenUids;
    // The change stamps of the settings and of the items of the shared lists; none in a bundle
    // of an older copy, which keeps none.
    std::optional<ItemStamps> changedAt;
    // When each course-mount attachment and comment last changed on the sending device
    // (CourseMountStamps), by item key: one in "courseMounts" was added then, one in none was
    // removed then. JSON {key: time}. None in a bundle of an older copy, whose course mounts
    // merge by its removal keys alone ("courseMountDeleted"), which hold for ever. Bundles built
    // here list in "courseMountDeleted" only the keys of items they do not hold, so that an
    // older copy takes a removal but never drops an item attached again since.
    std::optional<QMap<QString, DateTime>> courseMountChangedAt;
    // Always SyncSecrets::filter'ed on the way in and out. Bundles this program builds leave it
    // empty; older copies may still send some.
    SyncSecrets::Map secrets;
};
