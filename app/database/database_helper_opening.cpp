#include "database/database_helper.h"

#include "database/adapters/app_adapters.h"
#include "database/adapters/stored_record.h"
#include "database/adapters/stored_values.h"
#include "database/bounded_wait.h"
#include "database/quarn_x.h"
#include "database/store_key.h"
#include "utils/clock.h"
#include "utils/dev_log.h"

#include <quarn/file_system.h>
#include <quarn/quarn.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <unistd.h>

// Opening the eleven boxes at start and the repairs around it: open marks, time-outs, setting a
// box aside, the one-time rescue and salvage of the task box.

namespace {

const QString kBoot = QStringLiteral("[boot]");

// Repair copies hold what the box held (the student record, cached pages, focus sessions): only
// the user may read them, whatever mode the box file they came from had.
constexpr QFileDevice::Permissions kPrivate = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

int64_t nowMillis()
{
    return Clock::now().microsecondsSinceEpoch() / 1000;
}

bool isLockedFailure(const std::exception_ptr& e)
{
    if (!e) {
        return false;
    }
    try {
        std::rethrow_exception(e);
    } catch (const quarn::QuarnException& q) {
        return q.error().isLocked();
    } catch (...) {
        return false;
    }
}

QString lockFilePath(const QString& folder, const QString& name)
{
    return QDir(folder).filePath(name.toLower() + QStringLiteral(".lock"));
}

// Whether another holder has the box's lock file locked right now. Probing takes the lock for a
// moment and gives it back; a box this process itself holds also counts as held.
bool lockHeldElsewhere(const QString& folder, const QString& name)
{
    const std::string path = QFile::encodeName(lockFilePath(folder, name)).toStdString();
    auto& fs = quarn::FileSystem::real();
    if (!fs.exists(path)) {
        return false;
    }
    auto file = fs.open(path, quarn::FileSystem::OpenMode::Read);
    if (!file) {
        return false;
    }
    auto locked = file.value()->tryLock();
    file.value()->close();
    return !locked && locked.error().isLocked();
}

bool holdsTrue(const BoxPtr& box, const char* k)
{
    const auto v = DatabaseHelper::read(box, QString::fromLatin1(k));
    return v && v->as<bool>() && *v->as<bool>();
}

QString kindName(const std::shared_ptr<const quarn::Value>& v)
{
    return v ? QString::fromStdString(v->typeName()) : QStringLiteral("null");
}

// Milliseconds since the epoch at the end of a repair copy's name; -1 when not all digits.
qint64 stampOf(const QString& fileName)
{
    const int dash = fileName.lastIndexOf(QLatin1Char('-'));
    bool ok = false;
    const qint64 v = fileName.mid(dash + 1).toLongLong(&ok);
    return ok ? v : -1;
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

    if (m_secure) {
        handSecureStoreToAiSettings();
    }

    for (const char* legacy : {"workTime", "restTime", "allowTime"}) {
        if (read(m_optionsBox, QString::fromLatin1(legacy))) {
            co_await deleteAndWait(m_optionsBox, QString::fromLatin1(legacy));
        }
    }

    m_otherBoxesOpen = true;
    // Rewriting the secure store is a round trip to the system's keyring for every entry: when
    // start-up draws its first frame between the two openings, it comes after that frame, with
    // the student and task boxes (openRecordBoxes).
    if (opening == Opening::allBoxes) {
        co_await secureStartupRewrite();
        m_initialized = true;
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
    co_await secureStartupRewrite();
    m_initialized = true;
}

QCoro::Task<> DatabaseHelper::openStudentAndTaskBoxes()
{
    m_scholarBox = co_await openBoxResilient(QString::fromLatin1(kScholarBox), m_folder);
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

QCoro::Task<> writeDoneMark(bool marks, BoxPtr optionsBox, QString intentKey, QString doneKey)
{
    if (marks) {
        const auto intent = DatabaseHelper::read(optionsBox, intentKey);
        quarn::Value done = intent ? *intent : quarn::Value();
        co_await DatabaseHelper::putAndWait(optionsBox, doneKey, std::move(done), DatabaseHelper::IfRefused::fail);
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
    if (previousIntent) {
        quarn::Value previous = *previousIntent;
        co_await DatabaseHelper::putAndWait(optionsBox, intentKey, std::move(previous), DatabaseHelper::IfRefused::fail);
    } else {
        co_await DatabaseHelper::deleteAndWait(optionsBox, intentKey, DatabaseHelper::IfRefused::fail);
    }
}

QCoro::Task<BoxPtr> openAgain(quarn::QuarnImpl& quarn, QString name, std::chrono::milliseconds limit, bool marks,
                              BoxPtr optionsBox, QString intentKey, QString doneKey,
                              std::shared_ptr<const quarn::Value> previousIntent)
{
    auto second = co_await waitAtMost(quarn.openBox(storeKey(name)), limit);
    if (second.ok()) {
        co_await writeDoneMark(marks, optionsBox, intentKey, doneKey);
        co_return *second.value;
    }
    if (isLockedFailure(second.exception)) {
        co_await takeIntentBack(marks, optionsBox, intentKey, previousIntent);
        throw DatabaseAlreadyRunningError(name);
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
            // A box another instance holds is in use, not stuck: leave its files alone.
            if (lockHeldElsewhere(folder, name)) {
                throw DatabaseAlreadyRunningError(name);
            }
            devLog(kBoot, QStringLiteral("上次卡在 ") + name + QStringLiteral(" → 留档并挪走"));
            DatabaseHelper::setBoxAside(name, folder);
        }
        quarn::Value now(nowMillis());
        // A mark the disk refuses is not kept for later: written after the box opened, an intent
        // without its done mark would make the next start set an intact box aside.
        co_await DatabaseHelper::putAndWait(optionsBox, intentKey, std::move(now), DatabaseHelper::IfRefused::fail);
    }

    auto first = co_await waitAtMost(quarn.openBox(storeKey(name)), limits.firstOpen);
    if (first.ok()) {
        co_await writeDoneMark(marks, optionsBox, intentKey, doneKey);
        co_return *first.value;
    }
    if (isLockedFailure(first.exception)) {
        co_await takeIntentBack(marks, optionsBox, intentKey, previousIntent);
        throw DatabaseAlreadyRunningError(name);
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
    try {
        if (holdsTrue(optionsBox, kRescuedMarker)) {
            co_return;
        }
        const QString path = boxFilePath(folder, QString::fromLatin1(kTaskBox));
        if (QFileInfo::exists(path)) {
            if (lockHeldElsewhere(folder, QString::fromLatin1(kTaskBox))) {
                throw DatabaseError("the task box is held by another process");
            }
            const QString stamp = QString::number(nowMillis());
            const QString copy = path + QStringLiteral(".damaged-") + stamp;
            QFile source(path);
            if (!source.copy(copy)) {
                throw DatabaseError(source.errorString().toStdString());
            }
            QFile::setPermissions(copy, kPrivate);
            QFile data(path);
            const QString moved = path + QStringLiteral(".unreadable-") + stamp;
            if (!data.rename(moved)) {
                throw DatabaseError(data.errorString().toStdString());
            }
            QFile::setPermissions(moved, kPrivate);
            devLog(kBoot, QStringLiteral("待办盒子已留档并挪走：") + copy);
        }
        co_await putAndWait(optionsBox, QString::fromLatin1(kRescuedMarker), quarn::Value(true));
    } catch (const std::exception& e) {
        devLog(kBoot, QStringLiteral("挪走待办盒子失败：") + QString::fromStdString(e.what()));
    }
}

QCoro::Task<int> DatabaseHelper::salvageTasksFromBackupOnce()
{
    const int restored = co_await salvageTasksFromBackupOnce(m_quarn, m_folder, taskBox(), optionsBox());
    co_return restored;
}

QCoro::Task<int> DatabaseHelper::salvageTasksFromBackupOnce(quarn::QuarnImpl& quarn, QString folder, BoxPtr taskBox,
                                                            BoxPtr optionsBox)
{
    const QString marker = QString::fromLatin1(kSalvagedMarker);
    try {
        if (holdsTrue(optionsBox, kSalvagedMarker)) {
            co_return 0;
        }
        if (const auto current = read(taskBox, QStringLiteral("deadlineList"))) {
            const auto* list = current->as<quarn::ValueList>();
            if (list && !list->empty()) {
                co_return 0;
            }
        }

        // Only copies of the task box can hold tasks; the newest by its time stamp wins.
        const QString prefix = QString::fromLatin1(kTaskBox).toLower() + QStringLiteral(".quarn.damaged-");
        const QDir dir(folder);
        if (!dir.exists()) {
            throw DatabaseError("folder " + storeKey(folder) + " does not exist");
        }
        QStringList copies;
        for (const QString& entry : dir.entryList(QDir::Files | QDir::Hidden)) {
            if (entry.startsWith(prefix)) {
                copies.append(entry);
            }
        }
        if (copies.isEmpty()) {
            co_await putAndWait(optionsBox, marker, quarn::Value(true));
            devLog(kBoot, QStringLiteral("salvage: no backups found"));
            co_return 0;
        }
        std::sort(copies.begin(), copies.end(), [](const QString& a, const QString& b) {
            const qint64 sa = stampOf(a);
            const qint64 sb = stampOf(b);
            return sa != sb ? sa < sb : a < b;
        });
        const QString newest = dir.filePath(copies.last());
        devLog(kBoot, QStringLiteral("salvage: backups=") + QString::number(copies.size()) + QStringLiteral(" newest=") +
                          newest);

        const QString salvageName = QStringLiteral("dbsalvage");
        int restored = 0;
        try {
            QFile source(newest);
            if (!source.open(QIODevice::ReadOnly)) {
                throw DatabaseError(source.errorString().toStdString());
            }
            const QByteArray bytes = source.readAll();
            source.close();
            const QString target = boxFilePath(folder, salvageName);
            // A compaction file left by an earlier salvage would replace the copy on opening.
            QFile::remove(dir.filePath(salvageName + QStringLiteral(".quarnc")));
            QFile out(target);
            if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate, kPrivate) || !out.setPermissions(kPrivate) ||
                out.write(bytes) != bytes.size() ||
                !out.flush()) {
                throw DatabaseError(out.errorString().toStdString());
            }
            ::fsync(out.handle());
            out.close();

            auto opened = co_await waitAtMost(quarn.openBox(storeKey(salvageName)), std::nullopt);
            if (!opened.ok()) {
                throw DatabaseError(storeKey(opened.error));
            }
            const auto found = read(*opened.value, QStringLiteral("deadlineList"));
            const auto* list = found ? found->as<quarn::ValueList>() : nullptr;
            if (list && !list->empty() && storedAs<Task>(list->front())) {
                QList<Task> tasks;
                tasks.reserve(qsizetype(list->size()));
                for (size_t i = 0; i < list->size(); ++i) {
                    const Task* t = storedAs<Task>((*list)[i]);
                    if (!t) {
                        throw DatabaseError("element " + std::to_string(i) + " of the list is " +
                                            (*list)[i].typeName() + ", not a task");
                    }
                    tasks.append(*t);
                }
                co_await putAndWait(taskBox, QStringLiteral("deadlineList"), storedvalues::taskList(tasks));
                co_await putAndWait(optionsBox, marker, quarn::Value(true));
                devLog(kBoot, QStringLiteral("salvage: OK tasks=") + QString::number(tasks.size()));
                restored = int(tasks.size());
            } else {
                devLog(kBoot, QStringLiteral("salvage: temp box has no usable list (type=") + kindName(found) +
                                  QStringLiteral(")"));
            }
        } catch (const std::exception& e) {
            devLog(kBoot, QStringLiteral("salvage: temp box read failed: ") + QString::fromStdString(e.what()));
        }
        try {
            co_await waitAtMost(quarn.deleteBoxFromDisk(storeKey(salvageName)), std::nullopt);
        } catch (...) {
        }
        if (restored == 0) {
            co_await putAndWait(optionsBox, marker, quarn::Value(true));
        }
        co_return restored;
    } catch (const std::exception& e) {
        devLog(kBoot, QStringLiteral("salvage failed: ") + QString::fromStdString(e.what()));
        co_return 0;
    }
}

