/*
 * Keeps one replaceable callback that deletes a secure-store entry; logout() runs it for the card
 * token and does nothing until setSecretRemover() or useSecureStoreOf() has installed one.
 */
#include "mod/ecard_widget_messenger.h"

#include "database/database_helper.h"

namespace {

ECardWidgetMessenger::SecretRemover& remover()
{
    static ECardWidgetMessenger::SecretRemover fn;
    return fn;
}

QCoro::Task<void> removeFromSecureStore(DatabaseHelper* db, QString key)
{
    co_await db->secureWriteOrFalse(key, std::nullopt);
}

}  // namespace

QCoro::Task<void> ECardWidgetMessenger::update()
{
    co_return;
}

QCoro::Task<void> ECardWidgetMessenger::logout()
{
    // The copy lives in the coroutine's frame, so installing another remover during the wait
    // cannot destroy the running one.
    if (const SecretRemover fn = remover()) {
        co_await fn(kTokenKey);
    }
}

void ECardWidgetMessenger::setSecretRemover(SecretRemover fn)
{
    remover() = std::move(fn);
}

void ECardWidgetMessenger::useSecureStoreOf(DatabaseHelper& db)
{
    DatabaseHelper* gateway = &db;
    setSecretRemover([gateway](const QString& key) { return removeFromSecureStore(gateway, key); });
}

QCoro::Task<void> gradeChangePushHook()
{
    co_return;
}
