#include "database/database_helper.h"

#include "database/adapters/stored_values.h"
#include "database/bounded_wait.h"
#include "database/store_key.h"
#include "utils/dev_log.h"

#include <quarn/quarn.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <unistd.h>

// The salvage: what a box held when it was set aside comes back into the box that opened in its
// place. Every start looks for the copies (".damaged-<ms>") of every box that have not been
// salvaged yet, newest first; a copy whose records are back is renamed ".salvaged-<ms>" and never
// read again, one that cannot be read or written back now stays for the next start.
//
// Bringing a copy back twice (a crash between the write and the rename) changes nothing: a key the
// live box holds keeps its value, a task whose uid the live list holds keeps its version, and a
// task with a tombstone stays deleted.

namespace {

const QString kSalvageTag = QStringLiteral("[boot]");
const QString kSalvageBox = QStringLiteral("dbsalvage");
const QString kTaskListKey = QStringLiteral("deadlineList");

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
    std::sort(out.begin(), out.end(), [](const SetAsideCopy& a, const SetAsideCopy& b) {
        return a.stamp != b.stamp ? a.stamp > b.stamp : a.fileName > b.fileName;
    });
    return out;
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
    const auto stored = DatabaseHelper::read(box, QStringLiteral("tombstones"));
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

// Every entry of a copy, read through a box of its own (the store cuts a damaged tail of that box,
// never of the copy). Nothing when the copy cannot be read now.
QCoro::Task<std::optional<std::vector<std::pair<quarn::Key, std::shared_ptr<const quarn::Value>>>>> readCopy(
    quarn::QuarnImpl& quarn, QString folder, QString copyPath)
{
    std::optional<std::vector<std::pair<quarn::Key, std::shared_ptr<const quarn::Value>>>> entries;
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
            throw DatabaseError(storeKey(opened.error));
        }
        entries = (*opened.value)->toMap();
    } catch (const std::exception& e) {
        devLog(kSalvageTag, QStringLiteral("salvage: temp box read failed: ") + QString::fromStdString(e.what()));
    }
    try {
        co_await waitAtMost(quarn.deleteBoxFromDisk(storeKey(kSalvageBox)), std::nullopt);
    } catch (...) {
    }
    co_return entries;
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
                                                            BoxPtr optionsBox)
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
        const QSet<QString> deleted = tombstonedUids(quarn);
        int restored = 0;
        for (const SetAsideCopy& copy : copies) {
            BoxPtr live;
            if (copy.boxName == QLatin1String(kTaskBox)) {
                live = taskBox;
            } else if (copy.boxName == QLatin1String(kOptionsBox)) {
                live = optionsBox;
            } else {
                live = quarn.getBoxWithoutCheckInternal(storeKey(copy.boxName));
            }
            if (!live || !live->isOpen()) {
                continue;
            }
            const QString copyPath = dir.filePath(copy.fileName);
            const auto entries = co_await readCopy(quarn, folder, copyPath);
            if (!entries || !live->isOpen()) {
                continue;
            }

            // From here to the write nothing is awaited: the live box is read as it is written.
            std::vector<std::pair<quarn::Key, quarn::Value>> batch;
            int tasks = 0;
            for (const auto& [key, value] : *entries) {
                if (!value) {
                    continue;
                }
                if (live == taskBox && key.isString() && key.asString() == storeKey(kTaskListKey)) {
                    if (auto merged = tasksToAdd(live, *value, deleted, tasks)) {
                        batch.emplace_back(key, storedvalues::taskList(*merged));
                    }
                } else if (!live->containsKey(key).value()) {
                    batch.emplace_back(key, *value);
                }
            }
            if (!batch.empty()) {
                const size_t keys = batch.size();
                auto written = co_await waitAtMost(live->putAll(std::move(batch)), std::nullopt);
                if (!written.ok()) {
                    // A full disk: the copy stays, and comes back at a start with room.
                    devLog(kSalvageTag, QStringLiteral("salvage: writing back ") + copy.fileName +
                                      QStringLiteral(" failed: ") + written.error);
                    continue;
                }
                restored += tasks;
                devLog(kSalvageTag, QStringLiteral("salvage: OK ") + copy.boxName + QStringLiteral(" keys=") +
                                  QString::number(keys) + QStringLiteral(" tasks=") + QString::number(tasks));
            }
            if (!QFile::rename(copyPath, salvagedName(dir, copy))) {
                devLog(kSalvageTag, QStringLiteral("salvage: ") + copy.fileName + QStringLiteral(" could not be marked salvaged"));
            }
        }
        // An earlier build reads this marker before it salvages once by its own rules.
        if (!DatabaseHelper::read(optionsBox, QString::fromLatin1(kSalvagedMarker))) {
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
