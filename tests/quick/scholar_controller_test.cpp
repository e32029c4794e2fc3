#include "page/scholar/scholar_controller.h"

#include "utils/locator.h"

#include <QCoroTask>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Runs a task that may throw to its end and tells whether it threw.
QCoro::Task<bool> threw(ScholarController& controller)
{
    try {
        co_await controller.fetchData();
    } catch (const std::exception&) {
        co_return true;
    }
    co_return false;
}

}  // namespace

// Without a student record the refresh fails; the failure reaches the caller only after the
// running count is back at zero, so the status feed stops.
TEST(ScholarController, FailedFetchEndsItsCountBeforeThePassOn)
{
    Locator::reset();
    ScholarController controller;
    int changes = 0;
    QObject::connect(&controller, &ScholarController::runningFetchesChanged, [&] { ++changes; });
    EXPECT_TRUE(QCoro::waitFor(threw(controller)));
    EXPECT_EQ(controller.runningFetches(), 0);
    EXPECT_EQ(changes, 2);
}
