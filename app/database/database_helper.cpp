#include "database/database_helper.h"

#include "database/bounded_wait.h"
#include "database/store_key.h"
#include "database/keychain_secure_store.h"
#include "database/keyring_guard.h"
#include "database/pending_writes.h"
#include "utils/disk_trouble.h"

#include <quarn/quarn.h>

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
    : DatabaseHelper(quarn::Quarn(), std::make_shared<KeyringGuard>(std::make_shared<KeychainSecureStore>()), QString())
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

// ---- box helpers -------------------------------------------------------------------------------

void DatabaseHelper::throwWriteFailure(const std::exception_ptr& failure, const QString& text, const std::string& what,
                                       IfRefused ifRefused)
{
    try {
        if (failure) {
            std::rethrow_exception(failure);
        }
    } catch (const quarn::QuarnException& e) {
        if (ifRefused == IfRefused::keep && PendingWrites::isKeptFailure(e.error())) {
            throw DatabaseWriteKept(e.error().osError());
        }
    } catch (...) {
    }
    throw DatabaseError(what + " failed: " + storeKey(text));
}

QCoro::Task<> DatabaseHelper::putAndWait(BoxPtr box, QString k, quarn::Value value, IfRefused ifRefused)
{
    const bool keep = ifRefused == IfRefused::keep;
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
        throw DatabaseError("compacting " + box->name() + " failed: " + storeKey(r.error));
    }
}

std::shared_ptr<const quarn::Value> DatabaseHelper::read(const BoxPtr& box, const QString& k)
{
    const std::string key = storeKey(k);
    if (box->isOpen()) {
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
    co_return *r.value;
}

QCoro::Task<Bounded<NoValue>> DatabaseHelper::secureOp(QString k, std::optional<QString> value, SecureWait wait)
{
    Bounded<NoValue> r;
    if (!m_secure) {
        r.status = WaitStatus::Failed;
        r.exception = std::make_exception_ptr(SecureStoreError("no secure store"));
        co_return r;
    }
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
    const Bounded<NoValue> r = co_await secureOp(k, value, wait);
    co_return r.ok();
}

