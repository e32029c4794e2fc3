/*
 * Carries the reads and writes of the boxes and the secure store. A box write turns its text key
 * into the store's form with storeKey and goes through PendingWrites, and reads ask PendingWrites
 * too, so that a change the disk refused is still seen. The waiting calls get the outcome as a
 * Bounded and turn a failure into a DatabaseError in one place. Secure-store calls report failure
 * in their result instead, so a silent keyring does not unwind the caller. The box accessors throw
 * until the opening has set their box.
 */
#include "database/database_helper.h"

#include <QDir>

#include "database/bounded_wait.h"
#include "database/store_key.h"
#include "database/keychain_secure_store.h"
#include "database/keyring_guard.h"
#include "database/pending_writes.h"
#include "utils/disk_trouble.h"

#include <quarn/quarn.h>

#include <QHash>

// The helper's construction, its box accessors and the box and secure-store primitives that the
// opening, the record access and the settings share. Opening and repairs live in
// database_helper_opening.cpp, the record boxes in database_helper_records.cpp, settings, the
// student's credentials and sync secrets in database_helper_settings.cpp.

namespace {

}  // namespace

// ---------------------------------------------------------------------------------------------

DatabaseWriteKept::DatabaseWriteKept(int osError)
    : DatabaseError(DiskTrouble::changeKept(osError).toStdString()), m_osError(osError)
{
}

// The sentence carries the raw box name (dbDeadline, say), where the unreadable and no-permission
// errors use the student's label for it.
DatabaseAlreadyRunningError::DatabaseAlreadyRunningError(const QString& boxName)
    : DatabaseError(QStringLiteral("Miravet 已在运行：数据盒子 %1 正被另一个进程使用，请先关闭另一个窗口")
                        .arg(boxName)
                        .toStdString()),
      m_boxName(boxName)
{
}

// Only the first sentence has a place for the label; the second is appended after arg() has run.
// The detail stays out of what() and is reached through detail() alone.
DatabaseUnreadableBoxError::DatabaseUnreadableBoxError(const QString& boxName, bool newerBuild, const std::string& detail)
    : DatabaseError((newerBuild ? QStringLiteral("「%1」的数据是更新版本的 Miravet 写入的，这个版本读不了。")
                                : QStringLiteral("「%1」的数据里有这个版本读不了的记录，可能是更新版本的 Miravet 写入的。"))
                            .arg(DatabaseHelper::boxLabel(boxName))
                        .append(QStringLiteral("为免丢失，数据原样留在数据文件夹里，没有改动。请用最新版本的 Miravet 打开。"))
                        .toStdString()),
      m_boxName(boxName),
      m_newerBuild(newerBuild),
      m_detail(detail)
{
}

// Both values go into one arg() call, which replaces them in a single pass: a folder whose own
// name contains "%1" is left as it is.
DatabaseNoPermissionError::DatabaseNoPermissionError(const QString& boxName, const QString& folder)
    : DatabaseError(QStringLiteral("Miravet 没有读写「%1」数据文件的权限（可能是用管理员身份复制进来的），打不开数据。"
                                   "请把数据文件夹 %2 里的文件改成你自己可读写的，再重新打开 Miravet。文件都原样留着，没有改动。")
                        .arg(DatabaseHelper::boxLabel(boxName), QDir::toNativeSeparators(folder))
                        .toStdString()),
      m_boxName(boxName)
{
}

DatabaseNoLocksError::DatabaseNoLocksError()
    : DatabaseError(QStringLiteral("数据文件夹所在的磁盘不支持文件锁（比如没开锁服务的网络盘），Miravet 没法防止数据被同时改写，"
                                   "所以没有打开。请把数据文件夹放在支持文件锁的磁盘上。文件都原样留着，没有改动。")
                        .toStdString())
{
}

QString DatabaseHelper::boxLabel(const QString& name)
{
    // Kept by hand beside boxNames(): a box added there without an entry here is shown to the
    // student under its internal name.
    static const QHash<QString, QString> labels{
        {QString::fromLatin1(kOptionsBox), QStringLiteral("设置")},
        {QString::fromLatin1(kScholarBox), QStringLiteral("学业数据")},
        {QString::fromLatin1(kTaskBox), QStringLiteral("待办")},
        {QString::fromLatin1(kFlowBox), QStringLiteral("日程")},
        {QString::fromLatin1(kOriginalWebPageBox), QStringLiteral("网页缓存")},
        {QString::fromLatin1(kFuseBox), QStringLiteral("更新检查")},
        {QString::fromLatin1(kCustomGpaBox), QStringLiteral("自选绩点")},
        {QString::fromLatin1(kTombstoneBox), QStringLiteral("已删除待办的记录")},
        {QString::fromLatin1(kFocusBox), QStringLiteral("专注记录")},
        {QString::fromLatin1(kAccountBox), QStringLiteral("记住的账号")},
        {QString::fromLatin1(kCourseMountBox), QStringLiteral("课程笔记和附件")},
    };
    return labels.value(name, name);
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
    : DatabaseHelper(quarn::Quarn(), std::make_shared<KeyringGuard>(std::make_shared<KeychainSecureStore>()), QString())
{
}

// The store is held by reference and must outlive the helper. The secure store may be null:
// secureStorage() then throws, while the secure reads and writes report a failure.
DatabaseHelper::DatabaseHelper(quarn::QuarnImpl& quarn, std::shared_ptr<SecureStore> secureStore, QString folder)
    : m_quarn(quarn), m_secure(std::move(secureStore)), m_folder(std::move(folder))
{
}

BoxPtr DatabaseHelper::need(const BoxPtr& box, const char* name)
{
    if (!box) {
        throw DatabaseError(std::string("box ") + name + " used before DatabaseHelper.init");
    }
    // The caller gets its own shared reference, which keeps the box object alive across a
    // co_await.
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
    // The file name is lower case whatever the box is called: folder "/data" and box "dbDeadline"
    // give "/data/dbdeadline.quarn". On a case-sensitive disk, any other spelling misses the file.
    return folder + QLatin1Char('/') + name.toLower() + QStringLiteral(".quarn");
}

// ---- box helpers -------------------------------------------------------------------------------

std::optional<quarn::QuarnError> DatabaseHelper::refusal(const BoxPtr& box, const QString& key, const quarn::Value& value)
{
    // Checked under the same converted key that putAndWait writes, so the verdict on the key's
    // length holds for the later write.
    auto checked = box->check(storeKey(key), value);
    if (checked) {
        return std::nullopt;
    }
    return checked.error();
}

QString DatabaseHelper::refusedBundleSentence(const quarn::QuarnError& refusal)
{
    QString what;
    switch (refusal.cause()) {
    case quarn::QuarnError::Cause::KeyNotStorable:
        what = QStringLiteral("有一项的名称超过 255 字节");
        break;
    case quarn::QuarnError::Cause::NestedTooDeep:
        what = QStringLiteral("有内容嵌套超过 512 层");
        break;
    case quarn::QuarnError::Cause::OutOfRange:
        what = QStringLiteral("有日期或数值超出能保存的范围");
        break;
    default:
        what = QStringLiteral("有这个版本保存不了的内容");
        break;
    }
    return QStringLiteral("数据里%1，为免只写入一半，这次什么都没有改动。").arg(what);
}

void DatabaseHelper::throwWriteFailure(const std::exception_ptr& failure, const QString& text, const std::string& what,
                                       IfRefused ifRefused)
{
    // An exception_ptr can only be examined by rethrowing it. A null failure passes straight
    // through to the general error below.
    try {
        if (failure) {
            std::rethrow_exception(failure);
        }
    } catch (const quarn::QuarnException& e) {
        // Both conditions are needed: a caller that asked for fail must not hear that its change
        // is kept. The throw leaves this handler directly; the catch-all beside it does not catch
        // it, and only swallows failures of other kinds.
        if (ifRefused == IfRefused::keep && PendingWrites::isKeptFailure(e.error())) {
            throw DatabaseWriteKept(e.error().osError());
        }
    } catch (...) {
    }
    throw DatabaseError(what + " failed: " + storeKey(text));
}

QCoro::Task<> DatabaseHelper::putAndWait(BoxPtr box, QString k, quarn::Value value, IfRefused ifRefused)
{
    // PendingWrites and throwWriteFailure must be told the same choice, or the error would promise
    // a later write that nobody holds.
    const bool keep = ifRefused == IfRefused::keep;
    // Without a limit the wait cannot time out, so a result that is not ok is a real failure of
    // the write.
    auto r = co_await waitAtMost(PendingWrites::put(box, storeKey(k), std::move(value), keep), std::nullopt);
    if (!r.ok()) {
        throwWriteFailure(r.exception, r.error, "writing " + storeKey(k) + " to " + box->name(), ifRefused);
    }
}

QCoro::Task<> DatabaseHelper::deleteAndWait(BoxPtr box, QString k, IfRefused ifRefused)
{
    const bool keep = ifRefused == IfRefused::keep;
    auto r = co_await waitAtMost(PendingWrites::remove(box, storeKey(k), keep), std::nullopt);
    if (!r.ok()) {
        throwWriteFailure(r.exception, r.error, "deleting " + storeKey(k) + " from " + box->name(), ifRefused);
    }
}

void DatabaseHelper::putSoon(const BoxPtr& box, const QString& k, quarn::Value value)
{
    PendingWrites::put(box, storeKey(k), std::move(value));
}

void DatabaseHelper::deleteSoon(const BoxPtr& box, const QString& k)
{
    PendingWrites::remove(box, storeKey(k));
}

QCoro::Task<> DatabaseHelper::compactAndWait(BoxPtr box)
{
    auto r = co_await waitAtMost(box->compact(), std::nullopt);
    if (!r.ok()) {
        // A compaction carries no change that could be kept for later, so its failure is a plain
        // DatabaseError even when the disk refused it.
        throw DatabaseError("compacting " + box->name() + " failed: " + storeKey(r.error));
    }
}

std::shared_ptr<const quarn::Value> DatabaseHelper::read(const BoxPtr& box, const QString& k)
{
    const std::string key = storeKey(k);
    if (box->isOpen()) {
        // Asked before the box, which still holds the older value. The outer level says whether a
        // change waits; its pointer is returned even when null, rather than falling back to what
        // the box has.
        if (auto kept = PendingWrites::kept(*box, key)) {
            return *kept;
        }
    }
    auto r = box->get(key);
    if (!r.ok()) {
        throw DatabaseError("reading " + storeKey(k) + " from " + box->name() + " failed: " + r.error().toString());
    }
    return r.value();
}

std::vector<std::pair<quarn::Key, std::shared_ptr<const quarn::Value>>> DatabaseHelper::entries(const BoxPtr& box)
{
    return PendingWrites::entries(box);
}

std::vector<std::shared_ptr<const quarn::Value>> DatabaseHelper::values(const BoxPtr& box)
{
    return PendingWrites::values(box);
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
    // Wrapped once more on return: an absent key gives a set outer value with nothing inside.
    // Callers must test the outer level first, or a keyring that did not answer looks like a
    // missing entry.
    co_return *r.value;
}

QCoro::Task<Bounded<NoValue>> DatabaseHelper::secureOp(QString k, std::optional<QString> value, SecureWait wait)
{
    Bounded<NoValue> r;
    if (!m_secure) {
        // Set explicitly because a fresh Bounded starts as TimedOut, which would read as a slow
        // store rather than none.
        r.status = WaitStatus::Failed;
        r.exception = std::make_exception_ptr(SecureStoreError("no secure store"));
        co_return r;
    }
    // With the default limits a bounded call gives up after 3000 ms; forAnswer passes no limit, so
    // no timer is armed and a keyring prompt can stay open as long as the person needs.
    const std::optional<std::chrono::milliseconds> limit =
        wait == SecureWait::bounded ? std::optional(m_limits.secureStore) : std::nullopt;
    if (value) {
        r = co_await waitAtMost(m_secure->write(k, *value), limit);
    } else {
        r = co_await waitAtMost(m_secure->remove(k), limit);
    }
    co_return r;
}

QCoro::Task<bool> DatabaseHelper::secureWriteOrFalse(QString k, std::optional<QString> value, SecureWait wait)
{
    // False does not prove that nothing was stored: after a time-out the write runs on and may
    // still succeed.
    const Bounded<NoValue> r = co_await secureOp(k, value, wait);
    co_return r.ok();
}

