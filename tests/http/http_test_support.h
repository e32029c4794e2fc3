#pragma once

// What the web-access tests share: the logical hosts of the scripted university sites, the
// student most of them sign in as, and small helpers to catch a failure or wait for the loop.
#include "common/test_support.h"
#include "../common/test_time_scale.h"
#include "http/kvuServices/http_cookie.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

inline const QString kCas = QStringLiteral("cas.kvu.test");
inline const QString kJw = QStringLiteral("jw.kvu.test");
inline const QString kUser = QStringLiteral("2023001");
inline const QString kPassword = QStringLiteral("secret-pw");

// The failure `fn` ends with, or none when it returns.
inline std::exception_ptr failureOf(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// The message of a failure of kind E, or a marker text when it is of another kind.
template <class E>
QString messageOf(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const E& e) {
        return e.message();
    } catch (...) {
    }
    return QStringLiteral("<not the expected kind>");
}

// Runs the event loop until `done` holds or five seconds pass; whether it holds.
template <class Pred>
bool pumpUntil(Pred done)
{
    QDeadlineTimer deadline(stateWaitMs());
    while (!done() && !deadline.hasExpired())
        handleEventsOrWait(std::chrono::milliseconds(20));
    return done();
}

inline HttpCookie cookie(const QString& name, const QString& value, std::optional<QString> domain = std::nullopt,
                         std::optional<QString> path = std::nullopt, bool secure = false)
{
    HttpCookie c;
    c.name = name;
    c.value = value;
    c.domain = std::move(domain);
    c.path = std::move(path);
    c.secure = secure;
    return c;
}
