// The settings record, the course-code mapping row and the update-check state's JSON.

#include "model/course_id_map.h"
#include "model/fuse.h"
#include "model/format_exception.h"
#include "model/option.h"
#include "utils/json.h"

#include <gtest/gtest.h>

TEST(OptionRecord, DefaultsIndicesAndNotification)
{
    Option option;
    EXPECT_EQ(option.gpaStrategy.value(), GpaStrategy::best);
    EXPECT_TRUE(option.pushOnGradeChange.value());
    EXPECT_TRUE(option.pushOnDdlReminder.value());
    EXPECT_EQ(option.brightnessMode.value(), BrightnessMode::system);
    EXPECT_TRUE(option.courseIdMappingList.isEmpty());
    EXPECT_FALSE(option.hideHomeGpa.value());
    EXPECT_FALSE(option.asyncRefresh.value());

    // Index 1 is the last valid strategy, while brightness goes up to 2. An index out of range
    // gives no value, not a default.
    EXPECT_EQ(gpaStrategyFromIndex(1), GpaStrategy::first);
    EXPECT_EQ(gpaStrategyFromIndex(2), std::nullopt);
    EXPECT_EQ(brightnessModeFromIndex(2), BrightnessMode::dark);
    EXPECT_EQ(brightnessModeFromIndex(-1), std::nullopt);

    Option loaded(GpaStrategy::first, false, true, BrightnessMode::light,
                  {CourseIdMap{QStringLiteral("A"), QStringLiteral("B"), QString()}}, true, false);
    EXPECT_EQ(loaded.courseIdMappingList.count(), 1);
    int changes = 0;
    // The option starts at first, so setting best signals once. The second call sets an equal
    // value and must stay silent.
    QObject::connect(&loaded.gpaStrategy, &HolderBase::changed, [&] { ++changes; });
    loaded.gpaStrategy.set(GpaStrategy::best);
    loaded.gpaStrategy.set(GpaStrategy::best);
    EXPECT_EQ(changes, 1);
}

TEST(CourseIdMapJson, RequiresThreeTexts)
{
    const CourseIdMap empty;
    // Compares the exact text, so key order and the three always-present keys are part of the
    // stored form.
    EXPECT_EQ(empty.toJson().dump(), R"({"id1":"","id2":"","comment":""})");
    EXPECT_EQ(CourseIdMap::fromJson(empty.toJson()), empty);
    const CourseIdMap row{QStringLiteral("CS101"), QStringLiteral("CS102"), QStringLiteral("改号")};
    EXPECT_EQ(CourseIdMap::fromJson(row.toJson()), row);
    // Empty texts are accepted, but a missing key, a number in place of text, or an array instead
    // of an object is refused.
    for (const char* bad : {R"({"id1":"a","id2":"b"})", R"({"id1":"a","id2":2,"comment":""})", "[]"}) {
        EXPECT_THROW(CourseIdMap::fromJson(Json::parse(bad)), FormatException) << bad;
    }
}

TEST(FuseJson, StoredFieldsOnly)
{
    Fuse fuse;
    // The default time is written with milliseconds and no zone suffix, and an unset tag as an
    // explicit null.
    EXPECT_EQ(fuse.toJson().dump(), R"({"lastUpdateTime":"2001-01-01T00:00:00.000","lastPromptedTag":null})");
    fuse.lastUpdateTime = DateTime::local(2024, 11, 2, 7, 30);
    fuse.lastPromptedTag = QStringLiteral("v1.5.1");
    // Set to true so that the check after reading can show the flag is not stored: it comes back
    // false.
    fuse.hasNewVersion = true;
    const Fuse back = Fuse::fromJson(fuse.toJson());
    EXPECT_EQ(back.lastUpdateTime, fuse.lastUpdateTime);
    EXPECT_EQ(back.lastPromptedTag, QStringLiteral("v1.5.1"));
    EXPECT_FALSE(back.hasNewVersion);
    // The tag may be missing and the milliseconds left out. The time itself is required, and the
    // cases below show that a tag of the wrong type is refused, not treated as absent.
    EXPECT_EQ(Fuse::fromJson(Json::parse(R"({"lastUpdateTime":"2024-01-01T00:00:00"})")).lastPromptedTag, std::nullopt);
    for (const char* bad : {R"({})", R"({"lastUpdateTime":5})", R"({"lastUpdateTime":"gestern"})",
                            R"({"lastUpdateTime":"2024-01-01T00:00:00","lastPromptedTag":1})"}) {
        EXPECT_THROW(Fuse::fromJson(Json::parse(bad)), FormatException) << bad;
    }
}
