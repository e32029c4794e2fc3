#include "mod/backup/data_backup.h"

#include "database/database_helper.h"
#include "database/store_folder.h"
#include "mod/backup/change_ledger.h"
#include "mod/course_mount_item_keys.h"
#include "mod/course_mount_stamps.h"
#include "mod/course_mount_store.h"
#include "mod/course_mount_tombstone.h"
#include "mod/database_mod_ext.h"
#include "model/focus_device.h"
#include "utils/clock.h"
#include "utils/disk_trouble.h"
#include "utils/json.h"
#include "utils/private_files.h"
#include "utils/whole_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <exception>

QCoro::Task<DataBundle> DataBackup::currentBundle(DatabaseHelper& db, QList<Task> tasks)
{
    co_return bundleNow(db, std::move(tasks));
}

DataBundle DataBackup::bundleNow(DatabaseHelper& db, QList<Task> tasks)
{
    DataBundle b;
    b.exportedAt = Clock::now();
    b.deviceId = db.getDeviceId();
    b.tasks = std::move(tasks);
    b.tombstones = DatabaseModExt::getTombstones(db);
    b.tags = DatabaseModExt::getTagLibrary(db);
    const QMap<QString, std::uint32_t> colors = DatabaseModExt::getTagColors(db);
    for (auto it = colors.cbegin(); it != colors.cend(); ++it) {
        b.tagColors.insert(it.key(), static_cast<std::int64_t>(it.value()));
    }
    b.alarmTheme = DatabaseModExt::getAlarmTheme(db);
    b.reminderMode = 0;
    b.focusSessions = db.getFocusSessions();
    b.focusSessionDevices = FocusDevice::labels(db);
    b.focusDeletedUids = FocusDevice::deletedUids(db);
    // Only this install knows which of its open sessions it started: said beside them, so that an
    // import of this bundle tells this install's runs from those it holds for another computer.
    if (std::any_of(b.focusSessions.cbegin(), b.focusSessions.cend(), [](const FocusSession& s) { return !s.endedAt; })) {
        const QSet<QString> own = FocusDevice::ownOpenUids(db);
        QStringList openHere;
        for (const FocusSession& s : b.focusSessions) {
            if (!s.endedAt && own.contains(s.uid)) {
                openHere.append(s.uid);
            }
        }
        b.focusSenderOpenUids = std::move(openHere);
    }
    b.focusWorkMinutes = db.getFocusWorkMinutes();
    b.focusRestMinutes = db.getFocusRestMinutes();
    b.focusRestNotify = db.getFocusRestNotify();
    b.reminderLeadMinutes = db.getReminderLeadMinutes();
    b.brightnessMode = static_cast<std::int64_t>(db.getBrightnessMode());
    for (const CourseIdMap& row : db.getCourseIdMappingList()) {
        b.courseIdMapping.push_back(row.toJson());
    }
    for (const auto& [key, value] : DatabaseHelper::entries(db.courseMountBox())) {
        Json mount = Json::object();
        mount["courseId"] = key.isString() ? key.asString() : key.toString();
        if (value) {
            const Json stored = courseMountValueToJson(*value);
            if (stored.is_object()) {
                for (const auto& [name, member] : stored.items()) {
                    if (name != "courseId") {
                        mount[name] = member;
                    }
                }
            }
        }
        b.courseMounts.push_back(std::move(mount));
    }
    // The removals that still hold: an item held here was attached again after its removal, and
    // an older copy, which keeps removal keys for ever, would drop it again.
    const QSet<QString> held = CourseMountItemKeys::keysHeld(b.courseMounts);
    for (const QString& key : CourseMountTombstone::all()) {
        if (!held.contains(key)) {
            b.courseMountDeleted.append(key);
        }
    }
    b.courseMountChangedAt = CourseMountStamps::all();
    // When each setting and list item last changed here, noting the changes made since the last
    // look first, so that none goes out without its stamp.
    b.changedAt = ChangeLedger::stampsOf(ChangeLedger::noteLocalChanges(db));
    // No secret leaves the device: bundles end up on third-party storage and in shared files.
    // The member stays (empty) for older copies, which then keep their own values.
    return b;
}

QString DataBackup::fileName()
{
    const DateTime now = Clock::now().toLocal();
    const QDate d = now.date();
    const QTime t = now.time();
    return QStringLiteral("velkaro-backup-%1%2%3-%4%5%6.json")
        .arg(d.year())
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(t.hour(), 2, 10, QLatin1Char('0'))
        .arg(t.minute(), 2, 10, QLatin1Char('0'))
        .arg(t.second(), 2, 10, QLatin1Char('0'));
}

namespace {

QString ensureBackupFolderIn(const QString& base, const char* missing)
{
    if (base.isEmpty()) {
        throw DataBackupError(missing);
    }
    const QString folder = base + QLatin1Char('/') + DataBackup::kFolderName;
    errno = 0;
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
        const int osError = DiskTrouble::explain(folder, errno);
        throw DataBackupError(DiskTrouble::fileNotSaved(osError), osError);
    }
    // The bundles hold the student's data and credentials.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return folder;
}

}  // namespace

QString DataBackup::ensureFolder()
{
    return ensureBackupFolderIn(StoreFolder::legacyFolder(), "找不到文稿文件夹，无法保存备份");
}

QString DataBackup::ensureLocalBackupFolder()
{
    // The data folder is made at start; made here, it is made private as there.
    const QString data = StoreFolder::dataFolder();
    if (!data.isEmpty()) {
        PrivateFiles::makeFolder(data);
    }
    return ensureBackupFolderIn(data, "找不到程序数据文件夹，无法保存备份");
}

void DataBackup::writeWhole(const QString& path, const QByteArray& bytes)
{
    try {
        WholeFile::write(path, bytes, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    } catch (const FileWriteError& e) {
        throw DataBackupError(QString::fromUtf8(e.what()), e.osError());
    }
}

QCoro::Task<std::optional<QString>> DataBackup::writeLocalBackup(DatabaseHelper& db, QList<Task> tasks, int* osError)
{
    if (osError) {
        *osError = 0;
    }
    try {
        const QString folder = ensureLocalBackupFolder();
        DataBundle bundle = co_await currentBundle(db, std::move(tasks));
        const QString path = folder + QLatin1Char('/') + kLocalBackupName;
        writeWhole(path, bundle.encode());
        co_return path;
    } catch (const DataBackupError& e) {
        if (osError) {
            *osError = e.osError();
        }
        qWarning("before-import backup not written: %s", e.what());
    } catch (const std::exception& e) {
        qWarning("before-import backup not written: %s", e.what());
    } catch (...) {
        qWarning("before-import backup not written");
    }
    co_return std::nullopt;
}

QCoro::Task<DataBackup::Exported> DataBackup::writeExport(DatabaseHelper& db, QList<Task> tasks)
{
    const QString folder = ensureFolder();
    const DataBundle bundle = co_await currentBundle(db, std::move(tasks));
    Exported exported;
    exported.path = folder + QLatin1Char('/') + fileName();
    // The files first: a bundle never stands beside an archive that is not its own.
    QCoro::Task<BackupFiles::Written> writing = BackupFiles::writeBeside(bundle, exported.path);
    exported.files = co_await std::move(writing);
    try {
        writeWhole(exported.path, bundle.encode());
    } catch (...) {
        if (!exported.files.archive.isEmpty()) {
            QFile::remove(exported.files.archive);
        }
        throw;
    }
    co_return exported;
}

QCoro::Task<QString> DataBackup::writeExportFile(DatabaseHelper& db, QList<Task> tasks)
{
    QCoro::Task<Exported> writing = writeExport(db, std::move(tasks));
    const Exported exported = co_await std::move(writing);
    co_return exported.path;
}
