#include "database/database_helper.h"

#include "database/adapters/app_adapters.h"
#include "database/adapters/stored_record.h"
#include "database/adapters/stored_values.h"
#include "database/bounded_wait.h"
#include "database/keychain_secure_store.h"
#include "database/quarn_x.h"
#include "mod/ai/ai_config.h"
#include "mod/data_change.h"
#include "model/focus_device.h"
#include "utils/clock.h"
#include "utils/dev_log.h"

#include <quarn/file_system.h>
#include <quarn/quarn.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <unistd.h>

namespace {

const QString kBoot = QStringLiteral("[boot]");

std::string key(const QString& k)
{
    return k.toStdString();
}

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

template <class T>
[[noreturn]] void rethrowFailure(const Bounded<T>& r, const QString& what)
{
    if (r.exception) {
        std::rethrow_exception(r.exception);
    }
    throw SecureStoreError((what + QStringLiteral(": no answer in time")).toStdString());
}

QString stringOf(const quarn::Value& v)
{
    if (const auto* s = v.as<std::string>()) {
        return QString::fromStdString(*s);
    }
    return QString::fromStdString(v.toString());
}

}  // namespace

// ---------------------------------------------------------------------------------------------

DatabaseAlreadyRunningError::DatabaseAlreadyRunningError(const QString& boxName)
    : DatabaseError(QStringLiteral("Miravet 已在运行：数据盒子 %1 正被另一个进程使用，请先关闭另一个窗口")
                        .arg(boxName)
                        .toStdString()),
      m_boxName(boxName)
{
}

const QStringList& DatabaseHelper::boxNames()
{
    static const QStringList names{
        QString::fromLatin1(kOptionsBox),   QString::fromLatin1(kScholarBox),
        QString::fromLatin1(kTaskBox),      QString::fromLatin1(kFlowBox),
        QString::fromLatin1(kOriginalWebPageBox), QString::fromLatin1(kFuseBox),
        QString::fromLatin1(kCustomGpaBox), QString::fromLatin1(kTombstoneBox),
        QString::fromLatin1(kFocusBox),     QString::fromLatin1(kAccountBox),
        QString::fromLatin1(kCourseMountBox)};
    return names;
}

DatabaseHelper::DatabaseHelper()
    : DatabaseHelper(quarn::Quarn(), std::make_shared<KeychainSecureStore>(), QString())
{
}

DatabaseHelper::DatabaseHelper(quarn::QuarnImpl& quarn, std::shared_ptr<SecureStore> secureStore, QString folder)
    : m_quarn(quarn), m_secure(std::move(secureStore)), m_folder(std::move(folder))
{
}

BoxPtr DatabaseHelper::need(const BoxPtr& box, const char* name)
{
    if (!box) {
        throw DatabaseError(std::string("box ") + name + " used before DatabaseHelper.init");
    }
    return box;
}

SecureStore& DatabaseHelper::secureStorage() const
{
    if (!m_secure) {
        throw DatabaseError("secure store used before DatabaseHelper.init");
    }
    return *m_secure;
}

QString DatabaseHelper::boxFilePath(const QString& folder, const QString& name)
{
    return folder + QLatin1Char('/') + name.toLower() + QStringLiteral(".quarn");
}

// ---- opening -----------------------------------------------------------------------------------

QCoro::Task<> DatabaseHelper::init()
{
    if (m_initialized) {
        throw DatabaseError("DatabaseHelper.init called twice");
    }
    if (auto status = registerAppAdapters(m_quarn); !status) {
        throw DatabaseError("registering the stored-record adapters failed: " + status.error().toString());
    }
    if (m_folder.isEmpty()) {
        m_folder = QuarnX::documentsFolder();
    }
    if (!m_quarn.homePath()) {
        m_quarn.init(QFile::encodeName(m_folder).toStdString());
    }

    m_optionsBox = co_await openBoxResilient(QString::fromLatin1(kOptionsBox), m_folder);
    m_marksEnabled = true;

    co_await rescueDamagedTaskBoxOnce(m_folder, m_optionsBox);

    m_scholarBox = co_await openBoxResilient(QString::fromLatin1(kScholarBox), m_folder);
    m_taskBox = co_await openBoxResilient(QString::fromLatin1(kTaskBox), m_folder);
    m_flowBox = co_await openBoxResilient(QString::fromLatin1(kFlowBox), m_folder);
    m_originalWebPageBox = co_await openBoxResilient(QString::fromLatin1(kOriginalWebPageBox), m_folder);
    m_fuseBox = co_await openBoxResilient(QString::fromLatin1(kFuseBox), m_folder);
    m_customGpaBox = co_await openBoxResilient(QString::fromLatin1(kCustomGpaBox), m_folder);
    m_tombstoneBox = co_await openBoxResilient(QString::fromLatin1(kTombstoneBox), m_folder);
    m_focusBox = co_await openBoxResilient(QString::fromLatin1(kFocusBox), m_folder);
    m_accountBox = co_await openBoxResilient(QString::fromLatin1(kAccountBox), m_folder);
    m_courseMountBox = co_await openBoxResilient(QString::fromLatin1(kCourseMountBox), m_folder);

    if (m_secure) {
        AiConfig::instance().setSecureStore(m_secure);
    }

    for (const char* legacy : {"workTime", "restTime", "allowTime"}) {
        if (read(m_optionsBox, QString::fromLatin1(legacy))) {
            co_await deleteAndWait(m_optionsBox, QString::fromLatin1(legacy));
        }
    }

    co_await secureStartupRewrite();
    m_initialized = true;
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
        co_await DatabaseHelper::putAndWait(optionsBox, doneKey, std::move(done));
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
        co_await DatabaseHelper::putAndWait(optionsBox, intentKey, std::move(previous));
    } else {
        co_await DatabaseHelper::deleteAndWait(optionsBox, intentKey);
    }
}

QCoro::Task<BoxPtr> openAgain(quarn::QuarnImpl& quarn, QString name, std::chrono::milliseconds limit, bool marks,
                              BoxPtr optionsBox, QString intentKey, QString doneKey,
                              std::shared_ptr<const quarn::Value> previousIntent)
{
    auto second = co_await waitAtMost(quarn.openBox(key(name)), limit);
    if (second.ok()) {
        co_await writeDoneMark(marks, optionsBox, intentKey, doneKey);
        co_return *second.value;
    }
    if (isLockedFailure(second.exception)) {
        co_await takeIntentBack(marks, optionsBox, intentKey, previousIntent);
        throw DatabaseAlreadyRunningError(name);
    }
    throw DatabaseError(second.timedOut() ? "opening box " + key(name) + " timed out again"
                                          : "opening box " + key(name) + " failed again: " + key(second.error));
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
        co_await DatabaseHelper::putAndWait(optionsBox, intentKey, std::move(now));
    }

    auto first = co_await waitAtMost(quarn.openBox(key(name)), limits.firstOpen);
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
        QFile data(path);
        if (!data.rename(moved)) {
            throw DatabaseError(QStringLiteral("rename to %1 failed: %2").arg(moved, data.errorString()).toStdString());
        }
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
            QFile data(path);
            if (!data.rename(path + QStringLiteral(".unreadable-") + stamp)) {
                throw DatabaseError(data.errorString().toStdString());
            }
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
            throw DatabaseError("folder " + key(folder) + " does not exist");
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
            if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size() ||
                !out.flush()) {
                throw DatabaseError(out.errorString().toStdString());
            }
            ::fsync(out.handle());
            out.close();

            auto opened = co_await waitAtMost(quarn.openBox(key(salvageName)), std::nullopt);
            if (!opened.ok()) {
                throw DatabaseError(key(opened.error));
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
            co_await waitAtMost(quarn.deleteBoxFromDisk(key(salvageName)), std::nullopt);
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

// ---- box helpers -------------------------------------------------------------------------------

QCoro::Task<> DatabaseHelper::putAndWait(BoxPtr box, QString k, quarn::Value value)
{
    auto r = co_await waitAtMost(box->put(key(k), std::move(value)), std::nullopt);
    if (!r.ok()) {
        throw DatabaseError("writing " + key(k) + " to " + box->name() + " failed: " + key(r.error));
    }
}

QCoro::Task<> DatabaseHelper::deleteAndWait(BoxPtr box, QString k)
{
    auto r = co_await waitAtMost(box->deleteKey(key(k)), std::nullopt);
    if (!r.ok()) {
        throw DatabaseError("deleting " + key(k) + " from " + box->name() + " failed: " + key(r.error));
    }
}

QCoro::Task<> DatabaseHelper::compactAndWait(BoxPtr box)
{
    auto r = co_await waitAtMost(box->compact(), std::nullopt);
    if (!r.ok()) {
        throw DatabaseError("compacting " + box->name() + " failed: " + key(r.error));
    }
}

std::shared_ptr<const quarn::Value> DatabaseHelper::read(const BoxPtr& box, const QString& k)
{
    auto r = box->get(key(k));
    if (!r.ok()) {
        throw DatabaseError("reading " + key(k) + " from " + box->name() + " failed: " + r.error().toString());
    }
    return r.value();
}

QCoro::Task<std::optional<std::optional<QString>>> DatabaseHelper::secureReadOrNull(QString k)
{
    if (!m_secure) {
        co_return std::nullopt;
    }
    auto r = co_await waitAtMost(m_secure->read(k), m_limits.secureStore);
    if (!r.ok()) {
        co_return std::nullopt;
    }
    co_return *r.value;
}

QCoro::Task<Bounded<NoValue>> DatabaseHelper::secureOp(QString k, std::optional<QString> value)
{
    Bounded<NoValue> r;
    if (!m_secure) {
        r.status = WaitStatus::Failed;
        r.exception = std::make_exception_ptr(SecureStoreError("no secure store"));
        co_return r;
    }
    if (value) {
        r = co_await waitAtMost(m_secure->write(k, *value), m_limits.secureStore);
    } else {
        r = co_await waitAtMost(m_secure->remove(k), m_limits.secureStore);
    }
    co_return r;
}

QCoro::Task<bool> DatabaseHelper::secureWriteOrFalse(QString k, std::optional<QString> value)
{
    const Bounded<NoValue> r = co_await secureOp(k, value);
    co_return r.ok();
}

// ---- record boxes ------------------------------------------------------------------------------

QList<Task> DatabaseHelper::getTaskList() const
{
    const auto v = read(taskBox(), QStringLiteral("deadlineList"));
    if (!v) {
        return {};
    }
    auto tasks = storedvalues::taskListFrom(*v);
    if (!tasks) {
        throw DatabaseError("deadlineList holds " + v->typeName() + ", not a list");
    }
    return *tasks;
}

QCoro::Task<> DatabaseHelper::setTaskList(QList<Task> tasks)
{
    co_await putAndWait(taskBox(), QStringLiteral("deadlineList"), storedvalues::taskList(tasks));
}

namespace {
DateTime timeOrEpoch(const std::shared_ptr<const quarn::Value>& v, const char* k)
{
    if (!v) {
        return DateTime::fromMicrosecondsSinceEpoch(0, false);
    }
    auto t = storedvalues::timeFrom(*v);
    if (!t) {
        throw DatabaseError(std::string(k) + " holds " + v->typeName() + ", not a date-time");
    }
    return *t;
}
}  // namespace

DateTime DatabaseHelper::getTaskListUpdateTime() const
{
    return timeOrEpoch(read(taskBox(), QStringLiteral("deadlineListUpdateTime")), "deadlineListUpdateTime");
}

QCoro::Task<> DatabaseHelper::setTaskListUpdateTime(DateTime time)
{
    co_await putAndWait(taskBox(), QStringLiteral("deadlineListUpdateTime"), storedvalues::time(time));
}

QList<Period> DatabaseHelper::getFlowList() const
{
    const auto v = read(flowBox(), QStringLiteral("flowList"));
    if (!v) {
        return {};
    }
    auto periods = storedvalues::periodListFrom(*v);
    if (!periods) {
        throw DatabaseError("flowList holds " + v->typeName() + ", not a list");
    }
    return *periods;
}

DateTime DatabaseHelper::getFlowListUpdateTime() const
{
    return timeOrEpoch(read(flowBox(), QStringLiteral("flowListUpdateTime")), "flowListUpdateTime");
}

std::optional<QString> DatabaseHelper::getCachedWebPage(const QString& k) const
{
    const auto v = read(originalWebPageBox(), k);
    if (!v) {
        return std::nullopt;
    }
    const auto* s = v->as<std::string>();
    if (!s) {
        throw DatabaseError("cached page " + key(k) + " holds " + v->typeName() + ", not a text");
    }
    return QString::fromStdString(*s);
}

QCoro::Task<> DatabaseHelper::setCachedWebPage(QString k, QString text)
{
    co_await putAndWait(originalWebPageBox(), k, quarn::Value(text.toStdString()));
}

QCoro::Task<> DatabaseHelper::removeAllCachedWebPage()
{
    auto r = co_await waitAtMost(originalWebPageBox()->clear(), std::nullopt);
    if (!r.ok()) {
        throw DatabaseError("clearing the cached pages failed: " + key(r.error));
    }
}

Fuse DatabaseHelper::getFuse() const
{
    const auto v = read(fuseBox(), QStringLiteral("fuse"));
    if (!v) {
        return Fuse();
    }
    const Fuse* f = storedAs<Fuse>(*v);
    if (!f) {
        throw DatabaseError("fuse holds " + v->typeName() + ", not the update-check state");
    }
    return *f;
}

QCoro::Task<> DatabaseHelper::setFuse(Fuse fuse)
{
    co_await putAndWait(fuseBox(), QStringLiteral("fuse"), storedValue(std::move(fuse)));
}

QMap<QString, bool> DatabaseHelper::getCustomGpa() const
{
    QMap<QString, bool> out;
    const auto v = read(customGpaBox(), QStringLiteral("selectList"));
    if (!v) {
        return out;
    }
    const auto* map = v->as<quarn::ValueMap>();
    if (!map) {
        throw DatabaseError("selectList holds " + v->typeName() + ", not a map");
    }
    for (const auto& [k, value] : *map) {
        const auto* b = value.as<bool>();
        if (!b) {
            throw DatabaseError("selectList holds " + value.typeName() + " for " + k.toString());
        }
        out.insert(stringOf(k), *b);
    }
    return out;
}

QCoro::Task<> DatabaseHelper::setCustomGpa(QMap<QString, bool> selection)
{
    quarn::ValueMap map;
    for (auto it = selection.begin(); it != selection.end(); ++it) {
        map.set(quarn::Value(it.key().toStdString()), quarn::Value(it.value()));
    }
    co_await putAndWait(customGpaBox(), QStringLiteral("selectList"), quarn::Value(std::move(map)));
}

QMap<QString, double> DatabaseHelper::getWeightedGpa() const
{
    QMap<QString, double> out;
    const auto v = read(customGpaBox(), QStringLiteral("weightedGpa"));
    if (!v) {
        return out;
    }
    const auto* map = v->as<quarn::ValueMap>();
    if (!map) {
        throw DatabaseError("weightedGpa holds " + v->typeName() + ", not a map");
    }
    for (const auto& [k, value] : *map) {
        if (const auto* d = value.as<double>()) {
            out.insert(stringOf(k), *d);
        } else if (const auto* i = value.as<int64_t>()) {
            out.insert(stringOf(k), double(*i));
        } else {
            throw DatabaseError("weightedGpa holds " + value.typeName() + " for " + k.toString());
        }
    }
    return out;
}

QCoro::Task<> DatabaseHelper::setWeightedGpa(QMap<QString, double> weights)
{
    quarn::ValueMap map;
    for (auto it = weights.begin(); it != weights.end(); ++it) {
        map.set(quarn::Value(it.key().toStdString()), quarn::Value(it.value()));
    }
    co_await putAndWait(customGpaBox(), QStringLiteral("weightedGpa"), quarn::Value(std::move(map)));
}

QList<FocusSession> DatabaseHelper::getFocusSessions() const
{
    QList<FocusSession> out;
    auto values = focusBox()->values();
    if (!values.ok()) {
        throw DatabaseError("reading the focus sessions failed: " + values.error().toString());
    }
    for (const auto& v : values.value()) {
        if (const FocusSession* s = v ? storedAs<FocusSession>(*v) : nullptr) {
            out.append(*s);
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const FocusSession& a, const FocusSession& b) {
        return b.startedAt.isBefore(a.startedAt);
    });
    return out;
}

QList<FocusSession> DatabaseHelper::getUnfinishedFocusSessions() const
{
    QList<FocusSession> out;
    for (const FocusSession& s : getFocusSessions()) {
        if (!s.endedAt) {
            out.append(s);
        }
    }
    return out;
}

QCoro::Task<> DatabaseHelper::saveFocusSession(FocusSession session)
{
    const QString uid = session.uid;
    co_await putAndWait(focusBox(), uid, storedValue(std::move(session)));
    try {
        const auto stored = read(optionsBox(), QString::fromLatin1(FocusDevice::kLabelsKey));
        const std::optional<QString> text =
            stored && stored->as<std::string>() ? std::optional<QString>(stringOf(*stored)) : std::nullopt;
        if (const auto next = FocusDevice::rememberIn(text, uid)) {
            optionsBox()->put(FocusDevice::kLabelsKey, quarn::Value(next->toStdString()));
        }
    } catch (...) {
        // The device label is a convenience; the session itself is saved.
    }
    data_change::notifyDataChanged();
}

QCoro::Task<> DatabaseHelper::deleteFocusSession(QString uid)
{
    co_await deleteAndWait(focusBox(), uid);
    try {
        const auto stored = read(optionsBox(), QString::fromLatin1(FocusDevice::kDeletedKey));
        const std::optional<QString> text =
            stored && stored->as<std::string>() ? std::optional<QString>(stringOf(*stored)) : std::nullopt;
        if (const auto next = FocusDevice::rememberDeletedIn(text, uid)) {
            optionsBox()->put(FocusDevice::kDeletedKey, quarn::Value(next->toStdString()));
        }
    } catch (...) {
    }
    data_change::notifyDataChanged();
}

// ---- settings ----------------------------------------------------------------------------------

std::shared_ptr<const quarn::Value> DatabaseHelper::readOrStoreDefault(const char* k, quarn::Value def)
{
    const QString name = QString::fromLatin1(k);
    if (auto v = read(optionsBox(), name)) {
        return v;
    }
    // Visible at once; the file write completes on its own.
    optionsBox()->put(k, std::move(def));
    return read(optionsBox(), name);
}

bool DatabaseHelper::boolOption(const char* k, bool def)
{
    const auto v = readOrStoreDefault(k, quarn::Value(def));
    const auto* b = v ? v->as<bool>() : nullptr;
    if (!b) {
        throw DatabaseError(std::string(k) + " holds " + (v ? v->typeName() : "nothing") + ", not a bool");
    }
    return *b;
}

int64_t DatabaseHelper::intOption(const char* k, int64_t def)
{
    const auto v = readOrStoreDefault(k, quarn::Value(def));
    const auto* i = v ? v->as<int64_t>() : nullptr;
    if (!i) {
        throw DatabaseError(std::string(k) + " holds " + (v ? v->typeName() : "nothing") + ", not an int");
    }
    return *i;
}

GpaStrategy DatabaseHelper::getGpaStrategy()
{
    const int64_t index = intOption("gpaStrategy", 0);
    const auto s = gpaStrategyFromIndex(index);
    if (!s) {
        throw DatabaseError("gpaStrategy holds the index " + std::to_string(index) + ", outside GpaStrategy");
    }
    return *s;
}

QCoro::Task<> DatabaseHelper::setGpaStrategy(GpaStrategy strategy)
{
    co_await putAndWait(optionsBox(), QStringLiteral("gpaStrategy"), quarn::Value(int64_t(strategy)));
}

bool DatabaseHelper::getPushOnGradeChange()
{
    return boolOption("pushOnGradeChange", true);
}

QCoro::Task<> DatabaseHelper::setPushOnGradeChange(bool on)
{
    co_await putAndWait(optionsBox(), QStringLiteral("pushOnGradeChange"), quarn::Value(on));
}

bool DatabaseHelper::getPushOnDdlReminder()
{
    return boolOption("pushOnDdlReminder", true);
}

BrightnessMode DatabaseHelper::getBrightnessMode()
{
    const int64_t index = intOption("brightnessMode", 0);
    const auto m = brightnessModeFromIndex(index);
    if (!m) {
        throw DatabaseError("brightnessMode holds the index " + std::to_string(index) + ", outside BrightnessMode");
    }
    return *m;
}

QCoro::Task<> DatabaseHelper::setBrightnessMode(BrightnessMode mode)
{
    co_await putAndWait(optionsBox(), QStringLiteral("brightnessMode"), quarn::Value(int64_t(mode)));
}

QList<CourseIdMap> DatabaseHelper::getCourseIdMappingList()
{
    const auto v = readOrStoreDefault("courseIdMappingList", quarn::Value(quarn::ValueList{}));
    auto rows = v ? storedvalues::courseIdMapListFrom(*v) : std::nullopt;
    if (!rows) {
        throw DatabaseError("courseIdMappingList holds " + (v ? v->typeName() : std::string("nothing")) +
                            ", not a list");
    }
    return *rows;
}

QCoro::Task<> DatabaseHelper::setCourseIdMappingList(QList<CourseIdMap> rows)
{
    co_await putAndWait(optionsBox(), QStringLiteral("courseIdMappingList"), storedvalues::courseIdMapList(rows));
}

bool DatabaseHelper::getHideHomeGpa()
{
    return boolOption("hideHomeGpa", false);
}

QCoro::Task<> DatabaseHelper::setHideHomeGpa(bool on)
{
    co_await putAndWait(optionsBox(), QStringLiteral("hideHomeGpa"), quarn::Value(on));
}

bool DatabaseHelper::getAsyncRefresh()
{
    return boolOption("asyncRefresh", false);
}

QCoro::Task<> DatabaseHelper::setAsyncRefresh(bool on)
{
    co_await putAndWait(optionsBox(), QStringLiteral("asyncRefresh"), quarn::Value(on));
}

int DatabaseHelper::getReminderLeadMinutes()
{
    return int(intOption("reminderLeadMinutes", 30));
}

void DatabaseHelper::setReminderLeadMinutes(int minutes)
{
    optionsBox()->put("reminderLeadMinutes", quarn::Value(int64_t(minutes)));
}

int DatabaseHelper::getFocusWorkMinutes()
{
    return int(intOption("focusWorkMinutes", 60));
}

void DatabaseHelper::setFocusWorkMinutes(int minutes)
{
    optionsBox()->put("focusWorkMinutes", quarn::Value(int64_t(minutes)));
}

int DatabaseHelper::getFocusRestMinutes()
{
    return int(intOption("focusRestMinutes", 15));
}

void DatabaseHelper::setFocusRestMinutes(int minutes)
{
    optionsBox()->put("focusRestMinutes", quarn::Value(int64_t(minutes)));
}

bool DatabaseHelper::getFocusRestNotify()
{
    return boolOption("focusRestNotify", true);
}

void DatabaseHelper::setFocusRestNotify(bool on)
{
    optionsBox()->put("focusRestNotify", quarn::Value(on));
}

QString DatabaseHelper::getDeviceId()
{
    const auto v = read(optionsBox(), QStringLiteral("deviceId"));
    if (v) {
        if (const auto* s = v->as<std::string>(); s && !s->empty()) {
            return QString::fromStdString(*s);
        }
    }
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    optionsBox()->put("deviceId", quarn::Value(id.toStdString()));
    return id;
}

std::unique_ptr<Option> DatabaseHelper::getOption()
{
    const GpaStrategy gpaStrategy = getGpaStrategy();
    const bool pushOnGradeChange = getPushOnGradeChange();
    const bool pushOnDdlReminder = getPushOnDdlReminder();
    const BrightnessMode brightnessMode = getBrightnessMode();
    QList<CourseIdMap> rows = getCourseIdMappingList();
    const bool hideHomeGpa = getHideHomeGpa();
    const bool asyncRefresh = getAsyncRefresh();
    return std::make_unique<Option>(gpaStrategy, pushOnGradeChange, pushOnDdlReminder, brightnessMode, std::move(rows),
                                    hideHomeGpa, asyncRefresh);
}

// ---- the student record ------------------------------------------------------------------------

QCoro::Task<Scholar> DatabaseHelper::getScholar()
{
    Scholar scholar;
    if (const auto v = read(scholarBox(), QStringLiteral("user"))) {
        const Scholar* stored = storedAs<Scholar>(*v);
        if (!stored) {
            throw DatabaseError("user holds " + v->typeName() + ", not the student record");
        }
        scholar = *stored;
    }
    // Records of earlier releases kept the credentials in their JSON. They move to the secure
    // store, and the next save compacts the box so that the clear-text copy leaves the file.
    const std::optional<QString> legacyUser = scholar.username;
    const std::optional<QString> legacyPassword = scholar.password;
    if (legacyUser || legacyPassword) {
        m_scholarBoxNeedsCompaction = true;
    }

    auto userRead = secureReadOrNull(QStringLiteral("username"));
    auto passwordRead = secureReadOrNull(QStringLiteral("password"));
    const auto user = co_await std::move(userRead);
    const auto password = co_await std::move(passwordRead);

    if (user && *user) {
        scholar.username = **user;
    } else if (user && legacyUser && !legacyUser->isEmpty()) {
        // The secure store answered that it holds nothing: the legacy value moves there.
        co_await secureWriteOrFalse(QStringLiteral("username"), *legacyUser);
    }
    if (password && *password) {
        scholar.password = **password;
    } else if (password && legacyPassword && !legacyPassword->isEmpty()) {
        co_await secureWriteOrFalse(QStringLiteral("password"), *legacyPassword);
    }

    scholar.db = this;
    co_return scholar;
}

QCoro::Task<> DatabaseHelper::setScholar(Scholar scholar)
{
    scholar.db = nullptr;
    auto boxWrite = waitAtMost(scholarBox()->put("user", storedValue(scholar)), std::nullopt);
    auto userWrite = secureOp(QStringLiteral("username"), scholar.username);
    auto passwordWrite = secureOp(QStringLiteral("password"), scholar.password);
    const auto box = co_await std::move(boxWrite);
    const auto user = co_await std::move(userWrite);
    const auto password = co_await std::move(passwordWrite);
    if (!box.ok()) {
        throw DatabaseError("saving the student record failed: " + key(box.error));
    }
    if (!user.ok()) {
        rethrowFailure(user, QStringLiteral("saving the user name"));
    }
    if (!password.ok()) {
        rethrowFailure(password, QStringLiteral("saving the password"));
    }
    if (m_scholarBoxNeedsCompaction) {
        auto compacted = co_await waitAtMost(scholarBox()->compact(), std::nullopt);
        if (compacted.ok()) {
            m_scholarBoxNeedsCompaction = false;
        }
    }
}

QCoro::Task<> DatabaseHelper::removeScholar()
{
    auto boxDelete = waitAtMost(scholarBox()->deleteKey("user"), std::nullopt);
    auto userDelete = waitAtMost(secureStorage().remove(QStringLiteral("username")), m_limits.secureStore);
    auto passwordDelete = waitAtMost(secureStorage().remove(QStringLiteral("password")), m_limits.secureStore);
    const auto box = co_await std::move(boxDelete);
    const auto user = co_await std::move(userDelete);
    const auto password = co_await std::move(passwordDelete);
    if (!box.ok()) {
        throw DatabaseError("removing the student record failed: " + key(box.error));
    }
    if (!user.ok()) {
        rethrowFailure(user, QStringLiteral("removing the user name"));
    }
    if (!password.ok()) {
        rethrowFailure(password, QStringLiteral("removing the password"));
    }
}

// ---- sync secrets ------------------------------------------------------------------------------

QCoro::Task<QString> DatabaseHelper::getSyncSecret(QString k)
{
    if (!SyncSecrets::isSyncSecretKey(k)) {
        co_return QString();
    }
    const auto v = co_await secureReadOrNull(QStringLiteral("sync:") + k);
    co_return v && *v ? **v : QString();
}

QCoro::Task<> DatabaseHelper::setSyncSecret(QString k, QString value)
{
    if (!SyncSecrets::isSyncSecretKey(k)) {
        co_return;
    }
    co_await secureWriteOrFalse(QStringLiteral("sync:") + k,
                                value.isEmpty() ? std::nullopt : std::optional<QString>(value));
}

QCoro::Task<SyncSecrets::Map> DatabaseHelper::getSyncSecrets()
{
    SyncSecrets::Map map;
    const QString aiKey = AiConfig::instance().apiKey();
    if (!aiKey.isEmpty()) {
        map.append({QStringLiteral("ai.apiKey"), aiKey});
    }
    for (const QString& k : SyncSecrets::keys()) {
        if (k == QLatin1String("ai.apiKey")) {
            continue;
        }
        const QString v = co_await getSyncSecret(k);
        if (!v.isEmpty()) {
            map.append({k, v});
        }
    }
    co_return SyncSecrets::filter(map);
}

QCoro::Task<> DatabaseHelper::applySyncSecrets(SyncSecrets::Map secrets)
{
    for (const auto& [k, v] : SyncSecrets::filter(secrets)) {
        if (k == QLatin1String("ai.apiKey")) {
            co_await waitAtMost(AiConfig::instance().setApiKey(v), m_limits.secureStore);
        } else {
            co_await setSyncSecret(k, v);
        }
    }
}
