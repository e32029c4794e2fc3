#include "utils/run_detached.h"

#include "utils/dev_log.h"
#include "utils/diagnostic_sanitizer.h"

#include <exception>

namespace {

// A failure's text may carry what the failing code had in hand (a password, a ticket, a cookie,
// an address with its query): it reaches the console only through the diagnostic sanitiser.
void report(const QString& what, const QString& failure)
{
    devLogPlain((what.isEmpty() ? QStringLiteral("[Miravet]") : what) + QLatin1Char(' ') + sanitizeDiagnosticText(failure));
}

QCoro::Task<void> guarded(std::function<QCoro::Task<void>()> operation, QString what)
{
    try {
        co_await operation();
    } catch (const std::exception& e) {
        report(what, QString::fromUtf8(e.what()));
    } catch (...) {
        report(what, QStringLiteral("unknown failure"));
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
