#include <QTimeZone>

#include <gtest/gtest.h>

#include <cstdlib>

// The suites that run under two zones must really see the zone they were started with.
TEST(TimeZoneTest, TheSuiteRunsInTheZoneItWasStartedWith)
{
    const char* tz = std::getenv("TZ");
    ASSERT_NE(tz, nullptr) << "started without TZ";
    EXPECT_EQ(QTimeZone::systemTimeZoneId().toStdString(), tz);
}
