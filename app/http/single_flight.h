#pragma once

#include "services/refresh_diagnostic_context.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <QCoroSignal>
#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

// Tells the callers that joined a running operation that it has ended.
class SingleFlightSignal : public QObject {
    Q_OBJECT
signals:
    void done();
};

// Shares one running operation per key between callers. A QCoro::Task can be awaited only
// once, so joining callers never await the task itself: they wait for the flight to end and
// read its result (or its failure) from there. A later call after the end starts afresh.
template <class T>
class SingleFlight {
public:
    using Factory = std::function<QCoro::Task<T>()>;

    QCoro::Task<T> run(QString key, Factory factory)
    {
        // A joining caller is woken by the flight's owner, which may belong to another refresh
        // run: every wait resumes under the run of this call.
        const RefreshContextPtr context = RefreshContextStack::current();
        auto flights = m_flights;
        if (const auto it = flights->constFind(key); it != flights->constEnd()) {
            auto flight = *it;
            while (!flight->done)
                co_await keepRefreshContext(context, qCoro(&flight->signal, &SingleFlightSignal::done));
            if (flight->error)
                std::rethrow_exception(flight->error);
            if constexpr (!std::is_void_v<T>) {
                // A copy: "co_return member" would move the shared value out from under the
                // other callers.
                T shared = *flight->value;
                co_return shared;
            } else {
                co_return;
            }
        }

        auto flight = std::make_shared<Flight>();
        flights->insert(key, flight);
        try {
            QCoro::Task<T> operation = factory();
            if constexpr (std::is_void_v<T>)
                co_await keepRefreshContext(context, std::move(operation));
            else
                flight->value = co_await keepRefreshContext(context, std::move(operation));
        } catch (...) {
            flight->error = std::current_exception();
        }
        if (flights->value(key) == flight)
            flights->remove(key);
        flight->done = true;
        emit flight->signal.done();
        if (flight->error)
            std::rethrow_exception(flight->error);
        if constexpr (!std::is_void_v<T>) {
            T shared = *flight->value;
            co_return shared;
        }
    }

    QCoro::Task<T> run(Factory factory) { return run(QString(), std::move(factory)); }

    bool isRunning(const QString& key = QString()) const { return m_flights->contains(key); }

private:
    struct Flight {
        SingleFlightSignal signal;
        bool done = false;
        std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
        std::exception_ptr error;
    };

    std::shared_ptr<QHash<QString, std::shared_ptr<Flight>>> m_flights =
        std::make_shared<QHash<QString, std::shared_ptr<Flight>>>();
};
