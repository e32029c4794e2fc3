#include "http/single_flight.h"
#include "run_sync.h"
#include "utils/clock.h"

#include <QCoroTask>
#include <QCoroTimer>
#include <QTimer>

#include <gtest/gtest.h>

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
