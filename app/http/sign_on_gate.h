#pragma once

#include "http/kvuServices/http_cookie.h"

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class SingleFlightSignal;

// The one way a spider's password reaches the single sign-on during one refresh. Every sign-on
// with the password (the spider's logins, whatever module asked for them, and the sites'
// re-authentication) goes through the refresh's gate:
// - while a sign-on runs, a second one waits for it and takes its cookie when it succeeds;
// - once a sign-on of the refresh has failed, none is sent any more, and this is looked at again
//   after every wait, so two callers that met at the gate send one form between them.
// A refused password therefore costs at most one login form per refresh, however many modules
// find their sessions gone. A login outside a refresh gets a gate of its own.
//
// Everything runs on the UI thread.
class SignOnGate {
public:
    using SignOn = std::function<QCoro::Task<HttpCookie>()>;

    SignOnGate();
    ~SignOnGate();
    SignOnGate(const SignOnGate&) = delete;
    SignOnGate& operator=(const SignOnGate&) = delete;

    // Runs `signOn`, joins the one running, or refuses. The cookie of the sign-on this call ran or
    // joined; none, and nothing sent, when a sign-on of this gate has failed (before the call or
    // while it waited; `refusal()` tells why). A failure of the sign-on this call ran itself is
    // thrown, and every later call is refused.
    QCoro::Task<std::optional<HttpCookie>> signOn(SignOn work);

    bool refused() const { return static_cast<bool>(m_refusal); }
    // The failure that closed the gate, or null.
    std::exception_ptr refusal() const { return m_refusal; }
    // Closes the gate with a failure met elsewhere (a login shared with a caller outside the
    // refresh); a gate already closed keeps its first failure.
    void refuse(std::exception_ptr failure);
    // The sign-on failure behind the first slot of a login result ("无法登录统一身份认证：…"),
    // as the sign-on itself gave it, so a login refused at the gate reports it alike.
    static std::exception_ptr refusalFromLoginText(const QString& text);

    // Login forms this gate let through; for diagnostics and tests.
    int signOnsRun() const { return m_runs; }

private:
    struct Flight;
    std::shared_ptr<Flight> m_running;
    std::exception_ptr m_refusal;
    int m_runs = 0;
};
