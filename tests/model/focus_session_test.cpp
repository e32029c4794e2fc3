// The focus session record's JSON form and the device side tables kept beside the sessions.

#include "common/test_support.h"
#include "model/focus_device.h"
#include "model/focus_session.h"
#include "utils/clock.h"
#include "utils/json.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(FocusSessionJson, WritesEveryKeyAndReadsBackLosingOnlyFractionsOfSeconds)
{
    // Fixes the zone so that the +01:00 in the expected text holds on whatever machine runs the
    // test.
    const ScopedTimeZone berlin("Europe/Berlin");
    FocusSession s(QStringLiteral("f-1"), QStringLiteral("task-1"), QStringLiteral(" 复习 "),
                   DateTime::local(2024, 11, 3, 9), 45, 10, std::nullopt);
    s.endedAt = DateTime::local(2024, 11, 3, 10, 0, 30);
    s.focusedTime = 45min + 12s + 900ms;
    s.restTime = 10min;
    s.rounds = 1;
    s.completed = true;
    // The comparison is on the dumped text, so key order, UTC offsets and the explicit null for
    // courseId all count. 45 min 12.9 s is 2712.9 s and is cut to 2712, not rounded up.
    EXPECT_EQ(s.toJson().dump(),
              R"({"uid":"f-1","taskUid":"task-1","label":" 复习 ","startedAt":"2024-11-03T09:00:00.000+01:00",)"
              R"("endedAt":"2024-11-03T10:00:30.000+01:00","focusedSeconds":2712,"restSeconds":600,"rounds":1,)"
              R"("workMinutes":45,"restMinutes":10,"completed":true,"courseId":null})");
    FocusSession expected = s;
    expected.focusedTime = 45min + 12s;
    EXPECT_EQ(FocusSession::fromJson(s.toJson()), expected);
    // Written in Berlin and read in Shanghai, the run keeps its instants (its wall clock there
    // is seven hours later).
    {
        const ScopedTimeZone shanghai("Asia/Shanghai");
        const FocusSession there = FocusSession::fromJson(s.toJson());
        EXPECT_TRUE(there.startedAt.isAtSameMomentAs(s.startedAt));
        EXPECT_TRUE(there.endedAt->isAtSameMomentAs(*s.endedAt));
        // 09:00 at +01:00 is 08:00 UTC, which is 16:00 in Shanghai.
        EXPECT_EQ(there.startedAt.hour(), 16);
    }
    // The label is stored with its blanks and trimmed only for display; one made of blanks alone
    // gives the default name.
    EXPECT_EQ(s.displayName(), QStringLiteral("复习"));
    s.label = QStringLiteral("  ");
    EXPECT_EQ(s.displayName(), QStringLiteral("专注"));
}

TEST(FocusSessionJson, ToleratesEveryMistypedValue)
{
    // With the clock held still, the "now" that replaces an unreadable startedAt can be compared
    // exactly.
    ManualClock clock(DateTime::local(2024, 6, 1, 12));
    Clock::install(&clock);
    const FocusSession s = FocusSession::fromJson(Json::parse(R"({
        "uid": 42, "taskUid": 5, "label": 7, "startedAt": "later", "endedAt": 3,
        "focusedSeconds": 12.9, "restSeconds": "12", "rounds": null,
        "workMinutes": "25", "restMinutes": 5.5, "completed": "true", "courseId": ["x"]})"));
    // A numeric uid is not turned into text but replaced by a generated one of 36 characters,
    // whereas the numeric label below is taken as "7".
    EXPECT_EQ(s.uid.size(), 36);
    EXPECT_EQ(s.taskUid, std::nullopt);
    EXPECT_EQ(s.label, QStringLiteral("7"));
    EXPECT_EQ(s.startedAt, DateTime::local(2024, 6, 1, 12));
    EXPECT_EQ(s.endedAt, std::nullopt);
    // Fractions are cut, so 12.9 gives 12 s, while the text "12" is not parsed and gives 0.
    EXPECT_EQ(s.focusedTime, 12s);
    EXPECT_EQ(s.restTime, 0s);
    EXPECT_EQ(s.rounds, 0);
    // The text "25" is no number, so the default of 60 applies; 5.5 is a number and is cut to 5.
    EXPECT_EQ(s.workMinutes, 60);
    EXPECT_EQ(s.restMinutes, 5);
    EXPECT_FALSE(s.completed);
    EXPECT_EQ(s.courseId, std::nullopt);
    EXPECT_FALSE(FocusSession::fromJson(Json::parse(R"({"completed": 1})")).completed);
    // Absurd second counts from damaged data stay within the duration's range.
    EXPECT_GT(FocusSession::fromJson(Json::parse(R"({"focusedSeconds": 1e300})")).focusedTime, 0s);
    // The clock lives on this test's stack and has to be uninstalled before it goes out of scope.
    // The checks above are all EXPECT_, so a failing one does not skip this line.
    Clock::install(nullptr);
}

TEST(FocusDeviceTables, LabelsAndDeletedSessions)
{
    // A session labelled by another device becomes this device's once saved here.
    const auto relabelled = FocusDevice::rememberIn(QStringLiteral(R"({"f-1":"手机","f-2":"电脑"})"), QStringLiteral("f-1"));
    // rememberIn returns the new table text, or nothing when no write is needed; the lines below
    // need a value, hence the ASSERT.
    ASSERT_TRUE(relabelled);
    EXPECT_EQ(FocusDevice::labelsFromText(relabelled).value(QStringLiteral("f-1")), QStringLiteral("电脑"));
    EXPECT_EQ(FocusDevice::labelsFromText(relabelled).value(QStringLiteral("f-2")), QStringLiteral("电脑"));
    // Already this device's, or no uid: nothing to write.
    EXPECT_FALSE(FocusDevice::rememberIn(relabelled, QStringLiteral("f-2")));
    EXPECT_FALSE(FocusDevice::rememberIn(std::nullopt, QString()));
    // Unreadable tables read as empty.
    for (const char* stored : {"", "not json", "[1,2]", "\"text\""}) {
        EXPECT_TRUE(FocusDevice::labelsFromText(QString::fromUtf8(stored)).isEmpty()) << stored;
    }
    // With no table stored yet, a new one is started that holds just this uid.
    EXPECT_EQ(*FocusDevice::rememberIn(std::nullopt, QStringLiteral("f-9")), QStringLiteral(R"({"f-9":"电脑"})"));

    // The deleted set keeps its order, holds each uid once and is always written back.
    EXPECT_EQ(*FocusDevice::rememberDeletedIn(QStringLiteral("{}"), QStringLiteral("a")), QStringLiteral(R"(["a"])"));
    // "a" is already in the set, yet text is returned, unlike rememberIn with a known uid; the
    // second "b" is folded away on the way.
    EXPECT_EQ(*FocusDevice::rememberDeletedIn(QStringLiteral(R"(["b","a","b"])"), QStringLiteral("a")),
              QStringLiteral(R"(["b","a"])"));
    EXPECT_EQ(*FocusDevice::rememberDeletedIn(QStringLiteral(R"(["b"])"), QStringLiteral("c")),
              QStringLiteral(R"(["b","c"])"));
    // An empty uid is the one input here that yields nothing to write.
    EXPECT_FALSE(FocusDevice::rememberDeletedIn(QStringLiteral(R"(["b"])"), QString()));
    EXPECT_EQ(FocusDevice::deletedUidsFromText(QStringLiteral("[1, \"x\"]")),
              (QStringList{QStringLiteral("1"), QStringLiteral("x")}));
}

TEST(FocusSessionJson, CheckedReaderRefusesWhatWouldBeInventedAndOtherwiseReadsTheSame)
{
    const Json good = Json::parse(R"({"uid":"f-9","startedAt":"2024-11-03T09:00:00.000","focusedSeconds":60})");
    const auto read = FocusSession::fromJsonChecked(good);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, FocusSession::fromJson(good));
    // The uid and the start are the two values fromJson makes up when they are unusable, from a
    // generated id and the current time. Each object here lacks a usable one of them, and the last
    // text is no object at all.
    for (const char* bad : {R"({"uid":42,"startedAt":"2024-11-03T09:00:00.000"})",
                            R"({"uid":"","startedAt":"2024-11-03T09:00:00.000"})",
                            R"({"startedAt":"2024-11-03T09:00:00.000"})",
                            R"({"uid":"f-9","startedAt":"gestern"})",
                            R"({"uid":"f-9","startedAt":17})",
                            R"({"uid":"f-9"})",
                            R"([1,2])"}) {
        EXPECT_FALSE(FocusSession::fromJsonChecked(Json::parse(bad))) << bad;
    }
}
