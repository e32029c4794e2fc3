/*
 * Keeps one process-wide function that deletes a stored secret; logout() awaits it for kTokenKey
 * when one is set, while update() and gradeChangePushHook() complete at once.
 */
#include "services/ecard_widget_messenger.h"

namespace {

ECardWidgetMessenger::SecretRemover& remover()
{
    static ECardWidgetMessenger::SecretRemover fn;
    return fn;
}

}  // namespace

QCoro::Task<void> ECardWidgetMessenger::update()
{
    co_return;
}

QCoro::Task<void> ECardWidgetMessenger::logout()
{
    if (const SecretRemover fn = remover()) {
        co_await fn(kTokenKey);
    }
}

void ECardWidgetMessenger::setSecretRemover(SecretRemover fn)
{
    remover() = std::move(fn);
}

QCoro::Task<void> gradeChangePushHook()
{
    co_return;
}
