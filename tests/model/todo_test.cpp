// The homework item of the learning platform: its tolerant JSON form and the due-soon tests.

#include "model/todo.h"
#include "utils/clock.h"
#include "utils/json.h"

#include <gtest/gtest.h>

TEST(TodoJson, ReadsTolerantlyWithItsDefaults)
{
    struct Case {
        const char* json;
        const char* id;
        const char* title;
        const char* course;
        std::optional<DateTime> end;
    };
    // A missing or null title or course gets the default text, while an empty string is kept as it
    // is. Numbers and booleans become text, and an unreadable date counts as none. A time without
    // a zone stays local; one with Z or an offset becomes UTC, so 23:59+08:00 is 15:59 UTC.
    const Case cases[] = {
        {R"({})", "", "未命名作业", "未知课程", std::nullopt},
        {R"({"id": "", "title": "", "course_name": ""})", "", "", "", std::nullopt},
        {R"({"id": 12, "title": true, "course_name": null, "end_time": "soon"})", "12", "true", "未知课程", std::nullopt},
        {R"({"id": "a", "end_time": "2024-10-08T23:59:00"})", "a", "未命名作业", "未知课程",
         DateTime::local(2024, 10, 8, 23, 59)},
        {R"({"id": "b", "end_time": "2024-10-08T15:59:00Z"})", "b", "未命名作业", "未知课程",
         DateTime::utc(2024, 10, 8, 15, 59)},
        {R"({"id": "c", "end_time": "2024-10-08T23:59:00+08:00"})", "c", "未命名作业", "未知课程",
         DateTime::utc(2024, 10, 8, 15, 59)},
    };
    for (const Case& c : cases) {
        const Todo t = Todo::fromJson(Json::parse(c.json));
        EXPECT_EQ(t.id, QString::fromUtf8(c.id)) << c.json;
        EXPECT_EQ(t.title, QString::fromUtf8(c.title)) << c.json;
        EXPECT_EQ(t.courseName, QString::fromUtf8(c.course)) << c.json;
        EXPECT_EQ(t.endTime, c.end) << c.json;
        // The kind of time is compared separately, so a local time in place of a UTC one is
        // noticed whatever equality takes into account.
        if (t.endTime) {
            EXPECT_EQ(t.endTime->isUtc(), c.end->isUtc()) << c.json;
        }
    }
}

TEST(TodoJson, WritesFourKeysAndReadsThemBack)
{
    Todo t;
    t.id = QStringLiteral("42");
    t.title = QStringLiteral("实验报告");
    t.courseName = QStringLiteral("大学物理");
    t.endTime = DateTime::utc(2024, 10, 8, 15, 59);
    // Comparing the dumped string also fixes the key order, the milliseconds and the trailing Z.
    EXPECT_EQ(t.toJson().dump(),
              R"({"id":"42","title":"实验报告","course_name":"大学物理","end_time":"2024-10-08T15:59:00.000Z"})");
    EXPECT_EQ(Todo::fromJson(t.toJson()), t);
    // An item without an end time still writes the key, as null, and reads back equal.
    Todo open;
    EXPECT_TRUE(open.toJson().at("end_time").is_null());
    EXPECT_EQ(Todo::fromJson(open.toJson()), open);
}

TEST(TodoJson, StudentItemsOfAReply)
{
    // Accepted are true, "TRUE" in any case with spaces around it, and "1". Item 6 is a student
    // item but has an empty id, so it is dropped, and the bare string at the end is skipped
    // without spoiling the rest.
    const Json reply = Json::parse(R"({"todo_list": [
        {"id": "1", "is_student": true},
        {"id": "2", "is_student": " TRUE "},
        {"id": "3", "is_student": "1"},
        {"id": "4", "is_student": "yes"},
        {"id": "5", "is_student": false},
        {"id": "", "is_student": true},
        {"id": "7"},
        "x"
    ]})");
    QStringList ids;
    for (const Todo& t : Todo::getAllFromCourses(reply)) {
        ids.append(t.id);
    }
    EXPECT_EQ(ids, (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
    // An object where the array should be gives an empty list.
    EXPECT_TRUE(Todo::getAllFromCourses(Json::parse(R"({"todo_list": {}})")).isEmpty());
}

TEST(TodoDueSoon, WithinADayAndAWeekIncludingPastItems)
{
    // Noon is the reference: 11:00 the next day is 23 hours away and counts as within a day, 13:00
    // is 25 hours away and does not. 15 October 13:00 misses the week by one hour.
    ManualClock clock(DateTime::local(2024, 10, 8, 12));
    Clock::install(&clock);
    auto due = [](std::optional<DateTime> end) {
        Todo t;
        t.endTime = end;
        return t;
    };
    EXPECT_TRUE(due(DateTime::local(2024, 10, 7, 12)).isInOneDay());  // due yesterday
    EXPECT_TRUE(due(DateTime::local(2024, 10, 9, 11)).isInOneDay());
    EXPECT_FALSE(due(DateTime::local(2024, 10, 9, 13)).isInOneDay());
    EXPECT_TRUE(due(DateTime::local(2024, 10, 9, 13)).isInOneWeek());
    EXPECT_FALSE(due(DateTime::local(2024, 10, 15, 13)).isInOneWeek());
    EXPECT_FALSE(due(std::nullopt).isInOneWeek());
    // The installed pointer refers to the local clock, so it must be cleared before the test
    // returns. The checks above are EXPECT, not ASSERT, so a failed one still reaches this line.
    Clock::install(nullptr);
}
