#include "http/sign_on_gate.h"

#include "http/kvuServices/exceptions.h"
#include "http/single_flight.h"
#include "services/refresh_diagnostic_context.h"

#include <QCoroSignal>

#include <stdexcept>

struct SignOnGate::Flight {
    SingleFlightSignal signal;
    bool done = false;
    std::optional<HttpCookie> cookie;
};

SignOnGate::SignOnGate() = default;
SignOnGate::~SignOnGate() = default;

void SignOnGate::refuse(std::exception_ptr failure)
{
    if (!m_refusal)
        m_refusal = failure ? std::move(failure) : std::make_exception_ptr(std::runtime_error("sign-on refused"));
}

std::exception_ptr SignOnGate::refusalFromLoginText(const QString& text)
{
    static const QString label = QStringLiteral("无法登录统一身份认证：");
    QString message = shortErrorText(text);
    if (message.startsWith(label))
        message.remove(0, label.size());
    const QString details = detailedErrorText(text);
    return std::make_exception_ptr(
        ExceptionWithMessage(message, details == shortErrorText(text) ? std::nullopt : std::optional<QString>(details)));
}

QCoro::Task<std::optional<HttpCookie>> SignOnGate::signOn(SignOn work)
{
    // A waiting caller is woken by the flight's owner, which may run under another refresh
    // context: every wait resumes under the caller's own.
    const RefreshContextPtr context = RefreshContextStack::current();
    for (;;) {
        if (m_refusal)
            co_return std::nullopt;
        if (!m_running)
            break;
        const std::shared_ptr<Flight> flight = m_running;
        while (!flight->done)
            co_await keepRefreshContext(context, qCoro(&flight->signal, &SingleFlightSignal::done));
        if (flight->cookie) {
            // A copy: "co_return member" would move the shared cookie out from under the others.
            const std::optional<HttpCookie> shared = flight->cookie;
            co_return shared;
        }
        // The flight failed: the gate is closed now, which the loop finds.
    }

    const auto flight = std::make_shared<Flight>();
    m_running = flight;
    ++m_runs;
    std::exception_ptr failure;
    try {
        QCoro::Task<HttpCookie> running = work();
        flight->cookie = co_await keepRefreshContext(context, std::move(running));
    } catch (...) {
        failure = std::current_exception();
        refuse(failure);
    }
    if (m_running == flight)
        m_running.reset();
    flight->done = true;
    emit flight->signal.done();
    if (failure)
        std::rethrow_exception(failure);
    const std::optional<HttpCookie> own = flight->cookie;
    co_return own;
}
