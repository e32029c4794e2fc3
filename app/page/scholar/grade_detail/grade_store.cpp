/*
 * Reads and writes the two per-grade maps through the database gateway and turns database failures
 * into log warnings. Reads return their map directly and share readOrEmpty(); saves start a
 * coroutine through runDetached() and report nothing back, so after a failed save the caller's map
 * and the stored one differ until a later save succeeds.
 */
#include "grade_store.h"

#include "database/database_helper.h"
#include "services/diagnostic_log_service.h"
#include "utils/run_detached.h"

namespace {

const QString kModule = QStringLiteral("成绩");

// Call this only inside a catch block, since the error is taken from the exception being handled.
void warn(const QString& operation, const QString& message)
{
    DiagnosticLogEvent event;
    event.module = kModule;
    event.operation = operation;
    event.level = VelkaroLogLevel::warning;
    event.error = DiagnosticError::fromCurrentException();
    event.message = message;
    DiagnosticLogService::instance().record(event);
}

// The trailing decltype makes {} an empty map of whichever type the read returns. Only
// DatabaseError is absorbed; other exceptions reach the caller.
template <typename Read>
auto readOrEmpty(DatabaseHelper* db, Read read, const QString& operation, const QString& message) -> decltype(read(*db))
{
    if (!db) {
        return {};
    }
    try {
        return read(*db);
    } catch (const DatabaseError&) {
        warn(operation, message);
        return {};
    }
}

// The map is taken by value so that the coroutine frame owns it while suspended. Failures are
// caught here because nobody awaits the result.
QCoro::Task<void> saveSelectionNow(DatabaseHelper* db, QMap<QString, bool> selection)
{
    try {
        co_await db->setCustomGpa(std::move(selection));
    } catch (const std::exception&) {
        warn(QStringLiteral("saveCustomGpa"), QStringLiteral("自定义均绩的勾选没能保存"));
    }
}

QCoro::Task<void> saveWeightsNow(DatabaseHelper* db, QMap<QString, double> weights)
{
    try {
        co_await db->setWeightedGpa(std::move(weights));
    } catch (const std::exception&) {
        warn(QStringLiteral("saveWeightedGpa"), QStringLiteral("加权比例没能保存"));
    }
}

}  // namespace

QMap<QString, bool> GradeStore::readSelection(DatabaseHelper* db)
{
    return readOrEmpty(
        db, [](DatabaseHelper& d) { return d.getCustomGpa(); }, QStringLiteral("readCustomGpa"),
        QStringLiteral("自定义均绩的勾选无法读取，本次按全未勾选打开"));
}

QMap<QString, double> GradeStore::readWeights(DatabaseHelper* db)
{
    return readOrEmpty(
        db, [](DatabaseHelper& d) { return d.getWeightedGpa(); }, QStringLiteral("readWeightedGpa"),
        QStringLiteral("加权比例无法读取，本次全部按 1.0 打开"));
}

void GradeStore::saveSelection(DatabaseHelper* db, QMap<QString, bool> selection)
{
    if (!db) {
        return;
    }
    // The lambda copies the map but holds db as a raw pointer, so the gateway must outlive the
    // save.
    runDetached([db, selection]() { return saveSelectionNow(db, selection); }, QStringLiteral("[Miravet]"));
}

void GradeStore::saveWeights(DatabaseHelper* db, QMap<QString, double> weights)
{
    if (!db) {
        return;
    }
    runDetached([db, weights]() { return saveWeightsNow(db, weights); }, QStringLiteral("[Miravet]"));
}
