/*
 * Checks that DateTime agrees with itself and with Qt when an instant is split into fields,
 * stepped along the calendar or written as ISO text. The first tests pin hand-picked dates. The
 * two long ones collect instants from a fixed-seed generator and from around two clock changes,
 * then compare each against a second conversion of the same value.
 */
#include "utils/date_time.h"
#include "utils/iso_text.h"

#include <gtest/gtest.h>

#include <vector>

TEST(DateTimeTest, IsoTextCarriesMicrosecondsOnlyWhenPresent)
{
    struct Case {
        DateTime value;
        const char* text;
    } cases[] = {
        {DateTime::local(2024, 3, 5), "2024-03-05T00:00:00.000"},
        {DateTime::local(2024, 3, 5, 8, 9, 10, 11), "2024-03-05T08:09:10.011"},
        {DateTime::local(2024, 3, 5, 8, 9, 10, 11, 12), "2024-03-05T08:09:10.011012"},
        {DateTime::utc(2024, 3, 5, 8, 0), "2024-03-05T08:00:00.000Z"},
        {DateTime::utc(1969, 12, 31, 23, 59, 59, 999, 999), "1969-12-31T23:59:59.999999Z"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.value.toIso8601String().toStdString(), c.text);
    }
}

TEST(DateTimeTest, NegativeEpochValuesSplitIntoFields)
{
    // One microsecond before the epoch is 23:59:59.999999 on 31 December 1969. The split has to
    // round down: truncating -1 / 1000 would give 0 milliseconds instead of -1. The UTC flag keeps
    // the year at 1969 in every zone.
    const DateTime t = DateTime::fromMicrosecondsSinceEpoch(-1, true);
    EXPECT_EQ(t.millisecondsSinceEpoch(), -1);
    EXPECT_EQ(t.millisecond(), 999);
    EXPECT_EQ(t.microsecond(), 999);
    EXPECT_EQ(t.year(), 1969);
}

TEST(DateTimeTest, CalendarStepsKeepTheWallClockAcrossDaylightSaving)
{
    // 2024-03-31 and 2024-10-27 are clock-change days in Europe/Berlin; in Asia/Shanghai the
    // same expectations hold trivially.
    const DateTime before = DateTime::local(2024, 3, 30, 9, 0);
    // In Berlin this step spans only 23 hours, so adding 24 hours would land on 10:00.
    EXPECT_EQ(before.addDays(1), DateTime::local(2024, 3, 31, 9, 0));
    EXPECT_EQ(before.addDays(2).hour(), 9);
    // This span holds a 25-hour day in Berlin; adding 48 hours would give 8:00.
    EXPECT_EQ(DateTime::local(2024, 10, 26, 9, 0).addDays(2).hour(), 9);
    // A day the target month lacks is clamped to its last day, not carried over: 31 January gives
    // 29 February, and the leap day gives 28 February.
    EXPECT_EQ(DateTime::local(2024, 1, 31, 9, 0).addMonths(1), DateTime::local(2024, 2, 29, 9, 0));
    EXPECT_EQ(DateTime::local(2024, 2, 29, 9, 0).addYears(1), DateTime::local(2025, 2, 28, 9, 0));
}

TEST(DateTimeTest, EqualityNeedsSameInstantAndFlagButOrderIgnoresFlag)
{
    const DateTime local = DateTime::local(2024, 3, 5, 8, 0);
    EXPECT_NE(local, local.toUtc());
    EXPECT_TRUE(local.isAtSameMomentAs(local.toUtc()));
    EXPECT_TRUE(local < local.addMicroseconds(1));
    EXPECT_EQ(local.toUtc().toLocal(), local);
}

TEST(DateTimeTest, WallClockFieldsAgreeWithTheSystemConversion)
{
    // Instants spread over 1950 … 2100, plus every hour around Berlin's 2024 clock changes.
    std::vector<std::int64_t> instants;
    // The fixed seed makes a failing instant come up again on the next run. It must not be zero,
    // since xorshift would then yield zeros forever.
    std::uint64_t x = 88172645463325252ull;
    for (int i = 0; i < 4000; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        // The remainder covers about 150 years in milliseconds; subtracting 20 years starts the
        // range at 1950, so negative epoch values occur too.
        instants.push_back(std::int64_t(x % 4733510400000ull) - 631152000000ll);
    }
    for (const qint64 change : {QDateTime(QDate(2024, 3, 31), QTime(1, 0), Qt::UTC).toMSecsSinceEpoch(),
                                QDateTime(QDate(2024, 10, 27), QTime(1, 0), Qt::UTC).toMSecsSinceEpoch()}) {
        for (int m = -180; m <= 180; m += 15) {
            // At m = 0 this pair sits on both sides of the clock change itself.
            instants.push_back(change + m * 60000ll - 1);
            instants.push_back(change + m * 60000ll);
        }
    }
    for (const std::int64_t ms : instants) {
        const QDateTime expected = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
        const DateTime t = DateTime::fromMillisecondsSinceEpoch(ms);
        ASSERT_EQ(t.date(), expected.date()) << ms;
        ASSERT_EQ(t.time(), expected.time()) << ms;
    }
}

TEST(DateTimeTest, Utf8IsoTextIsTheIsoText)
{
    // Instants over 1950 … 2100 with microseconds, both flags, the clock changes of Berlin's
    // 2024 and the years outside four digits.
    std::vector<DateTime> values{DateTime::utc(1, 1, 1), DateTime::utc(9999, 12, 31, 23, 59, 59, 999, 999),
                                 DateTime::utc(10000, 1, 1), DateTime::utc(-5, 3, 1),
                                 DateTime::fromMicrosecondsSinceEpoch(-1), DateTime::fromMicrosecondsSinceEpoch(-1, true)};
    std::uint64_t x = 88172645463325252ull;
    for (int i = 0; i < 4000; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        const std::int64_t us = std::int64_t(x % 4733510400000000ull) - 631152000000000ll;
        values.push_back(DateTime::fromMicrosecondsSinceEpoch(us, i % 3 == 0));
        // Dividing and multiplying back clears the microseconds, so the shorter text with three
        // decimals is compared as well.
        values.push_back(DateTime::fromMicrosecondsSinceEpoch(us / 1000 * 1000));
    }
    for (const qint64 change : {QDateTime(QDate(2024, 3, 31), QTime(1, 0), Qt::UTC).toMSecsSinceEpoch(),
                                QDateTime(QDate(2024, 10, 27), QTime(1, 0), Qt::UTC).toMSecsSinceEpoch()}) {
        for (int m = -90; m <= 90; m += 15) {
            values.push_back(DateTime::fromMillisecondsSinceEpoch(change + m * 60000ll - 1));
            values.push_back(DateTime::fromMillisecondsSinceEpoch(change + m * 60000ll));
        }
    }
    for (const DateTime& t : values) {
        ASSERT_EQ(isoTextUtf8(t), t.toIso8601String().toStdString()) << t.microsecondsSinceEpoch();
    }
}
