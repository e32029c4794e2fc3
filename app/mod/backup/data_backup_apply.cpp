// DataBackup::applyMerge: writing a merge result into the list and the stores, only what differs.

#include "mod/backup/data_backup.h"

#include "database/adapters/focus_session_adapter.h"
#include "database/adapters/stored_record.h"
#include "database/data_change.h"
#include "database/database_helper.h"
#include "mod/backup/merge_queue.h"
#include "mod/course_mount_store.h"
#include "mod/course_mount_tombstone.h"
#include "mod/database_mod_ext.h"
#include "model/focus_device.h"
#include "utils/json.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <limits>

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

    bool storesOtherThanTasks() const
    {
        return tombstones || !sessionsToPut.isEmpty() || !sessionsToDelete.isEmpty() || !newLabels.isEmpty() ||
            !newDeletedSessions.isEmpty() || !newMountKeys.isEmpty() || !mountsToPut.empty() || tags || colors ||
            reminderMode || alarmTheme || focusWorkMinutes || focusRestMinutes || focusRestNotify ||
            reminderLeadMinutes || brightness || courseIdMapping || !secrets.isEmpty();
    }
    bool isEmpty() const { return !tasks && !storesOtherThanTasks(); }
};

bool sameTombstones(const QList<TaskTombstone>& a, const QList<TaskTombstone>& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].uid != b[i].uid || a[i].deletedAt != b[i].deletedAt) {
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

std::int64_t storedReminderMode(DatabaseHelper& db)
{
    const auto stored = DatabaseHelper::read(db.optionsBox(), QStringLiteral("reminderMode"));
    const auto* mode = stored ? stored->as<std::int64_t>() : nullptr;
    return mode ? *mode : 0;
}

// The course mounts of the box as objects {"courseId", "attachments", "comments"}, in box order.
std::vector<Json> storedMounts(DatabaseHelper& db, QHash<QString, Json>* storedValues)
{
    std::vector<Json> out;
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

Writes plan(DatabaseHelper& db, const TaskList& list, const MergeResult& result, const DataBundle& bundle,
            const SyncSecrets::Map& localSecrets, const ApplyOptions& options)
{
    Writes w;

    // 1. The merged list differs from the live one only by what the merge counted or dropped.
    w.tasks = result.added > 0 || result.updated > 0 || result.deleted > 0 ||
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
    if (!bundle.courseMounts.empty()) {
        const QStringList storedKeys = CourseMountTombstone::all();
        QSet<QString> keys(storedKeys.cbegin(), storedKeys.cend());
        for (const QString& key : bundle.courseMountDeleted) {
            if (!key.isEmpty() && !keys.contains(key)) {
                keys.insert(key);
                w.newMountKeys.append(key);
            }
        }
        QHash<QString, Json> storedValues;
        const std::vector<Json> local = storedMounts(db, &storedValues);
        for (const Json& mount : DataMerge::mergeCourseMounts(local, bundle.courseMounts, keys)) {
            const QString id = toQString(mount["courseId"].get<std::string>());
            if (id.isEmpty()) {
                continue;
            }
            Json value = Json::object();
            value["attachments"] = mount["attachments"];
            value["comments"] = mount["comments"];
            const auto was = storedValues.constFind(id);
            if (was == storedValues.cend() || *was != value) {
                w.mountsToPut.emplace_back(id, std::move(value));
            }
        }
    }

    // 6. and 7.
    QStringList tags = DatabaseModExt::getTagLibrary(db);
    bool tagsGrew = false;
    for (const QString& tag : bundle.tags) {
        if (!tags.contains(tag)) {
            tags.append(tag);
            tagsGrew = true;
        }
    }
    if (tagsGrew) {
        w.tags = tags;
    }
    QMap<QString, std::uint32_t> colors = DatabaseModExt::getTagColors(db);
    bool colorsGrew = false;
    for (auto it = bundle.tagColors.cbegin(); it != bundle.tagColors.cend(); ++it) {
        // A colour is 32 bits of ARGB; anything else is not one.
        if (!colors.contains(it.key()) && it.value() >= 0 && it.value() <= 0xFFFFFFFFLL) {
            colors.insert(it.key(), static_cast<std::uint32_t>(it.value()));
            colorsGrew = true;
        }
    }
    if (colorsGrew) {
        w.colors = colors;
    }

    // 8.
    if (!result.applySettings || options.holdSettings) {
        return w;
    }
    if (bundle.reminderMode != storedReminderMode(db)) {
        w.reminderMode = bundle.reminderMode;
    }
    if (bundle.alarmTheme != DatabaseModExt::getAlarmTheme(db)) {
        w.alarmTheme = bundle.alarmTheme;
    }
    if (const auto v = asInt(bundle.focusWorkMinutes); v && *v != db.getFocusWorkMinutes()) {
        w.focusWorkMinutes = v;
    }
    if (const auto v = asInt(bundle.focusRestMinutes); v && *v != db.getFocusRestMinutes()) {
        w.focusRestMinutes = v;
    }
    if (bundle.focusRestNotify != db.getFocusRestNotify()) {
        w.focusRestNotify = bundle.focusRestNotify;
    }
    if (const auto v = asInt(bundle.reminderLeadMinutes); v && *v != db.getReminderLeadMinutes()) {
        w.reminderLeadMinutes = v;
    }
    if (const auto mode = brightnessModeFromIndex(bundle.brightnessMode); mode && *mode != db.getBrightnessMode()) {
        w.brightness = mode;
    }
    QList<CourseIdMap> mapping;
    for (const Json& entry : bundle.courseIdMapping) {
        try {
            mapping.append(CourseIdMap::fromJson(entry));
        } catch (...) {
            // Not three texts: this row is skipped, the others still count.
        }
    }
    if (!mapping.isEmpty() && mapping != db.getCourseIdMappingList()) {
        w.courseIdMapping = mapping;
    }
    // A bundle from an older copy may carry secrets: one only fills a value this device lacks,
    // and never replaces or clears one set here.
    for (const auto& [key, value] : SyncSecrets::filter(bundle.secrets)) {
        const auto it = std::find_if(localSecrets.cbegin(), localSecrets.cend(),
                                     [&key](const auto& e) { return e.first == key; });
        if (it == localSecrets.cend()) {
            w.secrets.append({key, value});
        }
    }
    return w;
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

QCoro::Task<> write(DatabaseHelper& db, Writes w, std::exception_ptr* kept)
{
    if (w.tombstones) {
        QCoro::Task<> step = keepingOn(DatabaseModExt::setTombstones(db, *w.tombstones), kept);
        co_await std::move(step);
    }
    if (!w.sessionsToPut.isEmpty()) {
        // Before any open session from elsewhere is stored: a store from before this install kept
        // its own open sessions apart takes them now, and never one that arrives.
        FocusDevice::claimLegacyOpenSessions(db);
    }
    for (const FocusSession& s : w.sessionsToPut) {
        QCoro::Task<> put = keepingOn(DatabaseHelper::putAndWait(db.focusBox(), s.uid, storedValue(s)), kept);
        co_await std::move(put);
    }
    for (const QString& uid : w.sessionsToDelete) {
        QCoro::Task<> removal = keepingOn(DatabaseHelper::deleteAndWait(db.focusBox(), uid), kept);
        co_await std::move(removal);
    }
    if (!w.newLabels.isEmpty()) {
        FocusDevice::adopt(db, w.newLabels);
    }
    if (!w.newDeletedSessions.isEmpty()) {
        FocusDevice::adoptDeleted(db, w.newDeletedSessions);
    }
    if (!w.newMountKeys.isEmpty()) {
        QCoro::Task<> step = keepingOn(CourseMountTombstone::adopt(w.newMountKeys), kept);
        co_await std::move(step);
    }
    for (const auto& [id, value] : w.mountsToPut) {
        QCoro::Task<> put = keepingOn(DatabaseHelper::putAndWait(db.courseMountBox(), id, courseMountJsonToValue(value)), kept);
        co_await std::move(put);
    }
    if (w.tags) {
        QCoro::Task<> step = keepingOn(DatabaseModExt::setTagLibrary(db, *w.tags), kept);
        co_await std::move(step);
    }
    if (w.colors) {
        QCoro::Task<> step = keepingOn(DatabaseModExt::setTagColors(db, *w.colors), kept);
        co_await std::move(step);
    }
    if (w.reminderMode) {
        QCoro::Task<> step = keepingOn(DatabaseModExt::setReminderMode(db, *w.reminderMode), kept);
        co_await std::move(step);
    }
    if (w.alarmTheme) {
        QCoro::Task<> step = keepingOn(DatabaseModExt::setAlarmTheme(db, *w.alarmTheme), kept);
        co_await std::move(step);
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
        QCoro::Task<> step = keepingOn(db.setBrightnessMode(*w.brightness), kept);
        co_await std::move(step);
    }
    if (w.courseIdMapping) {
        QCoro::Task<> step = keepingOn(db.setCourseIdMappingList(*w.courseIdMapping), kept);
        co_await std::move(step);
    }
    if (!w.secrets.isEmpty()) {
        QCoro::Task<> step = keepingOn(db.applySyncSecrets(w.secrets), kept);
        co_await std::move(step);
    }
}

}  // namespace

bool DataBackup::changesAnything(DatabaseHelper& db, const TaskList& taskList, const MergeResult& result,
                                 const DataBundle& bundle, const SyncSecrets::Map& localSecrets,
                                 ApplyOptions options)
{
    return !plan(db, taskList, result, bundle, localSecrets, options).isEmpty();
}

QCoro::Task<bool> DataBackup::applyMerge(DatabaseHelper& db, TaskList& taskList, MergeResult result,
                                         DataBundle bundle, ApplyOptions options)
{
    // The list first, before anything is awaited, so no edit falls between the copy the result
    // was computed from and its replacement.
    const bool tasksChanged = result.added > 0 || result.updated > 0 || result.deleted > 0 ||
        result.tasks.size() != static_cast<qsizetype>(taskList.items().size());
    if (tasksChanged) {
        taskList.assign(std::vector<Task>(result.tasks.cbegin(), result.tasks.cend()));
    }
    SyncSecrets::Map localSecrets;
    if (result.applySettings && !options.holdSettings && !bundle.secrets.isEmpty()) {
        localSecrets = co_await db.getSyncSecrets();
    }
    Writes w = plan(db, taskList, result, bundle, localSecrets, options);
    w.tasks = tasksChanged;
    std::exception_ptr kept;
    if (tasksChanged) {
        QCoro::Task<> stored = keepingOn(db.setTaskList(result.tasks), &kept);
        co_await std::move(stored);
    }
    const bool others = w.storesOtherThanTasks();
    QCoro::Task<> writing = write(db, std::move(w), &kept);
    co_await std::move(writing);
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
                                                   std::optional<DateTime> localExportedAt, ApplyOptions options)
{
    MergeQueue::Turn turn = co_await MergeQueue::next();
    const std::vector<Task>& items = taskList.items();
    MergeResult result = DataMerge::merge(bundle, QList<Task>(items.cbegin(), items.cend()), db.getFocusSessions(),
                                          DatabaseModExt::getTombstones(db), localExportedAt);
    MergeResult applied = result;
    QCoro::Task<bool> applying = applyMerge(db, taskList, std::move(result), std::move(bundle), options);
    co_await std::move(applying);
    co_return applied;
}
