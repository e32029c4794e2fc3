#include "scholar_controller.h"

#include "services/diagnostic_log_line.h"
#include "services/shared_values.h"
#include "utils/locator.h"

ScholarController::ScholarController(QObject* parent) : QObject(parent)
{
    m_feed.setInterval(2500);
    connect(&m_feed, &QTimer::timeout, this, &ScholarController::statusFeedTick);
}

ScholarController::~ScholarController() = default;

void ScholarController::fetchStarted()
{
    if (m_running++ == 0) {
        m_feed.start();
    }
    emit runningFetchesChanged();
}

void ScholarController::fetchEnded()
{
    if (--m_running == 0) {
        m_feed.stop();
    }
    emit runningFetchesChanged();
}

QCoro::Task<QList<FailureText>> ScholarController::fetchData()
{
    fetchStarted();
    QList<FailureText> errors;
    std::exception_ptr failure;
    try {
        ScholarHolder& holder = Locator::find<ScholarHolder>(SharedTags::scholar);
        errors = co_await holder.value().refresh(
            RefreshOrigin::foreground, [&holder] { holder.refresh(); },
            [this](const QList<ModuleFetchStatus>& statuses) { m_statuses = statuses; });
        holder.refresh();
    } catch (...) {
        failure = std::current_exception();
    }
    fetchEnded();
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return errors;
}
