// DataBackup::applyMerge: writing a merge result into the list and the stores, only what differs.

#include "mod/backup/data_backup.h"

#include "database/adapters/focus_session_adapter.h"
#include "database/adapters/stored_record.h"
#include "database/adapters/stored_values.h"
#include "database/data_change.h"
#include "database/database_helper.h"
#include "mod/backup/change_ledger.h"
#include "mod/backup/item_merge.h"
#include "mod/backup/merge_queue.h"
#include "mod/backup/settings_exchange.h"
#include "mod/course_mount_item_keys.h"
#include "mod/course_mount_stamps.h"
#include "mod/course_mount_store.h"
#include "mod/course_mount_tombstone.h"
#include "mod/database_mod_ext.h"
#include "mod/sync/webdav_config.h"
#include "model/focus_device.h"
#include "utils/json.h"
#include "utils/json_text.h"
#include "utils/locator.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <limits>
#include <set>

namespace {

// Everything an apply writes, worked out against the stores and the list before anything is
// written.
struct Writes {
    bool tasks = false;
    std::optional<QList<TaskTombstone>> tombstones;
    QList<FocusSession> sessionsToPut;
    QStringList sessionsToDelete;
    QMap<QString, QString> newLabels;
    QStringList newDeletedSessions;
    QStringList newMountKeys;
    std::vector<std::pair<QString, Json>> mountsToPut;
    QMap<QString, DateTime> mountStamps;
    // The settings and list items taken in, and what the stores get of them.
    ItemMerge::Outcome items;
    std::optional<QStringList> tags;
    std::optional<QMap<QString, std::uint32_t>> colors;
    std::optional<std::int64_t> reminderMode;
    std::optional<QString> alarmTheme;
    std::optional<int> focusWorkMinutes;
    std::optional<int> focusRestMinutes;
    std::optional<bool> focusRestNotify;
    std::optional<int> reminderLeadMinutes;
    std::optional<BrightnessMode> brightness;
    std::optional<QList<CourseIdMap>> courseIdMapping;
    SyncSecrets::Map secrets;
    // A sync's settings that hold the same value on both sides once this is written.
    QMap<QString, Json> exchanged;

    bool storesOtherThanTasks() const
    {
        return tombstones || !sessionsToPut.isEmpty() || !sessionsToDelete.isEmpty() || !newLabels.isEmpty() ||
            !newDeletedSessions.isEmpty() || !newMountKeys.isEmpty() || !mountsToPut.empty() || !mountStamps.isEmpty() ||
            !items.isEmpty() ||
            !secrets.isEmpty();
    }
    bool isEmpty() const { return !tasks && !storesOtherThanTasks(); }
};

bool sameTombstones(const QList<TaskTombstone>& a, const QList<TaskTombstone>& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].uid != b[i].uid || a[i].deletedAt != b[i].deletedAt || a[i].timeSpent != b[i].timeSpent) {
            return false;
        }
    }
    return true;
}

std::optional<int> asInt(std::int64_t v)
{
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(v);
}

// The course mounts of the box as objects {"courseId", "attachments", "comments"}, in box order.
std::vector<Json> storedMounts(DatabaseHelper& db, QHash<QString, Json>* storedValues)
{
    std::vector<Json> out;
    // As the program sees them: a change the disk refused and that is kept in memory is part of
    // what the merge keeps.
    for (const auto& [key, value] : DatabaseHelper::entries(db.courseMountBox())) {
        const QString id = toQString(key.isString() ? key.asString() : key.toString());
        Json mount = Json::object();
        mount["courseId"] = toStdString(id);
        Json stored = value ? courseMountValueToJson(*value) : Json();
        if (stored.is_object()) {
            for (const auto& [name, member] : stored.items()) {
                if (name != "courseId") {
                    mount[name] = member;
                }
            }
        }
        storedValues->insert(id, std::move(stored));
        out.push_back(std::move(mount));
    }
    return out;
}

// Whether a bundle says anything about course mounts: mounts, removal keys or stamps. One
// without mounts but with removals is one whose device removed the last item of its last mount.
bool saysAboutMounts(const DataBundle& bundle)
{
    return !bundle.courseMounts.empty() || !bundle.courseMountDeleted.isEmpty() ||
        (bundle.courseMountChangedAt && !bundle.courseMountChangedAt->isEmpty());
}

// What a merge writes of the course mounts: the mounts whose value differs from the stored one,
// the removal keys new here, and the stamps to keep.
struct MountWrites {
    std::vector<std::pair<QString, Json>> puts;
    QStringList newKeys;
    QMap<QString, DateTime> stamps;
};

MountWrites planMounts(const std::vector<Json>& localMounts, const QHash<QString, Json>& storedValues,
                       const QStringList& localKeys, const QMap<QString, DateTime>& localStamps, const DataBundle& bundle)
{
    MountWrites out;
    DataMerge::MountSide local;
    local.mounts = localMounts;
    local.removedKeys = QSet<QString>(localKeys.cbegin(), localKeys.cend());
    local.stamps = localStamps;
    DataMerge::MountSide incoming;
    incoming.mounts = bundle.courseMounts;
    incoming.removedKeys = QSet<QString>(bundle.courseMountDeleted.cbegin(), bundle.courseMountDeleted.cend());
    incoming.stamps = bundle.courseMountChangedAt;
    DataMerge::MountMerge merged = DataMerge::mergeCourseMounts(local, incoming);
    // A removal key of an item held after the merge is not taken: the item was added again since
    // that removal.
    QSet<QString> keys(localKeys.cbegin(), localKeys.cend());
    keys.unite(CourseMountItemKeys::keysHeld(merged.mounts));
    for (const QString& key : bundle.courseMountDeleted) {
        if (!key.isEmpty() && !keys.contains(key)) {
            keys.insert(key);
            out.newKeys.append(key);
        }
    }
    for (Json& mount : merged.mounts) {
        const QString id = toQString(mount["courseId"].get<std::string>());
        if (id.isEmpty()) {
            continue;
        }
        Json value = Json::object();
        value["attachments"] = std::move(mount["attachments"]);
        value["comments"] = std::move(mount["comments"]);
        const auto was = storedValues.constFind(id);
        if (was == storedValues.cend() || *was != value) {
            out.puts.emplace_back(id, std::move(value));
        }
    }
    out.stamps = std::move(merged.stamps);
    return out;
}

// The taken items in the order the bundle lists them (tags, mapping rows), then the others.
std::vector<std::pair<ItemKey, ItemVersion>> inBundleOrder(const ItemMerge::Outcome& items, const DataBundle& bundle)
{
    std::vector<std::pair<ItemKey, ItemVersion>> out;
    std::set<ItemKey> placed;
    const auto place = [&](const ItemKey& key) {
        const auto it = items.taken.find(key);
        if (it != items.taken.end() && placed.insert(key).second) {
            out.emplace_back(*it);
        }
    };
    for (const QString& tag : bundle.tags) {
        place(ItemKey{ItemKind::tag, tag});
    }
    for (const Json& row : bundle.courseIdMapping) {
        if (const auto id = row.find("id1"); id != row.end() && id->is_string()) {
            place(ItemKey{ItemKind::mappingRow, toQString(id->get<std::string>())});
        }
    }
    for (const auto& [key, version] : items.taken) {
        place(key);
    }
    return out;
}

// What the stores get of the items taken in: the setters of the settings, and the library, the
// colours and the mapping as they are with those items in place (tags taken in go to the end of
// the library in the bundle's order; a row replaces the rows of its id, or goes to the end).
void planItemWrites(DatabaseHelper& db, Writes& w, const DataBundle& bundle)
{
    QStringList tags;
    bool tagsRead = false;
    QMap<QString, std::uint32_t> colors;
    bool colorsRead = false;
    QList<CourseIdMap> rows;
    bool rowsRead = false;
    for (const auto& [key, version] : inBundleOrder(w.items, bundle)) {
        const std::optional<Json>& value = version.value;
        switch (key.kind) {
        case ItemKind::setting: {
            if (!value) {
                break;
            }
            const std::int64_t number = value->is_number_integer() ? value->get<std::int64_t>() : 0;
            if (key.name == ItemMerge::kSettings[0] && value->is_number_integer() && number != DatabaseModExt::getReminderMode(db)) {
                w.reminderMode = number;
            } else if (key.name == ItemMerge::kSettings[1] && value->is_string()) {
                const QString theme = toQString(value->get<std::string>());
                if (theme != DatabaseModExt::getAlarmTheme(db)) {
                    w.alarmTheme = theme;
                }
            } else if (key.name == ItemMerge::kSettings[2] && value->is_number_integer() && asInt(number) &&
                       *asInt(number) != db.getFocusWorkMinutes()) {
                w.focusWorkMinutes = asInt(number);
            } else if (key.name == ItemMerge::kSettings[3] && value->is_number_integer() && asInt(number) &&
                       *asInt(number) != db.getFocusRestMinutes()) {
                w.focusRestMinutes = asInt(number);
            } else if (key.name == ItemMerge::kSettings[4] && value->is_boolean() && value->get<bool>() != db.getFocusRestNotify()) {
                w.focusRestNotify = value->get<bool>();
            } else if (key.name == ItemMerge::kSettings[5] && value->is_number_integer() && asInt(number) &&
                       *asInt(number) != db.getReminderLeadMinutes()) {
                w.reminderLeadMinutes = asInt(number);
            } else if (key.name == ItemMerge::kSettings[6] && value->is_number_integer()) {
                if (const auto mode = brightnessModeFromIndex(number); mode && *mode != db.getBrightnessMode()) {
                    w.brightness = mode;
                }
            }
            break;
        }
        case ItemKind::tag:
            if (!tagsRead) {
                tags = DatabaseModExt::getTagLibrary(db);
                tagsRead = true;
            }
            if (value && !tags.contains(key.name)) {
                tags.append(key.name);
                w.tags = tags;
            } else if (!value && tags.removeAll(key.name) > 0) {
                w.tags = tags;
            }
            break;
        case ItemKind::tagColor:
            if (!colorsRead) {
                colors = DatabaseModExt::getTagColors(db);
                colorsRead = true;
            }
            if (value && value->is_number_integer()) {
                const auto color = static_cast<std::uint32_t>(value->get<std::int64_t>());
                if (!colors.contains(key.name) || colors.value(key.name) != color) {
                    colors.insert(key.name, color);
                    w.colors = colors;
                }
            } else if (!value && colors.remove(key.name) > 0) {
                w.colors = colors;
            }
            break;
        case ItemKind::mappingRow: {
            if (!rowsRead) {
                rows = db.getCourseIdMappingList();
                rowsRead = true;
            }
            const QList<CourseIdMap> before = rows;
            if (value) {
                CourseIdMap row;
                try {
                    row = CourseIdMap::fromJson(*value);
                } catch (...) {
                    break;
                }
                bool placed = false;
                for (CourseIdMap& present : rows) {
                    if (present.id1 == key.name) {
                        present = row;
                        placed = true;
                    }
                }
                if (!placed) {
                    rows.append(row);
                }
            } else {
                rows.removeIf([&key](const CourseIdMap& r) { return r.id1 == key.name; });
            }
            if (rows != before) {
                w.courseIdMapping = rows;
            }
            break;
        }
        }
    }
}

// A bundle from an older copy may carry secrets: one only fills a value this device lacks, and
// never replaces or clears one set here.
SyncSecrets::Map secretsToFill(const SyncSecrets::Map& incoming, const SyncSecrets::Map& localSecrets)
{
    SyncSecrets::Map out;
    for (const auto& [key, value] : SyncSecrets::filter(incoming)) {
        const auto it = std::find_if(localSecrets.cbegin(), localSecrets.cend(),
                                     [&key](const auto& e) { return e.first == key; });
        if (it == localSecrets.cend()) {
            out.append({key, value});
        }
    }
    return out;
}

// The WebDAV address and user name live in the options, the other secrets in the keyring.
const char* optionOfSecret(const QString& key)
{
    if (key == QLatin1String("sync.webdav.url")) {
        return WebDavConfig::kUrlKey;
    }
    if (key == QLatin1String("sync.webdav.username")) {
        return WebDavConfig::kUsernameKey;
    }
    return nullptr;
}

// Of the bundle's secrets, those held in the options that this device lacks: known at once.
SyncSecrets::Map optionSecretsToFill(DatabaseHelper& db, const DataBundle& bundle)
{
    SyncSecrets::Map incoming;
    SyncSecrets::Map here;
    for (const auto& [key, value] : SyncSecrets::filter(bundle.secrets)) {
        const char* option = optionOfSecret(key);
        if (!option) {
            continue;
        }
        incoming.append({key, value});
        try {
            const auto stored = DatabaseHelper::read(db.optionsBox(), QString::fromLatin1(option));
            const auto* text = stored ? stored->as<std::string>() : nullptr;
            if (text && !text->empty()) {
                here.append({key, QString::fromStdString(*text)});
            }
        } catch (...) {
            // Unreadable: not known to be missing.
            here.append({key, QString()});
        }
    }
    return secretsToFill(incoming, here);
}

// Everything to write; the secrets only when this device's are given.
Writes plan(DatabaseHelper& db, const TaskList& list, const MergeResult& result, const DataBundle& bundle,
            const SyncSecrets::Map* localSecrets, const ApplyOptions& options)
{
    Writes w;

    // 1. The merged list differs from the live one only by what the merge counted or dropped.
    w.tasks = result.changesTasks() ||
        result.tasks.size() != static_cast<qsizetype>(list.items().size());

    // 2.
    if (!sameTombstones(DatabaseModExt::getTombstones(db), result.tombstones)) {
        w.tombstones = result.tombstones;
    }

    // 3. and 4.
    QHash<QString, FocusSession> stored;
    for (FocusSession& s : db.getFocusSessions()) {
        stored.insert(s.uid, std::move(s));
    }
    QSet<QString> merged;
    for (const FocusSession& s : result.focusSessions) {
        merged.insert(s.uid);
        const auto it = stored.constFind(s.uid);
        if (it == stored.cend() || !(*it == s)) {
            w.sessionsToPut.append(s);
        }
    }
    const QSet<QString> deletedThere(bundle.focusDeletedUids.cbegin(), bundle.focusDeletedUids.cend());
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        if (!merged.contains(it.key()) || deletedThere.contains(it.key())) {
            w.sessionsToDelete.append(it.key());
        }
    }
    w.sessionsToDelete.sort();
    const QMap<QString, QString> labels = FocusDevice::labels(db);
    for (auto it = bundle.focusSessionDevices.cbegin(); it != bundle.focusSessionDevices.cend(); ++it) {
        if (!it.key().isEmpty() && !it.value().isEmpty() && !labels.contains(it.key())) {
            w.newLabels.insert(it.key(), it.value());
        }
    }
    const QStringList deletedHere = FocusDevice::deletedUids(db);
    const QSet<QString> deletedHereSet(deletedHere.cbegin(), deletedHere.cend());
    for (const QString& uid : bundle.focusDeletedUids) {
        if (!uid.isEmpty() && !deletedHereSet.contains(uid) && !w.newDeletedSessions.contains(uid)) {
            w.newDeletedSessions.append(uid);
        }
    }

    // 5.
    if (saysAboutMounts(bundle)) {
        QHash<QString, Json> storedValues;
        const std::vector<Json> local = storedMounts(db, &storedValues);
        MountWrites mounts = planMounts(local, storedValues, CourseMountTombstone::all(), CourseMountStamps::all(), bundle);
        w.newMountKeys = std::move(mounts.newKeys);
        w.mountsToPut = std::move(mounts.puts);
        w.mountStamps = std::move(mounts.stamps);
    }

    // 6. to 8. Each setting, tag, colour and mapping row on its own.
    const ItemMap local = ChangeLedger::noteLocalChanges(db);
    ItemMerge::Rules rules;
    rules.import = !options.sync;
    rules.exportedAt = bundle.exportedAt;
    rules.incomingKeepsStamps = bundle.changedAt.has_value();
    if (options.sync) {
        rules.settled = SettingsExchange::settled(db, local, bundle);
    }
    const ItemMap incoming = ItemMerge::itemsOf(bundle);
    w.items = ItemMerge::decide(local, incoming, rules);
    planItemWrites(db, w, bundle);
    if (options.sync) {
        // What both sides hold alike now counts as exchanged, for the next bundle without stamps.
        const QMap<QString, Json> after = SettingsExchange::valuesOf(ItemMerge::applied(local, w.items));
        const QMap<QString, Json> there = SettingsExchange::valuesOf(incoming);
        for (auto it = there.cbegin(); it != there.cend(); ++it) {
            if (after.value(it.key()) == it.value()) {
                w.exchanged.insert(it.key(), it.value());
            }
        }
    }
    if (localSecrets) {
        w.secrets = secretsToFill(bundle.secrets, *localSecrets);
    }
    return w;
}

// Nothing of a merge is written unless the store takes every part of it: a part it refuses for what
// it holds (a course id over 255 bytes, comments nested deeper than a reader takes, a date no
// reader takes) would fail its own write after the others had gone through. The parts checked are
// those a bundle can make the store refuse; the rest are texts and numbers under fixed keys.
void checkStoreTakesAll(DatabaseHelper& db, const Writes& w, const MergeResult& result)
{
    std::optional<quarn::QuarnError> refused;
    const auto check = [&refused](const BoxPtr& box, const QString& key, const quarn::Value& value) {
        if (!refused) {
            refused = DatabaseHelper::refusal(box, key, value);
        }
    };
    if (w.tasks) {
        check(db.taskBox(), QStringLiteral("deadlineList"), storedvalues::taskList(result.tasks));
    }
    for (const FocusSession& s : w.sessionsToPut) {
        check(db.focusBox(), s.uid, storedValue(s));
    }
    for (const auto& [id, value] : w.mountsToPut) {
        check(db.courseMountBox(), id, courseMountJsonToValue(value));
    }
    if (refused) {
        throw DataBackupError(DatabaseHelper::refusedBundleSentence(*refused), 0);
    }
}

// One write of a merge. A change the disk refuses is kept (PendingWrites) and the merge goes on
// with the rest, each kept in turn: stopping there would lose the rest of the merge, which no
// one keeps. The first refusal is passed on once everything has been written or kept.
QCoro::Task<> keepingOn(QCoro::Task<> write, std::exception_ptr* kept)
{
    try {
        co_await std::move(write);
    } catch (const DatabaseWriteKept&) {
        if (!*kept) {
            *kept = std::current_exception();
        }
    }
}

// Starts every write of the plan, in the plan's order: each one puts its value before its first
// wait, so all of them are in the stores before anything is awaited. Gives the writes to await;
// a refused one is kept and noted in `kept` (see keepingOn).
std::vector<QCoro::Task<>> startWrites(DatabaseHelper& db, const Writes& w, std::exception_ptr* kept)
{
    std::vector<QCoro::Task<>> out;
    if (w.tombstones) {
        out.push_back(keepingOn(DatabaseModExt::setTombstones(db, *w.tombstones), kept));
    }
    if (!w.sessionsToPut.isEmpty()) {
        // Before any open session from elsewhere is stored: a store from before this install kept
        // its own open sessions apart takes them now, and never one that arrives.
        FocusDevice::claimLegacyOpenSessions(db);
    }
    for (const FocusSession& s : w.sessionsToPut) {
        out.push_back(keepingOn(DatabaseHelper::putAndWait(db.focusBox(), s.uid, storedValue(s)), kept));
    }
    for (const QString& uid : w.sessionsToDelete) {
        out.push_back(keepingOn(DatabaseHelper::deleteAndWait(db.focusBox(), uid), kept));
    }
    if (!w.newLabels.isEmpty()) {
        FocusDevice::adopt(db, w.newLabels);
    }
    if (!w.newDeletedSessions.isEmpty()) {
        FocusDevice::adoptDeleted(db, w.newDeletedSessions);
    }
    if (!w.newMountKeys.isEmpty()) {
        out.push_back(keepingOn(CourseMountTombstone::adopt(w.newMountKeys), kept));
    }
    if (!w.mountStamps.isEmpty()) {
        out.push_back(keepingOn(CourseMountStamps::record(w.mountStamps), kept));
    }
    for (const auto& [id, value] : w.mountsToPut) {
        out.push_back(keepingOn(DatabaseHelper::putAndWait(db.courseMountBox(), id, courseMountJsonToValue(value)), kept));
    }
    if (w.tags) {
        out.push_back(keepingOn(DatabaseModExt::setTagLibrary(db, *w.tags), kept));
    }
    if (w.colors) {
        out.push_back(keepingOn(DatabaseModExt::setTagColors(db, *w.colors), kept));
    }
    if (w.reminderMode) {
        out.push_back(keepingOn(DatabaseModExt::setReminderMode(db, *w.reminderMode), kept));
    }
    if (w.alarmTheme) {
        out.push_back(keepingOn(DatabaseModExt::setAlarmTheme(db, *w.alarmTheme), kept));
    }
    if (w.focusWorkMinutes) {
        db.setFocusWorkMinutes(*w.focusWorkMinutes);
    }
    if (w.focusRestMinutes) {
        db.setFocusRestMinutes(*w.focusRestMinutes);
    }
    if (w.focusRestNotify) {
        db.setFocusRestNotify(*w.focusRestNotify);
    }
    if (w.reminderLeadMinutes) {
        db.setReminderLeadMinutes(*w.reminderLeadMinutes);
    }
    if (w.brightness) {
        out.push_back(keepingOn(db.setBrightnessMode(*w.brightness), kept));
    }
    if (w.courseIdMapping) {
        out.push_back(keepingOn(db.setCourseIdMappingList(*w.courseIdMapping), kept));
    }
    if (!w.secrets.isEmpty()) {
        out.push_back(keepingOn(db.applySyncSecrets(w.secrets), kept));
    }
    // The versions taken in are recorded with their stamps once their values are in the stores,
    // so that they are not taken for changes made here.
    ItemMap versions = w.items.taken;
    for (const auto& [key, version] : w.items.stampedHere) {
        versions[key] = version;
    }
    ChangeLedger::record(db, versions);
    SettingsExchange::remember(db, w.exchanged);
    return out;
}

// The settings record the screens hold follows what the merge wrote, so that a screen writing
// its record back (the mapping editor writes its whole list) does not write over the merge.
void refreshSettingsRecord(const Writes& w)
{
    Option* option = Locator::tryFind<Option>(SharedTags::option);
    if (!option) {
        return;
    }
    if (w.brightness) {
        option->brightnessMode.set(*w.brightness);
    }
    if (w.courseIdMapping) {
        option->courseIdMappingList.assign(std::vector<CourseIdMap>(w.courseIdMapping->cbegin(), w.courseIdMapping->cend()));
    }
}

}  // namespace

bool DataBackup::changesAnything(DatabaseHelper& db, const TaskList& taskList, const MergeResult& result,
                                 const DataBundle& bundle, const SyncSecrets::Map& localSecrets,
                                 ApplyOptions options)
{
    return !plan(db, taskList, result, bundle, &localSecrets, options).isEmpty();
}

QCoro::Task<bool> DataBackup::applyMerge(DatabaseHelper& db, TaskList& taskList, MergeResult result,
                                         DataBundle bundle, ApplyOptions options)
{
    // The list first, before anything is awaited, so no edit falls between the copy the result
    // was computed from and its replacement.
    const bool tasksChanged = result.changesTasks() ||
        result.tasks.size() != static_cast<qsizetype>(taskList.items().size());
    // Before anything changes: a merge the store cannot take whole changes nothing.
    Writes w = plan(db, taskList, result, bundle, nullptr, options);
    w.tasks = tasksChanged;
    checkStoreTakesAll(db, w, result);
    // From here to the last put nothing is awaited: the result was merged from the list and the
    // stores as they are now, what the plan reads (the settings and lists, a change the student
    // made while the bundle came or waited its turn included) is what its writes replace, and an
    // edit saved while the merge runs comes after them and is never written over.
    if (tasksChanged) {
        taskList.assign(std::vector<Task>(result.tasks.cbegin(), result.tasks.cend()));
    }
    std::exception_ptr kept;
    std::vector<QCoro::Task<>> writes;
    bool accountWritten = false;
    {
        // Whole or not at all: a process stopped in the midst of these writes has them taken back
        // at its next start.
        DatabaseHelper::WritesTogether together(db);
        if (tasksChanged) {
            writes.push_back(keepingOn(db.setTaskList(result.tasks), &kept));
        }
        for (QCoro::Task<>& write : startWrites(db, w, &kept)) {
            writes.push_back(std::move(write));
        }
        // The WebDAV address and user name an older copy's bundle carries are options, known at
        // once: they go with the rest.
        if (SyncSecrets::Map account = optionSecretsToFill(db, bundle); !account.isEmpty()) {
            writes.push_back(keepingOn(db.applySyncSecrets(std::move(account)), &kept));
            accountWritten = true;
        }
    }
    refreshSettingsRecord(w);
    bool others = w.storesOtherThanTasks() || accountWritten;
    // The secrets of the keyring come last: reading this device's waits for the keyring, which may
    // take its time, and everything else is in the stores by then. A keyring that cannot be read
    // fills nothing.
    SyncSecrets::Map inKeyring;
    for (const auto& entry : SyncSecrets::filter(bundle.secrets)) {
        if (!optionOfSecret(entry.first)) {
            inKeyring.append(entry);
        }
    }
    if (!inKeyring.isEmpty()) {
        SyncSecrets::Map missing;
        try {
            QCoro::Task<SyncSecrets::Map> reading = db.getSyncSecrets();
            const SyncSecrets::Map localSecrets = co_await std::move(reading);
            missing = secretsToFill(inKeyring, localSecrets);
        } catch (...) {
            // Unreadable: nothing is known to be missing.
        }
        if (!missing.isEmpty()) {
            writes.push_back(keepingOn(db.applySyncSecrets(std::move(missing)), &kept));
            others = true;
        }
    }
    for (QCoro::Task<>& write : writes) {
        co_await std::move(write);
    }
    if (others) {
        // Once for the whole merge; the task list tells its own observers.
        data_change::notifyDataChanged();
    }
    if (kept) {
        std::rethrow_exception(kept);
    }
    co_return tasksChanged || others;
}

QCoro::Task<MergeResult> DataBackup::mergeAndApply(DatabaseHelper& db, TaskList& taskList, DataBundle bundle,
                                                   ApplyOptions options)
{
    MergeQueue::Turn turn = co_await MergeQueue::next();
    const std::vector<Task>& items = taskList.items();
    MergeResult result = DataMerge::merge(bundle, QList<Task>(items.cbegin(), items.cend()), db.getFocusSessions(),
                                          DatabaseModExt::getTombstones(db));
    MergeResult applied = result;
    QCoro::Task<bool> applying = applyMerge(db, taskList, std::move(result), std::move(bundle), options);
    co_await std::move(applying);
    co_return applied;
}

bool DataBackup::bundleWouldChange(const DataBundle& held, const DataBundle& incoming)
{
    // The steps of plan(), with the held bundle standing for the stores.
    MergeResult result = DataMerge::merge(incoming, held.tasks, held.focusSessions, held.tombstones);

    // 1. and 2.
    if (result.changesTasks() || result.tasks.size() != held.tasks.size() ||
        !sameTombstones(held.tombstones, result.tombstones)) {
        return true;
    }

    // 3. and 4.
    QSet<QString> deleted(held.focusDeletedUids.cbegin(), held.focusDeletedUids.cend());
    const QSet<QString> deletedThere(incoming.focusDeletedUids.cbegin(), incoming.focusDeletedUids.cend());
    deleted.unite(deletedThere);
    result.focusSessions.removeIf([&deleted](const FocusSession& s) { return deleted.contains(s.uid); });
    QHash<QString, const FocusSession*> stored;
    for (const FocusSession& s : held.focusSessions) {
        stored.insert(s.uid, &s);
    }
    QSet<QString> merged;
    for (const FocusSession& s : result.focusSessions) {
        merged.insert(s.uid);
        const FocusSession* was = stored.value(s.uid, nullptr);
        if (!was || !(*was == s)) {
            return true;
        }
    }
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        if (!merged.contains(it.key()) || deletedThere.contains(it.key())) {
            return true;
        }
    }
    for (auto it = incoming.focusSessionDevices.cbegin(); it != incoming.focusSessionDevices.cend(); ++it) {
        if (!it.key().isEmpty() && !it.value().isEmpty() && !held.focusSessionDevices.contains(it.key())) {
            return true;
        }
    }
    const QSet<QString> deletedHere(held.focusDeletedUids.cbegin(), held.focusDeletedUids.cend());
    for (const QString& uid : incoming.focusDeletedUids) {
        if (!uid.isEmpty() && !deletedHere.contains(uid)) {
            return true;
        }
    }

    // 5.
    if (saysAboutMounts(incoming)) {
        QHash<QString, Json> storedValues;
        for (const Json& mount : held.courseMounts) {
            Json value = mount;
            value.erase("courseId");
            const auto id = mount.find("courseId");
            storedValues.insert(id != mount.end() && id->is_string() ? toQString(id->get<std::string>()) : QString(), std::move(value));
        }
        const MountWrites mounts = planMounts(held.courseMounts, storedValues, held.courseMountDeleted,
                                              held.courseMountChangedAt.value_or(QMap<QString, DateTime>()), incoming);
        if (!mounts.puts.empty() || !mounts.newKeys.isEmpty() || !mounts.stamps.isEmpty()) {
            return true;
        }
    }

    // 6. to 8.
    ItemMerge::Rules rules;
    rules.exportedAt = incoming.exportedAt;
    rules.incomingKeepsStamps = incoming.changedAt.has_value();
    if (!ItemMerge::decide(ItemMerge::itemsOf(held), ItemMerge::itemsOf(incoming), rules).taken.empty()) {
        return true;
    }
    for (const auto& [key, value] : SyncSecrets::filter(incoming.secrets)) {
        if (std::none_of(held.secrets.cbegin(), held.secrets.cend(), [&key](const auto& e) { return e.first == key; })) {
            return true;
        }
    }
    return false;
}
