// The stamp of a change: now, or just after the version it replaces when that is later (a
// version from a clock that runs ahead, or from this clock before it was set back); and the
// offset every stamp is written with.
#include "common/qt_print.h"
#include "common/test_support.h"

#include "utils/change_stamp.h"
#include "utils/clock.h"
#include "utils/iso_text.h"
#include "utils/json.h"
#include "utils/json_utils.h"

#include <gtest/gtest.h>

namespace {

TEST(ChangeStamp, NeverEarlierThanTheVersionItReplaces)
{
    const DateTime now = DateTime::local(2026, 5, 6, 14, 0, 0, 250, 7);
    struct Case {
        const char* name;
        std::optional<DateTime> previous;
        DateTime expected;
    };
    const Case cases[] = {
        {"a first version", std::nullopt, now},
        {"a version from earlier", now.addSeconds(-3600), now},
        {"a version one millisecond earlier", now.addMilliseconds(-1), now},
        {"a version of the same millisecond", DateTime::local(2026, 5, 6, 14, 0, 0, 250, 900), DateTime::local(2026, 5, 6, 14, 0, 0, 251)},
        {"a version from a clock an hour ahead", now.addSeconds(3600), DateTime::local(2026, 5, 6, 15, 0, 0, 251)},
        {"a version stamped in UTC, earlier", now.toUtc().addMilliseconds(-5), now},
        {"a version stamped in UTC, later", now.toUtc().addSeconds(1), DateTime::local(2026, 5, 6, 14, 0, 1, 251)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DateTime stamp = ChangeStamp::after(c.previous, now);
        EXPECT_EQ(stamp, c.expected);
        EXPECT_FALSE(stamp.isUtc());
        if (c.previous) {
            EXPECT_GT(stamp, *c.previous);
        }
    }
    ManualClock clock(now);
    Clock::install(&clock);
    EXPECT_EQ(ChangeStamp::after(now.addSeconds(60)), now.addSeconds(60).addMilliseconds(1).addMicroseconds(-7));
    Clock::install(nullptr);
}

// Written in one zone, a stamp names the same instant in every other, across both changes of
// daylight saving; without an offset (an older copy's) it reads as local time.
TEST(ChangeStamp, TheOffsetNamesOneInstantInEveryZone)
{
    struct Case {
        const char* zone;
        DateTime instant;
        const char* text;
    };
    const Case cases[] = {
        {"Asia/Shanghai", DateTime::utc(2026, 3, 29, 0, 30), "2026-03-29T08:30:00.000+08:00"},
        {"Europe/Berlin", DateTime::utc(2026, 3, 29, 0, 30), "2026-03-29T01:30:00.000+01:00"},
        {"Europe/Berlin", DateTime::utc(2026, 3, 29, 1, 30), "2026-03-29T03:30:00.000+02:00"},
        {"Europe/Berlin", DateTime::utc(2026, 10, 25, 0, 30), "2026-10-25T02:30:00.000+02:00"},
        {"Europe/Berlin", DateTime::utc(2026, 10, 25, 1, 30), "2026-10-25T02:30:00.000+01:00"},
        {"UTC", DateTime::utc(2026, 10, 25, 1, 30, 0, 5, 6), "2026-10-25T01:30:00.005006+00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.text);
        {
            const ScopedTimeZone zone(c.zone);
            EXPECT_EQ(isoTextWithOffsetUtf8(c.instant), c.text);
        }
        for (const char* reader : {"Asia/Shanghai", "Europe/Berlin", "UTC"}) {
            const ScopedTimeZone zone(reader);
            const std::optional<DateTime> read = asLocalDateTime(Json(c.text));
            ASSERT_TRUE(read);
            EXPECT_TRUE(read->isAtSameMomentAs(c.instant));
            EXPECT_FALSE(read->isUtc());
        }
    }
    const ScopedTimeZone berlin("Europe/Berlin");
    EXPECT_EQ(asLocalDateTime(Json("2026-03-02T10:30:00.000")), DateTime::local(2026, 3, 2, 10, 30));
}

}  // namespace
