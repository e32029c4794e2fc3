#include "database/database_helper.h"

#include "database/adapters/stored_values.h"
#include "database/bounded_wait.h"
#include "database/pending_writes.h"
#include "database/store_key.h"
#include "model/focus_device.h"
#include "utils/json.h"
#include "utils/dev_log.h"

#include <quarn/quarn.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <set>
#include <string>
#include <unistd.h>

// The salvage: what a box held when it was set aside comes back into the box that opened in its
// place. Every start looks for the copies (".damaged-<ms>") of every box that have not been
// salvaged yet, those of the tombstone box first, then newest first; a copy whose records are back
// is renamed ".salvaged-<ms>" and never read again. One that cannot be read or written back now
// stays for the next start, and so do the older copies of its box (brought back before it, their
// older values would stand for good) and, while a copy of the tombstone box waits, the copies of
// the task box.
//
// Nothing deleted comes back: every record of deletion the program keeps is honoured, as it stands
// when the copy is read (those a copy brings back included, which is why the copies of the boxes
// that hold them come first): a task with a stored tombstone, a focus session whose uid the
// options box lists as deleted, a course-mount attachment or comment whose key the options box
// lists as removed, the student record and cached pages once the student signed out by choice.
// Keys the program deletes without a record (a finished focus run's records, the opener's marks,
// the notes of writes made together, the sign-out mark that a sign-in deletes, a clear-text
// password moved to the keyring) never come back from a copy. Nor does any key removed from a box
// while a copy of that box waited to come back (a LAN peer forgotten, a WebDAV folder's state
// after the account changed): such removals are recorded in the options box until the box's last
// copy is back.
//
// Bringing a copy back twice (a crash between the write and the rename) changes nothing: a key the
// live box holds keeps its value, a task whose uid the live list holds keeps its version, a
// tombstone whose uid the live ones hold is not added again, a deleted item stays deleted, and
// the lists of deleted items only ever grow.

namespace {

const QString kSalvageTag = QStringLiteral("[boot]");
const QString kSalvageBox = QStringLiteral("dbsalvage");
const QString kTaskListKey = QStringLiteral("deadlineList");
const QString kTombstonesKey = QStringLiteral("tombstones");

constexpr QFileDevice::Permissions kSalvageCopyMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

struct SetAsideCopy {
    QString fileName;
    QString boxName;  // as the helper names it ("dbDeadline")
    qint64 stamp = 0;
};

// The copies in the folder that the salvage has yet to bring back.
QList<SetAsideCopy> copiesToSalvage(const QDir& dir)
{
    static const QRegularExpression pattern(QStringLiteral("^([a-z]+)\\.quarn\\.damaged-([0-9]+)$"));
    QHash<QString, QString> boxes;
    for (const QString& name : DatabaseHelper::boxNames()) {
        boxes.insert(name.toLower(), name);
    }
    QList<SetAsideCopy> out;
    for (const QString& entry : dir.entryList(QDir::Files | QDir::Hidden)) {
        const auto m = pattern.match(entry);
        bool ok = false;
        const qint64 stamp = m.hasMatch() ? m.captured(2).toLongLong(&ok) : 0;
        if (ok && boxes.contains(m.captured(1))) {
            out.append({entry, boxes.value(m.captured(1)), stamp});
        }
    }
    // The boxes that hold the records of deletion first (the tombstones, then the options), so
    // that every other copy is read against every deletion.
    const auto rank = [](const SetAsideCopy& c) {
        if (c.boxName == QLatin1String(DatabaseHelper::kTombstoneBox)) {
            return 0;
        }
        return c.boxName == QLatin1String(DatabaseHelper::kOptionsBox) ? 1 : 2;
    };
    std::sort(out.begin(), out.end(), [&rank](const SetAsideCopy& a, const SetAsideCopy& b) {
        if (rank(a) != rank(b)) {
            return rank(a) < rank(b);
        }
        return a.stamp != b.stamp ? a.stamp > b.stamp : a.fileName > b.fileName;
    });
    return out;
}

// The box whose copy, while it waits for a later start, holds records of deletion that a copy of
// `boxName` must be read against: none for the boxes that hold them.
QString recordsOfDeletionFor(const QString& boxName)
{
    if (boxName == QLatin1String(DatabaseHelper::kTaskBox)) {
        return QString::fromLatin1(DatabaseHelper::kTombstoneBox);
    }
    if (boxName == QLatin1String(DatabaseHelper::kTombstoneBox) || boxName == QLatin1String(DatabaseHelper::kOptionsBox)) {
        return QString();
    }
    return QString::fromLatin1(DatabaseHelper::kOptionsBox);
}

// ---- the records of deletion in the options box ----

const QString kFocusDeletedKey = QString::fromLatin1(FocusDevice::kDeletedKey);
const QString kFocusLabelsKey = QString::fromLatin1(FocusDevice::kLabelsKey);
const QString kMountDeletedKey = QStringLiteral("courseMountDeleted");
// The mark a sign-out by choice leaves (AutoReloginStore's option), which a sign-in deletes.
const QString kSignedOutKey = QStringLiteral("mod_user_logged_out");

std::optional<QString> textIn(const BoxPtr& box, const QString& key)
{
    const auto stored = DatabaseHelper::read(box, key);
    const auto* text = stored ? stored->as<std::string>() : nullptr;
    return text ? std::optional<QString>(QString::fromStdString(*text)) : std::nullopt;
}

std::optional<QString> textOf(const quarn::Value& value)
{
    const auto* text = value.as<std::string>();
    return text ? std::optional<QString>(QString::fromStdString(*text)) : std::nullopt;
}

// What the options box says was deleted, as it stands now.
struct Deleted {
    QSet<QString> focusSessions;
    QSet<QString> mountItems;
    bool signedOut = false;

    explicit Deleted(const BoxPtr& options)
    {
        const QStringList sessions = FocusDevice::deletedUidsFromText(textIn(options, kFocusDeletedKey));
        focusSessions = QSet<QString>(sessions.cbegin(), sessions.cend());
        // The same form: the JSON text of an array of texts.
        const QStringList items = FocusDevice::deletedUidsFromText(textIn(options, kMountDeletedKey));
        mountItems = QSet<QString>(items.cbegin(), items.cend());
        const auto mark = DatabaseHelper::read(options, kSignedOutKey);
        signedOut = mark && mark->as<bool>() && *mark->as<bool>();
    }
};

// The options-box record of the keys removed from a box (its name in lower case) while a copy of
// it waited to come back: the JSON text of an array of texts.
const QString kRemovedWhileWaitingPrefix = QStringLiteral("removedWhileSetAside:");

// The options-box record of the settings that start-up stored as their defaults while a copy of
// the options box waited to come back (the JSON text of an array of keys): a value the copy holds
// wins over such a default, and a key the student sets or removes leaves the record.
const QString kDefaultedKey = QStringLiteral("defaultedWhileSetAside");

struct DefaultsState {
    // A copy of the options box waits to come back: defaults stored now are recorded.
    bool optionsCopyWaits = false;
    // A default is being stored: the change observer leaves the record alone.
    bool storing = false;
};

DefaultsState& defaultsState()
{
    static DefaultsState state;
    return state;
}

QStringList defaultedKeys(const BoxPtr& options)
{
    return FocusDevice::deletedUidsFromText(textIn(options, kDefaultedKey));
}

void writeDefaultedKeys(const BoxPtr& options, const QStringList& keys)
{
    if (keys.isEmpty()) {
        DatabaseHelper::deleteSoon(options, kDefaultedKey);
    } else {
        DatabaseHelper::putSoon(options, kDefaultedKey, quarn::Value(toStdString(FocusDevice::deletedUidsToText(keys))));
    }
}

// Keys the program deletes without keeping a record of it: a copy never brings them back.
bool deletedWithoutRecord(const QString& boxName, const std::string& key)
{
    if (boxName == QLatin1String(DatabaseHelper::kOptionsBox)) {
        return key == FocusDevice::kAnchorKey || key == FocusDevice::kSuspendedKey || key == toStdString(kSignedOutKey) ||
            key == toStdString(kDefaultedKey) ||
            key.rfind("openIntent:", 0) == 0 || key.rfind("openDone:", 0) == 0 ||
            key.rfind(DatabaseHelper::kWritesTogetherPrefix, 0) == 0 ||
            key.rfind(toStdString(kRemovedWhileWaitingPrefix), 0) == 0;
    }
    // A clear-text password of an earlier release, moved to the keyring.
    return boxName == QLatin1String(DatabaseHelper::kAccountBox) && key == "lastPassword";
}

// A course mount {attachments, comments} without the items whose keys are among the removed ones
// (the key forms of the course-mount tombstones); none when nothing is left.
std::optional<quarn::Value> mountWithoutRemoved(const QString& courseId, const quarn::Value& value,
                                                const QSet<QString>& removed)
{
    const auto* map = value.as<quarn::ValueMap>();
    if (!map) {
        return value;
    }
    const auto textField = [](const quarn::Value& item, const char* name) {
        const auto* m = item.as<quarn::ValueMap>();
        const quarn::Value* v = m ? m->find(quarn::Value(name)) : nullptr;
        if (!v) {
            return QString();
        }
        if (const auto* text = v->as<std::string>()) {
            return QString::fromStdString(*text);
        }
        if (const auto* i = v->as<std::int64_t>()) {
            return QString::number(*i);
        }
        return QString::fromStdString(v->toString());
    };
    quarn::ValueMap out;
    bool anyLeft = false;
    for (const auto& [name, member] : *map) {
        const auto* list = member.as<quarn::ValueList>();
        const auto* field = name.as<std::string>();
        if (!list || !field || (*field != "attachments" && *field != "comments")) {
            out.set(name, member);
            continue;
        }
        quarn::ValueList kept;
        for (const quarn::Value& item : *list) {
            bool gone = false;
            if (*field == "attachments") {
                const QString identity = courseId + QStringLiteral("|a2|") + textField(item, "name").trimmed() +
                    QLatin1Char('@') + textField(item, "size");
                gone = removed.contains(courseId + QStringLiteral("|a|") + textField(item, "path")) || removed.contains(identity);
            } else {
                gone = removed.contains(courseId + QStringLiteral("|c|") + textField(item, "content") + QLatin1Char('@') +
                                        textField(item, "time"));
            }
            if (!gone) {
                kept.push_back(item);
            }
        }
        anyLeft = anyLeft || !kept.empty();
        out.set(name, quarn::Value(std::move(kept)));
    }
    if (!anyLeft) {
        return std::nullopt;
    }
    return quarn::Value(std::move(out));
}

// A list of deleted items of the options box (the JSON text of an array of texts) that the live
// box holds, with those of the copy it lacks after them: such lists only grow. None when the copy
// adds nothing.
std::optional<quarn::Value> grownList(const BoxPtr& live, const QString& key, const quarn::Value& copied)
{
    QStringList merged = FocusDevice::deletedUidsFromText(textIn(live, key));
    QSet<QString> present(merged.cbegin(), merged.cend());
    bool grew = false;
    for (const QString& item : FocusDevice::deletedUidsFromText(textOf(copied))) {
        if (!present.contains(item)) {
            present.insert(item);
            merged.append(item);
            grew = true;
        }
    }
    if (!grew) {
        return std::nullopt;
    }
    return quarn::Value(toStdString(FocusDevice::deletedUidsToText(merged)));
}

// The device labels of the live box with those of the copy for sessions it has no label for.
std::optional<quarn::Value> filledLabels(const BoxPtr& live, const quarn::Value& copied)
{
    QMap<QString, QString> labels = FocusDevice::labelsFromText(textIn(live, kFocusLabelsKey));
    bool grew = false;
    const QMap<QString, QString> theirs = FocusDevice::labelsFromText(textOf(copied));
    for (auto it = theirs.cbegin(); it != theirs.cend(); ++it) {
        if (!labels.contains(it.key())) {
            labels.insert(it.key(), it.value());
            grew = true;
        }
    }
    if (!grew) {
        return std::nullopt;
    }
    return quarn::Value(toStdString(FocusDevice::labelsToText(labels)));
}

// Where a copy goes once its records are back: beside it, ".salvaged-" and its time stamp (a later
// one when that name is taken).
QString salvagedName(const QDir& dir, const SetAsideCopy& copy)
{
    const QString base = copy.fileName.left(copy.fileName.indexOf(QStringLiteral(".damaged-")));
    for (qint64 stamp = copy.stamp;; ++stamp) {
        const QString path = dir.filePath(base + QStringLiteral(".salvaged-") + QString::number(stamp));
        if (!QFileInfo::exists(path)) {
            return path;
        }
    }
}

// The uids of the deleted tasks, from the tombstone box when it is open.
QSet<QString> tombstonedUids(quarn::QuarnImpl& quarn)
{
    QSet<QString> out;
    const auto box = quarn.getBoxWithoutCheckInternal(storeKey(QString::fromLatin1(DatabaseHelper::kTombstoneBox)));
    if (!box || !box->isOpen()) {
        return out;
    }
    const auto stored = DatabaseHelper::read(box, kTombstonesKey);
    const auto* list = stored ? stored->as<quarn::ValueList>() : nullptr;
    if (!list) {
        return out;
    }
    for (const auto& entry : *list) {
        const auto* map = entry.as<quarn::ValueMap>();
        const quarn::Value* uid = map ? map->find(quarn::Value("uid")) : nullptr;
        if (const auto* text = uid ? uid->as<std::string>() : nullptr) {
            out.insert(QString::fromStdString(*text));
        }
    }
    return out;
}

// The uid of a tombstone as the tombstone box stores it, or nothing.
std::optional<std::string> tombstoneUid(const quarn::Value& entry)
{
    const auto* map = entry.as<quarn::ValueMap>();
    const quarn::Value* uid = map ? map->find(quarn::Value("uid")) : nullptr;
    const auto* text = uid ? uid->as<std::string>() : nullptr;
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

// The live tombstones with those of a copy whose uid they do not hold after them; nothing when the
// copy adds none (or its value is not a list).
std::optional<quarn::Value> tombstonesToAdd(const BoxPtr& live, const quarn::Value& copied)
{
    const auto* list = copied.as<quarn::ValueList>();
    if (!list) {
        return std::nullopt;
    }
    const auto current = DatabaseHelper::read(live, kTombstonesKey);
    const auto* currentList = current ? current->as<quarn::ValueList>() : nullptr;
    quarn::ValueList merged = currentList ? *currentList : quarn::ValueList();
    std::set<std::string> present;
    for (const auto& entry : merged) {
        if (auto uid = tombstoneUid(entry)) {
            present.insert(*uid);
        }
    }
    bool added = false;
    for (const auto& entry : *list) {
        const auto uid = tombstoneUid(entry);
        if (uid && present.insert(*uid).second) {
            merged.push_back(entry);
            added = true;
        }
    }
    if (!added) {
        return std::nullopt;
    }
    return quarn::Value(std::move(merged));
}

// The keys removed from the box while a copy of it waited.
QSet<QString> removedWhileWaiting(const BoxPtr& options, const QString& boxName)
{
    const QStringList keys = FocusDevice::deletedUidsFromText(textIn(options, kRemovedWhileWaitingPrefix + boxName.toLower()));
    return QSet<QString>(keys.cbegin(), keys.cend());
}

QString salvageKeyText(const quarn::Key& key)
{
    return QString::fromStdString(key.isString() ? key.asString() : key.toString());
}

using CopyEntries = std::vector<std::pair<quarn::Key, std::shared_ptr<const quarn::Value>>>;

struct CopyRead {
    std::optional<CopyEntries> entries;
    // Not read for a reason that may pass (no room for the box it is read through, a file held
    // elsewhere), rather than for what it holds.
    bool mayPass = true;
};

// A failed opening of the box a copy is read through: true when the store refused what the copy
// holds (it will refuse it at every start), false for the disk's refusals.
bool refusedForItsContent(const std::exception_ptr& e)
{
    if (!e) {
        return false;
    }
    try {
        std::rethrow_exception(e);
    } catch (const quarn::QuarnException& q) {
        return q.error().kind() != quarn::QuarnError::Kind::Io && !q.error().isLocked();
    } catch (...) {
        return false;
    }
}

// Every entry of a copy, read through a box of its own (the store cuts a damaged tail of that box,
// never of the copy). No entries when the copy cannot be read now.
QCoro::Task<CopyRead> readCopy(quarn::QuarnImpl& quarn, QString folder, QString copyPath)
{
    CopyRead read;
    try {
        // Whatever an earlier salvage left (an open box, a compaction file) would stand in for the
        // copy.
        co_await waitAtMost(quarn.deleteBoxFromDisk(storeKey(kSalvageBox)), std::nullopt);
        QFile source(copyPath);
        if (!source.open(QIODevice::ReadOnly)) {
            throw DatabaseError(source.errorString().toStdString());
        }
        const QByteArray bytes = source.readAll();
        source.close();
        QFile out(DatabaseHelper::boxFilePath(folder, kSalvageBox));
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate, kSalvageCopyMode) || !out.setPermissions(kSalvageCopyMode) ||
            out.write(bytes) != bytes.size() || !out.flush() || ::fsync(out.handle()) != 0) {
            throw DatabaseError(out.errorString().toStdString());
        }
        out.close();
        auto opened = co_await waitAtMost(quarn.openBox(storeKey(kSalvageBox)), std::nullopt);
        if (!opened.ok()) {
            read.mayPass = !refusedForItsContent(opened.exception);
            throw DatabaseError(storeKey(opened.error));
        }
        read.entries = (*opened.value)->toMap();
    } catch (const std::exception& e) {
        devLog(kSalvageTag, QStringLiteral("salvage: temp box read failed: ") + QString::fromStdString(e.what()));
    }
    try {
        co_await waitAtMost(quarn.deleteBoxFromDisk(storeKey(kSalvageBox)), std::nullopt);
    } catch (...) {
    }
    // The box a copy is read through keeps the damaged bytes of a damaged copy beside it, as every
    // box does; the copy itself stays, so they are not kept twice.
    const QDir dir(folder);
    for (const QString& side : dir.entryList({kSalvageBox + QStringLiteral(".quarn.tail-*")}, QDir::Files | QDir::Hidden)) {
        QFile::remove(dir.filePath(side));
    }
    co_return read;
}

// What a copy of the task box adds to the live list: its tasks that the list does not hold and
// that were not deleted, after the live ones. Nothing when it adds none.
std::optional<QList<Task>> tasksToAdd(const BoxPtr& live, const quarn::Value& copied, const QSet<QString>& deleted,
                                      int& added)
{
    added = 0;
    const auto copiedTasks = storedvalues::taskListFrom(copied);
    const auto* list = copied.as<quarn::ValueList>();
    if (!copiedTasks || (copiedTasks->isEmpty() && list && !list->empty())) {
        devLog(kSalvageTag, QStringLiteral("salvage: temp box has no usable list (type=") +
                          QString::fromStdString(copied.typeName()) + QStringLiteral(")"));
        return std::nullopt;
    }
    const auto current = DatabaseHelper::read(live, kTaskListKey);
    QList<Task> tasks = current ? storedvalues::taskListFrom(*current).value_or(QList<Task>()) : QList<Task>();
    QSet<QString> present;
    for (const Task& t : tasks) {
        present.insert(t.uid);
    }
    for (const Task& t : *copiedTasks) {
        if (!present.contains(t.uid) && !deleted.contains(t.uid)) {
            tasks.append(t);
            ++added;
        }
    }
    if (added == 0) {
        return std::nullopt;
    }
    return tasks;
}

}  // namespace

QCoro::Task<int> DatabaseHelper::salvageTasksFromBackupOnce()
{
    const int restored = co_await salvageTasksFromBackupOnce(m_quarn, m_folder, taskBox(), optionsBox());
    co_return restored;
}

QCoro::Task<int> DatabaseHelper::salvageTasksFromBackupOnce(quarn::QuarnImpl& quarn, QString folder, BoxPtr taskBox,
                                                            BoxPtr optionsBox, QString onlyBox)
{
    try {
        const QDir dir(folder);
        if (!dir.exists()) {
            throw DatabaseError("folder " + storeKey(folder) + " does not exist");
        }
        const QList<SetAsideCopy> copies = copiesToSalvage(dir);
        if (copies.isEmpty()) {
            devLog(kSalvageTag, QStringLiteral("salvage: no backups found"));
        } else {
            devLog(kSalvageTag, QStringLiteral("salvage: backups=") + QString::number(copies.size()) +
                              QStringLiteral(" newest=") + dir.filePath(copies.first().fileName));
        }
        // Boxes with a copy that waits for a later start: their older copies wait behind it.
        QSet<QString> waiting;
        int restored = 0;
        for (const SetAsideCopy& copy : copies) {
            if (!onlyBox.isEmpty() && copy.boxName != onlyBox) {
                continue;
            }
            if (waiting.contains(copy.boxName) || waiting.contains(recordsOfDeletionFor(copy.boxName))) {
                devLog(kSalvageTag, QStringLiteral("salvage: ") + copy.fileName + QStringLiteral(" waits for a copy before it"));
                continue;
            }
            BoxPtr live;
            if (copy.boxName == QLatin1String(kTaskBox)) {
                live = taskBox;
            } else if (copy.boxName == QLatin1String(kOptionsBox)) {
                live = optionsBox;
            } else {
                live = quarn.getBoxWithoutCheckInternal(storeKey(copy.boxName));
            }
            if (!live || !live->isOpen()) {
                waiting.insert(copy.boxName);
                continue;
            }
            const QString copyPath = dir.filePath(copy.fileName);
            const CopyRead read = co_await readCopy(quarn, folder, copyPath);
            if (!read.entries || !live->isOpen()) {
                // A copy the store refuses for what it holds is refused at every start: the older
                // ones come back without it.
                if (read.mayPass || !live->isOpen()) {
                    waiting.insert(copy.boxName);
                }
                continue;
            }
            const CopyEntries& entries = *read.entries;
            // From here to the write nothing is awaited: the live boxes are read as they are
            // written, and the records of deletion as they stand now, those brought back before
            // this copy included.
            const QSet<QString> deleted = live == taskBox ? tombstonedUids(quarn) : QSet<QString>();
            const Deleted deletedElsewhere(optionsBox);
            const QSet<QString> removedMeanwhile = removedWhileWaiting(optionsBox, copy.boxName);
            std::vector<std::pair<quarn::Key, quarn::Value>> batch;
            int tasks = 0;
            const bool tombstones = copy.boxName == QLatin1String(kTombstoneBox);
            const bool options = copy.boxName == QLatin1String(kOptionsBox);
            // Settings start-up only defaulted while this copy waited: the copy's values win.
            const QStringList defaulted = options ? defaultedKeys(optionsBox) : QStringList();
            QStringList defaultsReplaced;
            for (const auto& [key, value] : entries) {
                if (!value) {
                    continue;
                }
                const std::string name = key.isString() ? key.asString() : key.toString();
                const bool onlyDefaulted = defaulted.contains(QString::fromStdString(name)) &&
                    !deletedWithoutRecord(copy.boxName, name) && !PendingWrites::kept(*live, key).has_value();
                if (onlyDefaulted) {
                    defaultsReplaced.append(QString::fromStdString(name));
                    batch.emplace_back(key, *value);
                    continue;
                }
                // A removal the disk refused is kept: the student deleted the key.
                const bool held = DatabaseHelper::read(live, QString::fromStdString(name)) != nullptr ||
                    PendingWrites::kept(*live, key).has_value();
                if (live == taskBox && key.isString() && name == storeKey(kTaskListKey)) {
                    if (auto merged = tasksToAdd(live, *value, deleted, tasks)) {
                        batch.emplace_back(key, storedvalues::taskList(*merged));
                    }
                } else if (tombstones && key.isString() && name == storeKey(kTombstonesKey) && held) {
                    if (auto merged = tombstonesToAdd(live, *value)) {
                        batch.emplace_back(key, std::move(*merged));
                    }
                } else if (options && (name == toStdString(kFocusDeletedKey) || name == toStdString(kMountDeletedKey)) && held) {
                    if (auto merged = grownList(live, QString::fromStdString(name), *value)) {
                        batch.emplace_back(key, std::move(*merged));
                    }
                } else if (options && name == toStdString(kFocusLabelsKey) && held) {
                    if (auto merged = filledLabels(live, *value)) {
                        batch.emplace_back(key, std::move(*merged));
                    }
                } else if (held || deletedWithoutRecord(copy.boxName, name) ||
                           removedMeanwhile.contains(QString::fromStdString(name))) {
                    continue;
                } else if (copy.boxName == QLatin1String(kFocusBox)) {
                    if (!deletedElsewhere.focusSessions.contains(QString::fromStdString(name))) {
                        batch.emplace_back(key, *value);
                    }
                } else if (copy.boxName == QLatin1String(kCourseMountBox)) {
                    if (auto mount = mountWithoutRemoved(QString::fromStdString(name), *value, deletedElsewhere.mountItems)) {
                        batch.emplace_back(key, std::move(*mount));
                    }
                } else if (copy.boxName == QLatin1String(kScholarBox) || copy.boxName == QLatin1String(kOriginalWebPageBox)) {
                    // Signing out removed the student record and the pages cached for it.
                    if (!deletedElsewhere.signedOut) {
                        batch.emplace_back(key, *value);
                    }
                } else {
                    batch.emplace_back(key, *value);
                }
            }
            if (!batch.empty()) {
                const size_t keys = batch.size();
                auto written = co_await waitAtMost(live->putAll(std::move(batch)), std::nullopt);
                if (!written.ok()) {
                    // A full disk: the copy stays, and comes back at a start with room.
                    waiting.insert(copy.boxName);
                    devLog(kSalvageTag, QStringLiteral("salvage: writing back ") + copy.fileName +
                                      QStringLiteral(" failed: ") + written.error);
                    continue;
                }
                restored += tasks;
                devLog(kSalvageTag, QStringLiteral("salvage: OK ") + copy.boxName + QStringLiteral(" keys=") +
                                  QString::number(keys) + QStringLiteral(" tasks=") + QString::number(tasks));
                if (!defaultsReplaced.isEmpty()) {
                    QStringList left = defaultedKeys(optionsBox);
                    for (const QString& k : defaultsReplaced) {
                        left.removeAll(k);
                    }
                    writeDefaultedKeys(optionsBox, left);
                }
            }
            if (!QFile::rename(copyPath, salvagedName(dir, copy))) {
                devLog(kSalvageTag, QStringLiteral("salvage: ") + copy.fileName + QStringLiteral(" could not be marked salvaged"));
            }
        }
        // Removals from boxes whose last copy is back need no record any more. Those recorded stay
        // until the next start: a crash before the copies above were marked brings them back again.
        noteRemovalsWhileCopiesWait(folder, optionsBox, false);
        // An earlier build reads this marker before it salvages once by its own rules.
        if (onlyBox.isEmpty() && !DatabaseHelper::read(optionsBox, QString::fromLatin1(kSalvagedMarker))) {
            try {
                co_await putAndWait(optionsBox, QString::fromLatin1(kSalvagedMarker), quarn::Value(true));
            } catch (const std::exception& e) {
                devLog(kSalvageTag, QStringLiteral("salvage: marker not written: ") + QString::fromStdString(e.what()));
            }
        }
        co_return restored;
    } catch (const std::exception& e) {
        devLog(kSalvageTag, QStringLiteral("salvage failed: ") + QString::fromStdString(e.what()));
        co_return 0;
    }
}

void DatabaseHelper::noteRemovalsWhileCopiesWait(const QString& folder, const BoxPtr& optionsBox, bool dropRecords)
{
    QSet<QString> waiting;
    for (const SetAsideCopy& copy : copiesToSalvage(QDir(folder))) {
        waiting.insert(copy.boxName.toLower());
    }
    for (const auto& [key, value] : dropRecords ? entries(optionsBox) : CopyEntries()) {
        const QString name = salvageKeyText(key);
        if (name.startsWith(kRemovedWhileWaitingPrefix) && !waiting.contains(name.mid(kRemovedWhileWaitingPrefix.size()))) {
            deleteSoon(optionsBox, name);
        }
    }
    const bool optionsCopyWaits = waiting.contains(QString::fromLatin1(kOptionsBox).toLower());
    defaultsState().optionsCopyWaits = optionsCopyWaits;
    if (!optionsCopyWaits && read(optionsBox, kDefaultedKey)) {
        // Every copy of the options box is back: the defaults stored meanwhile are the settings.
        deleteSoon(optionsBox, kDefaultedKey);
    }
    if (waiting.isEmpty()) {
        PendingWrites::setChangeObserver({});
        return;
    }
    std::weak_ptr<quarn::BoxImpl> options = optionsBox;
    PendingWrites::setChangeObserver([waiting, options](const BoxPtr& box, const quarn::Key& key, bool removal) {
        const QString boxName = QString::fromStdString(box->name()).toLower();
        const BoxPtr live = options.lock();
        const QString name = salvageKeyText(key);
        if (!live || !live->isOpen()) {
            return;
        }
        if (box == live && name != kDefaultedKey && !defaultsState().storing) {
            // The student's own value (or removal) of a setting start-up had only defaulted.
            QStringList defaulted = defaultedKeys(live);
            if (defaulted.removeAll(name) > 0) {
                writeDefaultedKeys(live, defaulted);
            }
        }
        if (!removal || !waiting.contains(boxName) || (box == live && name.startsWith(kRemovedWhileWaitingPrefix))) {
            return;
        }
        const QString recordKey = kRemovedWhileWaitingPrefix + boxName;
        QStringList removed = FocusDevice::deletedUidsFromText(textIn(live, recordKey));
        if (removed.contains(name)) {
            return;
        }
        removed.append(name);
        putSoon(live, recordKey, quarn::Value(toStdString(FocusDevice::deletedUidsToText(removed))));
    });
}

bool DatabaseHelper::settingsCopyWaits()
{
    return defaultsState().optionsCopyWaits;
}

bool DatabaseHelper::copyWaits(const QString& folder, const QString& boxName)
{
    const QList<SetAsideCopy> copies = copiesToSalvage(QDir(folder));
    return std::any_of(copies.cbegin(), copies.cend(), [&boxName](const SetAsideCopy& c) { return c.boxName == boxName; });
}

void DatabaseHelper::storeDefault(const BoxPtr& optionsBox, const QString& key, quarn::Value value)
{
    DefaultsState& state = defaultsState();
    state.storing = true;
    try {
        putSoon(optionsBox, key, std::move(value));
    } catch (...) {
        state.storing = false;
        throw;
    }
    state.storing = false;
    if (!state.optionsCopyWaits || key == kDefaultedKey) {
        return;
    }
    QStringList defaulted = defaultedKeys(optionsBox);
    if (!defaulted.contains(key)) {
        defaulted.append(key);
        writeDefaultedKeys(optionsBox, defaulted);
    }
}

bool DatabaseHelper::onlyDefaulted(const BoxPtr& optionsBox, const QString& key)
{
    return defaultsState().optionsCopyWaits && defaultedKeys(optionsBox).contains(key);
}
