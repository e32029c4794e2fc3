#include "database/database_helper.h"

#include "database/adapters/app_adapters.h"
#include "database/adapters/stored_record.h"
#include "database/adapters/stored_values.h"
#include "database/bounded_wait.h"
#include "database/quarn_x.h"
#include "database/store_key.h"
#include "services/user_notice.h"
#include "utils/clock.h"
#include "utils/dev_log.h"

#include <quarn/file_system.h>
#include <quarn/quarn.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <functional>
#include <utility>

// Opening the eleven boxes at start and the repairs around it: open marks, time-outs, setting a
// box aside when it cannot be opened, the one-time task-box marker. The salvage of what was set
// aside is in database_helper_salvage.cpp.

namespace {

const QString kBoot = QStringLiteral("[boot]");

// Repair copies hold what the box held (the student record, cached pages, focus sessions): only
// the user may read them, whatever mode the box file they came from had.
constexpr QFileDevice::Permissions kPrivate = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

int64_t nowMillis()
{
    return Clock::now().microsecondsSinceEpoch() / 1000;
}

QString lockFilePath(const QString& folder, const QString& name)
{
    return QDir(folder).filePath(name.toLower() + QStringLiteral(".lock"));
}

// The store's error, or nothing.
std::optional<quarn::QuarnError> storeFailure(const std::exception_ptr& e)
{
    if (!e) {
        return std::nullopt;
    }
    try {
        std::rethrow_exception(e);
    } catch (const quarn::QuarnException& q) {
        return q.error();
    } catch (...) {
        return std::nullopt;
    }
}

// A failure that says something about the folder or the files rather than about the box's bytes:
// a file system that takes no locks, or a box file this user may not read (or whose lock file
// they may not write). Setting the box aside would not help (and could not copy what it may not
// read); the student is told instead, and nothing is moved.
enum class FolderTrouble { none, noLocks, noPermission };

FolderTrouble folderFailure(quarn::FileSystem& fs, const std::exception_ptr& e, const QString& name,
                            const QString& folder)
{
    const auto error = storeFailure(e);
    if (!error) {
        return FolderTrouble::none;
    }
    if (error->cause() == quarn::QuarnError::Cause::NoLocks) {
        return FolderTrouble::noLocks;
    }
    if (error->kind() == quarn::QuarnError::Kind::Io && (error->osError() == EACCES || error->osError() == EPERM)) {
        // Asked of the file system the store uses, as the store would open them.
        const auto refused = [&fs](const QString& path, quarn::FileSystem::OpenMode mode) {
            const std::string p = QFile::encodeName(path).toStdString();
            if (!fs.exists(p)) {
                return false;
            }
            auto file = fs.open(p, mode);
            if (file) {
                file.value()->close();
                return false;
            }
            return file.error().osError() == EACCES || file.error().osError() == EPERM;
        };
        if (refused(DatabaseHelper::boxFilePath(folder, name), quarn::FileSystem::OpenMode::Read) ||
            refused(lockFilePath(folder, name), quarn::FileSystem::OpenMode::ReadWrite)) {
            return FolderTrouble::noPermission;
        }
    }
    return FolderTrouble::none;
}

// The store's error when the opening met an intact record it cannot decode (not damage), else
// nothing.
std::optional<quarn::QuarnError> undecodableFailure(const std::exception_ptr& e)
{
    const auto error = storeFailure(e);
    return error && error->undecodedFrameAt() >= 0 ? error : std::nullopt;
}

bool isLockedFailure(const std::exception_ptr& e)
{
    const auto error = storeFailure(e);
    return error && error->isLocked();
}

bool holdsTrue(const BoxPtr& box, const char* k)
{
    const auto v = DatabaseHelper::read(box, QString::fromLatin1(k));
    return v && v->as<bool>() && *v->as<bool>();
}

}  // namespace

// ---- opening -----------------------------------------------------------------------------------

QCoro::Task<> DatabaseHelper::init(Opening opening)
{
    if (m_initialized) {
        throw DatabaseError("DatabaseHelper.init called twice");
    }
    if (auto status = registerAppAdapters(m_quarn); !status) {
        throw DatabaseError("registering the stored-record adapters failed: " + status.error().toString());
    }
    if (m_folder.isEmpty()) {
        m_folder = QuarnX::storeFolder();
    }
    if (!m_quarn.homePath()) {
        m_quarn.init(QFile::encodeName(m_folder).toStdString());
    }

    m_optionsBox = co_await openBoxResilient(QString::fromLatin1(kOptionsBox), m_folder);
    // Settings a set-aside copy of the options box holds come back before anything reads a
    // setting (and stores its default); a copy that cannot be read now waits, and the defaults
    // stored meanwhile give way to it when it comes back.
    noteRemovalsWhileCopiesWait(m_folder, m_optionsBox);
    if (settingsCopyWaits()) {
        QCoro::Task<int> settings =
            salvageTasksFromBackupOnce(m_quarn, m_folder, BoxPtr(), m_optionsBox, QString::fromLatin1(kOptionsBox));
        co_await std::move(settings);
    }
    m_marksEnabled = true;

    co_await rescueDamagedTaskBoxOnce(m_folder, m_optionsBox);

    if (opening == Opening::allBoxes) {
        co_await openStudentAndTaskBoxes();
    }
    m_flowBox = co_await openBoxResilient(QString::fromLatin1(kFlowBox), m_folder);
    m_originalWebPageBox = co_await openBoxResilient(QString::fromLatin1(kOriginalWebPageBox), m_folder);
    m_fuseBox = co_await openBoxResilient(QString::fromLatin1(kFuseBox), m_folder);
    m_customGpaBox = co_await openBoxResilient(QString::fromLatin1(kCustomGpaBox), m_folder);
    m_tombstoneBox = co_await openBoxResilient(QString::fromLatin1(kTombstoneBox), m_folder);
    m_focusBox = co_await openBoxResilient(QString::fromLatin1(kFocusBox), m_folder);
    m_accountBox = co_await openBoxResilient(QString::fromLatin1(kAccountBox), m_folder);
    m_courseMountBox = co_await openBoxResilient(QString::fromLatin1(kCourseMountBox), m_folder);
    // The records of boxes whose copies were already back at the start went above; those the
    // settings salvage brought back just now stay until the next start, as after any salvage.
    noteRemovalsWhileCopiesWait(m_folder, m_optionsBox, false);

    if (m_secure) {
        handSecureStoreToAiSettings();
    }

    for (const char* legacy : {"workTime", "restTime", "allowTime"}) {
        if (read(m_optionsBox, QString::fromLatin1(legacy))) {
            // Unused keys: one that a full disk keeps goes at a later start.
            try {
                co_await deleteAndWait(m_optionsBox, QString::fromLatin1(legacy));
            } catch (const std::exception& e) {
                devLog(kBoot, QStringLiteral("旧设置项未能删除：") + QString::fromStdString(e.what()));
            }
        }
    }

    m_otherBoxesOpen = true;
    // Rewriting the secure store is a round trip to the system's keyring for every entry: when
    // start-up draws its first frame between the two openings, it comes after that frame, with
    // the student and task boxes (openRecordBoxes).
    if (opening == Opening::allBoxes) {
        checkStoredForms();
        settleWritesTogether();
        tellTasksDeletedSince();
        co_await secureStartupRewrite();
        m_initialized = true;
    }
}

void DatabaseHelper::checkStoredForms()
{
    // Each read as start-up and the screens read it; a value of another kind (a list kept in
    // another form by a newer build) makes it fail. Nothing is written before this.
    const std::pair<const char*, std::function<void()>> reads[] = {
        {kTaskBox, [this] { storedTaskList(); getTaskListUpdateTime(); }},
        {kFlowBox, [this] { getFlowList(); getFlowListUpdateTime(); }},
        {kScholarBox,
         [this] {
             if (const auto v = read(scholarBox(), QStringLiteral("user")); v && !storedAs<Scholar>(*v)) {
                 throw DatabaseError("user holds " + v->typeName() + ", not the student record");
             }
         }},
        {kOptionsBox,
         [this] {
             const auto v = read(optionsBox(), QStringLiteral("courseIdMappingList"));
             if (v && !storedvalues::courseIdMapListFrom(*v)) {
                 throw DatabaseError("courseIdMappingList holds " + v->typeName() + ", not a list");
             }
         }},
    };
    for (const auto& [box, check] : reads) {
        try {
            check();
        } catch (const DatabaseError& e) {
            const QString name = QString::fromLatin1(box);
            devLog(kBoot, QStringLiteral("打开 ") + name + QStringLiteral(" 遇到这个版本读不了的存法：") +
                              QString::fromStdString(e.what()) + QStringLiteral(" → 原样保留，不挪走"));
            throw DatabaseUnreadableBoxError(name, true, e.what());
        }
    }
}

void DatabaseHelper::tellTasksDeletedSince()
{
    try {
        const int deleted = storedTasksDeletedSince();
        if (deleted == 0) {
            return;
        }
        devLog(kBoot, QStringLiteral("待办列表里有 %1 条已删除的待办：待办盒子少了最近的写入").arg(deleted));
        // A damaged task box was told already when it opened.
        if (m_taskBox->recovery().damagedAt < 0) {
            UserNotice::showWhenShown(
                QStringLiteral("待办最近的修改没能保存到磁盘上（可能是断电），已按保存下来的内容显示；删掉的待办不会再出现。"));
        }
        // Stored again without them, so that this is told once.
        putSoon(m_taskBox, QStringLiteral("deadlineList"), storedvalues::taskList(getTaskList()));
    } catch (const std::exception& e) {
        devLog(kBoot, QStringLiteral("待办列表未能核对：") + QString::fromStdString(e.what()));
    }
}

QCoro::Task<> DatabaseHelper::openRecordBoxes()
{
    if (!m_otherBoxesOpen) {
        throw DatabaseError("DatabaseHelper.openRecordBoxes called before init");
    }
    if (m_initialized) {
        co_return;
    }
    co_await openStudentAndTaskBoxes();
    checkStoredForms();
    settleWritesTogether();
    tellTasksDeletedSince();
    co_await secureStartupRewrite();
    m_initialized = true;
}

QCoro::Task<> DatabaseHelper::openStudentAndTaskBoxes()
{
    const QString scholar = QString::fromLatin1(kScholarBox);
    m_scholarBox = co_await openBoxResilient(scholar, m_folder);
    // Start-up reads the student record once, into the window's holder: a set-aside copy of the
    // student box (a start that could not open it) comes back before that, not only at the next
    // start, so that the student is not shown signed out with no timetable meanwhile.
    if (copyWaits(m_folder, scholar)) {
        QCoro::Task<int> student = salvageTasksFromBackupOnce(m_quarn, m_folder, BoxPtr(), m_optionsBox, scholar);
        co_await std::move(student);
    }
    m_taskBox = co_await openBoxResilient(QString::fromLatin1(kTaskBox), m_folder);
}

QCoro::Task<> DatabaseHelper::secureStartupRewrite()
{
    if (!m_secure) {
        co_return;
    }
    auto all = co_await waitAtMost(m_secure->readAll(), m_limits.secureStore);
    if (!all.ok()) {
        co_return;
    }
    for (const auto& [k, v] : *all.value) {
        // Overwrite in place: deleting first would lose the secret whenever the write then fails.
        auto r = co_await waitAtMost(m_secure->write(k, v), m_limits.secureStore);
        if (r.timedOut()) {
            // A store that stopped answering will not answer the next key either.
            co_return;
        }
    }
}

QCoro::Task<BoxPtr> DatabaseHelper::openBoxResilient(QString name, QString folder)
{
    BoxPtr options = m_marksEnabled ? m_optionsBox : nullptr;
    BoxPtr box = co_await openBoxResilientImpl(m_quarn, name, folder, options, m_limits);
    co_return box;
}

namespace {

// The open marks are notes for the next start: on a full disk they may not get written, and that
// must not keep the program from its boxes. Nor is a refused mark kept for a later write: written
// after the box opened, an intent without its done mark would make the next start distrust an
// intact box.
QCoro::Task<> putMark(BoxPtr optionsBox, QString key, std::optional<quarn::Value> value)
{
    try {
        if (value) {
            co_await DatabaseHelper::putAndWait(optionsBox, key, std::move(*value), DatabaseHelper::IfRefused::fail);
        } else {
            co_await DatabaseHelper::deleteAndWait(optionsBox, key, DatabaseHelper::IfRefused::fail);
        }
    } catch (const std::exception& e) {
        devLog(kBoot, QStringLiteral("打开标记未能写入：") + QString::fromStdString(e.what()));
    }
}

QCoro::Task<> writeDoneMark(bool marks, BoxPtr optionsBox, QString intentKey, QString doneKey)
{
    if (marks) {
        const auto intent = DatabaseHelper::read(optionsBox, intentKey);
        quarn::Value done = intent ? *intent : quarn::Value();
        co_await putMark(optionsBox, doneKey, std::move(done));
    }
}

// Another instance holds the box: take our intent mark back so that the next start does not
// mistake the box for one that got stuck.
QCoro::Task<> takeIntentBack(bool marks, BoxPtr optionsBox, QString intentKey,
                             std::shared_ptr<const quarn::Value> previousIntent)
{
    if (!marks) {
        co_return;
    }
    std::optional<quarn::Value> intent;
    if (previousIntent) {
        intent = *previousIntent;
    }
    co_await putMark(optionsBox, intentKey, std::move(intent));
}

DatabaseUnreadableBoxError unreadableBox(const QString& name, const quarn::QuarnError& error)
{
    devLog(kBoot, QStringLiteral("打开 ") + name + QStringLiteral(" 遇到读不了的记录（位置 ") +
                      QString::number(error.undecodedFrameAt()) + QStringLiteral("）：") +
                      QString::fromStdString(error.toString()) + QStringLiteral(" → 原样保留，不挪走"));
    return DatabaseUnreadableBoxError(name, error.cause() == quarn::QuarnError::Cause::UnknownKind, error.toString());
}

// What the student reads when a box opened from the readable part of a damaged file.
QString damageNotice(const QString& name, const quarn::StorageBackendVm::Recovery& recovery)
{
    const QString label = DatabaseHelper::boxLabel(name);
    QString text = recovery.recoveredFrames > 0
        ? QStringLiteral("「%1」的数据有一处读不出来（可能是断电或磁盘出错），前后能读的部分都已读出").arg(label)
        : QStringLiteral("「%1」的数据末尾有一部分读不出来（可能是断电或磁盘出错），已按能读出的内容打开，最近的修改可能没有保留").arg(label);
    if (recovery.sidePath.empty()) {
        text += QStringLiteral("；读不出的部分留在原文件里，没有删除。");
    } else {
        text += QStringLiteral("；读不出的部分原样另存在 %1，没有删除。")
                    .arg(QDir::toNativeSeparators(QFile::decodeName(QByteArray::fromStdString(recovery.sidePath))));
    }
    return text;
}

// A box that opened from the readable part of a damaged file is told to the student (once the
// window is up); the damaged bytes themselves are kept by the store.
void tellDamage(const QString& name, const BoxPtr& box)
{
    const auto& recovery = box->recovery();
    if (recovery.damagedAt < 0) {
        return;
    }
    devLog(kBoot, name + QStringLiteral(" 第 ") + QString::number(recovery.damagedAt) + QStringLiteral(" 字节起损坏（") +
                      QString::number(recovery.damagedBytes) + QStringLiteral(" 字节），找回其后 ") +
                      QString::number(recovery.recoveredFrames) + QStringLiteral(" 条记录"));
    UserNotice::showWhenShown(damageNotice(name, recovery));
}

QCoro::Task<BoxPtr> openAgain(quarn::QuarnImpl& quarn, QString name, std::chrono::milliseconds limit, bool marks,
                              BoxPtr optionsBox, QString intentKey, QString doneKey,
                              std::shared_ptr<const quarn::Value> previousIntent)
{
    auto second = co_await waitAtMost(quarn.openBox(storeKey(name)), limit);
    if (second.ok()) {
        tellDamage(name, *second.value);
        co_await writeDoneMark(marks, optionsBox, intentKey, doneKey);
        co_return *second.value;
    }
    if (isLockedFailure(second.exception)) {
        co_await takeIntentBack(marks, optionsBox, intentKey, previousIntent);
        throw DatabaseAlreadyRunningError(name);
    }
    if (const auto undecodable = undecodableFailure(second.exception)) {
        co_await takeIntentBack(marks, optionsBox, intentKey, previousIntent);
        throw unreadableBox(name, *undecodable);
    }
    throw DatabaseError(second.timedOut() ? "opening box " + storeKey(name) + " timed out again"
                                          : "opening box " + storeKey(name) + " failed again: " + storeKey(second.error));
}

}  // namespace

QCoro::Task<BoxPtr> openBoxResilientImpl(quarn::QuarnImpl& quarn, QString name, QString folder, BoxPtr optionsBox,
                                         DatabaseLimits limits)
{
    const bool marks = optionsBox && name != QLatin1String(DatabaseHelper::kOptionsBox);
    const QString intentKey = QStringLiteral("openIntent:") + name;
    const QString doneKey = QStringLiteral("openDone:") + name;
    std::shared_ptr<const quarn::Value> previousIntent;

    if (marks) {
        previousIntent = DatabaseHelper::read(optionsBox, intentKey);
        const auto done = DatabaseHelper::read(optionsBox, doneKey);
        if (previousIntent && (!done || !(*previousIntent == *done))) {
            // The last start stopped while it opened this box, or could not note that the opening
            // ended (a full disk does that). Neither says the box is damaged: it is opened as
            // always, and set aside only when that fails.
            devLog(kBoot, QStringLiteral("上次卡在 ") + name + QStringLiteral(" → 先照常打开，打不开再留档挪走"));
        }
        co_await putMark(optionsBox, intentKey, quarn::Value(nowMillis()));
    }

    auto first = co_await waitAtMost(quarn.openBox(storeKey(name)), limits.firstOpen);
    if (first.ok()) {
        tellDamage(name, *first.value);
        co_await writeDoneMark(marks, optionsBox, intentKey, doneKey);
        co_return *first.value;
    }
    if (isLockedFailure(first.exception)) {
        co_await takeIntentBack(marks, optionsBox, intentKey, previousIntent);
        throw DatabaseAlreadyRunningError(name);
    }
    // A record this build cannot decode is not damage (a later build wrote it, most likely):
    // setting the box aside would open it empty and lose the record at the next write.
    if (const auto undecodable = undecodableFailure(first.exception)) {
        co_await takeIntentBack(marks, optionsBox, intentKey, previousIntent);
        throw unreadableBox(name, *undecodable);
    }
    if (const FolderTrouble trouble = folderFailure(quarn.backendManager().fileSystem(), first.exception, name, folder);
        trouble != FolderTrouble::none) {
        devLog(kBoot, QStringLiteral("打开 ") + name + QStringLiteral(" 抛错：") + first.error + QStringLiteral(" → 原样保留，不挪走"));
        co_await takeIntentBack(marks, optionsBox, intentKey, previousIntent);
        if (trouble == FolderTrouble::noLocks) {
            throw DatabaseNoLocksError();
        }
        throw DatabaseNoPermissionError(name, folder);
    }
    if (first.timedOut()) {
        devLog(kBoot, QStringLiteral("打开 ") + name + QStringLiteral(" 超时（锁被占）→ 删锁重试"));
        const QString lockPath = lockFilePath(folder, name);
        try {
            const std::string path = QFile::encodeName(lockPath).toStdString();
            auto& fs = quarn::FileSystem::real();
            if (fs.exists(path)) {
                // Delete the lock file only under a lock of our own: deleting it under a live
                // holder would let two processes write one box.
                auto file = fs.open(path, quarn::FileSystem::OpenMode::Read);
                if (!file) {
                    throw quarn::QuarnException(file.error());
                }
                auto locked = file.value()->tryLock();
                if (!locked) {
                    file.value()->close();
                    throw quarn::QuarnException(locked.error());
                }
                auto removed = fs.remove(path);
                file.value()->close();
                if (!removed) {
                    throw quarn::QuarnException(removed.error());
                }
                devLog(kBoot, QStringLiteral("已删除 ") + name + QStringLiteral(".lock"));
            }
        } catch (const std::exception& e) {
            devLog(kBoot, QStringLiteral("删锁失败：") + QString::fromStdString(e.what()));
        }
        BoxPtr reopened = co_await openAgain(quarn, name, limits.reopen, marks, optionsBox, intentKey, doneKey,
                                             previousIntent);
        co_return reopened;
    }

    devLog(kBoot, QStringLiteral("打开 ") + name + QStringLiteral(" 抛错：") + first.error +
                      QStringLiteral(" → 留档挪走后重开"));
    DatabaseHelper::setBoxAside(name, folder);
    BoxPtr reopened = co_await openAgain(quarn, name, limits.reopen, marks, optionsBox, intentKey, doneKey,
                                         previousIntent);
    co_return reopened;
}

void DatabaseHelper::setBoxAside(const QString& name, const QString& folder)
{
    const QString path = boxFilePath(folder, name);
    try {
        if (!QFileInfo::exists(path)) {
            devLog(kBoot, path + QStringLiteral(" 不存在，无需挪走"));
            return;
        }
        const QString stamp = QString::number(nowMillis());
        const QString copy = path + QStringLiteral(".damaged-") + stamp;
        const QString moved = path + QStringLiteral(".unreadable-") + stamp;
        QFile source(path);
        if (!source.copy(copy)) {
            throw DatabaseError(QStringLiteral("copy to %1 failed: %2").arg(copy, source.errorString()).toStdString());
        }
        QFile::setPermissions(copy, kPrivate);
        QFile data(path);
        if (!data.rename(moved)) {
            throw DatabaseError(QStringLiteral("rename to %1 failed: %2").arg(moved, data.errorString()).toStdString());
        }
        QFile::setPermissions(moved, kPrivate);
        devLog(kBoot, name + QStringLiteral(" 已留档并挪走（.damaged-") + stamp + QStringLiteral("）"));
    } catch (const std::exception& e) {
        devLog(kBoot, QStringLiteral("挪走 ") + name + QStringLiteral(" 失败：") + QString::fromStdString(e.what()));
    }
}

QCoro::Task<> DatabaseHelper::rescueDamagedTaskBoxOnce(QString folder, BoxPtr optionsBox)
{
    Q_UNUSED(folder);
    // The task box is opened like every other box and set aside only when that fails, so there
    // is nothing to move here; the marker is still written, so that an earlier build sharing this
    // store does not move an intact task box aside.
    try {
        if (holdsTrue(optionsBox, kRescuedMarker)) {
            co_return;
        }
        co_await putAndWait(optionsBox, QString::fromLatin1(kRescuedMarker), quarn::Value(true));
    } catch (const std::exception& e) {
        devLog(kBoot, QStringLiteral("待办盒子标记未能写入：") + QString::fromStdString(e.what()));
    }
}
