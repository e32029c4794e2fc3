#include "http/kvuServices/exceptions.h"
#include "http/sign_on_gate.h"
#include "http/single_flight.h"
#include "run_sync.h"
#include "utils/clock.h"

#include <QCoroTask>
#include <QCoroTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

QCoro::Task<void> sleepFor(std::chrono::milliseconds ms)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
}

} // namespace

TEST(SingleFlight, JoinersShareTheOneRunAndItsResult)
{
    SingleFlight<int> flight;
    int started = 0;
    auto factory = [&]() -> QCoro::Task<int> {
        ++started;
        co_await sleepFor(30ms);
        co_return 7;
    };
    auto a = flight.run(QStringLiteral("k"), factory);
    auto b = flight.run(QStringLiteral("k"), factory);
    auto other = flight.run(QStringLiteral("other"), factory);
    EXPECT_TRUE(flight.isRunning(QStringLiteral("k")));
    EXPECT_EQ(runSync(std::move(a)), 7);
    EXPECT_EQ(runSync(std::move(b)), 7);
    EXPECT_EQ(runSync(std::move(other)), 7);
    EXPECT_EQ(started, 2);
    EXPECT_FALSE(flight.isRunning(QStringLiteral("k")));

    // After the end a new call starts afresh.
    EXPECT_EQ(runSync(flight.run(QStringLiteral("k"), factory)), 7);
    EXPECT_EQ(started, 3);
}

TEST(SingleFlight, EveryCallerGetsTheWholeValue)
{
    // A value that is emptied when moved from: every caller, whichever resumes first, gets it.
    SingleFlight<QString> flight;
    auto factory = []() -> QCoro::Task<QString> {
        co_await sleepFor(10ms);
        co_return QStringLiteral("TGT-1");
    };
    auto a = flight.run(QStringLiteral("k"), factory);
    auto b = flight.run(QStringLiteral("k"), factory);
    auto c = flight.run(QStringLiteral("k"), factory);
    EXPECT_EQ(runSync(std::move(c)), QStringLiteral("TGT-1"));
    EXPECT_EQ(runSync(std::move(a)), QStringLiteral("TGT-1"));
    EXPECT_EQ(runSync(std::move(b)), QStringLiteral("TGT-1"));
}

TEST(SingleFlight, FailureReachesEveryJoiner)
{
    SingleFlight<void> flight;
    int started = 0;
    auto factory = [&]() -> QCoro::Task<void> {
        ++started;
        co_await sleepFor(10ms);
        throw std::runtime_error("down");
    };
    auto a = flight.run(factory);
    auto b = flight.run(factory);
    EXPECT_THROW(runSync(std::move(a)), std::runtime_error);
    EXPECT_THROW(runSync(std::move(b)), std::runtime_error);
    EXPECT_EQ(started, 1);
}

// ---- the sign-on gate of a refresh: callers that meet at it share one sign-on, and once a
// sign-on has failed nothing more is sent, also to a caller that was already waiting.

namespace {

QCoro::Task<void> gateSleep(std::chrono::milliseconds ms)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
}

// A sign-on that takes a moment and counts itself; refused when `refuse` is set.
struct SignOnServer {
    int forms = 0;
    bool refuse = false;

    QCoro::Task<HttpCookie> signOn()
    {
        ++forms;
        const bool refused = refuse;
        const int n = forms;
        co_await gateSleep(20ms);
        if (refused)
            throw ExceptionWithMessage(QStringLiteral("统一身份认证：请求失败"));
        HttpCookie cookie;
        cookie.name = QStringLiteral("iPlanetDirectoryPro");
        cookie.value = QStringLiteral("TGT-") + QString::number(n);
        co_return cookie;
    }
    SignOnGate::SignOn work()
    {
        return [this] { return signOn(); };
    }
};

// The cookie value, "-" for none, or the failure's short text.
QCoro::Task<QString> passGate(std::shared_ptr<SignOnGate> gate, SignOnGate::SignOn work)
{
    QString out;
    try {
        QCoro::Task<std::optional<HttpCookie>> passing = gate->signOn(std::move(work));
        const std::optional<HttpCookie> cookie = co_await std::move(passing);
        out = cookie ? cookie->value : QStringLiteral("-");
    } catch (...) {
        out = shortErrorText(std::current_exception());
    }
    co_return out;
}

} // namespace

TEST(SignOnGate, CallersThatMeetShareOneSignOnAndALaterOneSignsOnAfresh)
{
    SignOnServer server;
    auto gate = std::make_shared<SignOnGate>();
    auto first = passGate(gate, server.work());
    auto second = passGate(gate, server.work());
    EXPECT_EQ(runSync(std::move(first)), QStringLiteral("TGT-1"));
    EXPECT_EQ(runSync(std::move(second)), QStringLiteral("TGT-1"));
    EXPECT_EQ(server.forms, 1);

    // Nothing runs any more: a later caller (the practice platform asking for a fresh cookie)
    // signs on again.
    EXPECT_EQ(runSync(passGate(gate, server.work())), QStringLiteral("TGT-2"));
    EXPECT_EQ(gate->signOnsRun(), 2);
    EXPECT_FALSE(gate->refused());
}

TEST(SignOnGate, ARefusalIsSentOnceAndStopsTheCallersWaitingAndLater)
{
    SignOnServer server;
    server.refuse = true;
    auto gate = std::make_shared<SignOnGate>();
    auto first = passGate(gate, server.work());
    auto waiting = passGate(gate, server.work());
    // The one that ran the sign-on gets its failure; the one waiting is refused without a form.
    EXPECT_EQ(runSync(std::move(first)), QStringLiteral("统一身份认证：请求失败"));
    EXPECT_EQ(runSync(std::move(waiting)), QStringLiteral("-"));
    EXPECT_EQ(runSync(passGate(gate, server.work())), QStringLiteral("-"));
    EXPECT_EQ(server.forms, 1);
    ASSERT_TRUE(gate->refused());
    EXPECT_EQ(shortErrorText(gate->refusal()), QStringLiteral("统一身份认证：请求失败"));

    // The next refresh has a gate of its own.
    auto next = std::make_shared<SignOnGate>();
    EXPECT_EQ(runSync(passGate(next, server.work())), QStringLiteral("统一身份认证：请求失败"));
    EXPECT_EQ(server.forms, 2);
}

TEST(SignOnGate, AFailureMetOutsideClosesTheGateOnce)
{
    SignOnServer server;
    auto gate = std::make_shared<SignOnGate>();
    gate->refuse(std::make_exception_ptr(ExceptionWithMessage(QStringLiteral("无法登录统一身份认证：A"))));
    gate->refuse(std::make_exception_ptr(ExceptionWithMessage(QStringLiteral("B"))));
    EXPECT_EQ(runSync(passGate(gate, server.work())), QStringLiteral("-"));
    EXPECT_EQ(shortErrorText(gate->refusal()), QStringLiteral("无法登录统一身份认证：A"));
    EXPECT_EQ(server.forms, 0);
}
