#include "utils/run_detached.h"

#include "utils/dev_log.h"

#include <exception>

namespace {

QCoro::Task<void> guarded(std::function<QCoro::Task<void>()> operation, QString what)
{
    try {
        co_await operation();
    } catch (const std::exception& e) {
        devLogPlain(QStringLiteral("%1 %2").arg(what.isEmpty() ? QStringLiteral("[Miravet]") : what,
                                                 QString::fromUtf8(e.what())));
    } catch (...) {
        devLogPlain(QStringLiteral("%1 unknown failure").arg(what.isEmpty() ? QStringLiteral("[Miravet]") : what));
    }
}

}  // namespace

void runDetached(std::function<QCoro::Task<void>()> operation, QString what)
{
    if (!operation) {
        return;
    }
    // The coroutine frame keeps the callable alive until the operation has finished.
    guarded(std::move(operation), std::move(what));
}
