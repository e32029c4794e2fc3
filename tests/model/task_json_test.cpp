// The JSON form of tasks, steps, attachments, comments and tombstones: the exact text the writer
// produces, round trips, and the reader's tolerance of everything else.

#include "model/task_json.h"
#include "model/task_tombstone.h"
#include "utils/clock.h"
#include "utils/json.h"

#include "common/test_support.h"

#include <QUuid>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Runs one richly filled task and many altered forms of its JSON through the writers and readers.
// fullTask() builds the task, kFullTaskJson holds the text expected for it, and the fixture's
// with() and without() change a single key of the written form, so each altered document stays
// valid apart from that key. Tests then compare fields of what was read, or write it again and
// compare the JSON. The fixture installs a manual clock, while the tombstone tests after it run
// without one and pass their times in. Tests that compare written offsets fix the zone first,
// because a local time gets its offset from the current zone.
Task fullTask()
{
    // The constructor takes end, repeat end and start in that order, so 14:30 is endTime and
    // 12:00:00.000123 is startTime. The 123 microseconds make the writer use a six-digit fraction,
    // where the end time, which has none, gets three digits.
    Task t(DateTime::local(2024, 3, 5, 14, 30), Task::endlessRepeatEnd(), DateTime::local(2024, 3, 5, 12, 0, 0, 0, 123));
    t.uid = QStringLiteral("3f1c2a9e-0b7d-4c55-9a61-2d8e4f7b1c03");
    t.status = TaskStatus::completed;
    t.description = QStringLiteral("带\"引号\"的说明");
    // The extra 700 ms must vanish in writing: the expected text has 5400, so only whole seconds
    // survive a round trip.
    t.timeSpent = 5400s + 700ms;
    t.location = QStringLiteral("图书馆");
    t.summary = QStringLiteral("交报告");
    t.type = TaskType::fixed;
    t.repeatType = TaskRepeatType::days;
    t.repeatPeriod = 0;  // written as stored, not clamped
    SubTask step(QStringLiteral("查资料"), QStringLiteral("三篇"), QStringLiteral("3 楼"),
                 DateTime::local(2024, 3, 5, 12), DateTime::local(2024, 3, 5, 13, 0, 0, 500));
    step.uid = QStringLiteral("step-1");
    step.done = true;
    step.reminderMinutes = 15;
    step.priority = TaskPriority::high;
    step.tags = {QStringLiteral("读")};
    step.attachments.append(TaskAttachment::make(QStringLiteral("a.png"), QStringLiteral("/docs/task_attachments/1_a.png"), 2048));
    // A step with neither times, tags nor attachments, so the expected text also covers null
    // times, empty arrays and the default priority.
    SubTask bare(QStringLiteral("写"), QString(), QString(), std::nullopt, std::nullopt);
    bare.uid = QStringLiteral("step-2");
    t.subtasks = {step, bare};
    t.priority = TaskPriority::urgent;
    t.reminderEnabled = true;
    // The reminder is the one time here built as UTC, and the writer marks it with a trailing Z
    // instead of converting it to local time.
    t.reminderTime = DateTime::utc(2024, 3, 5, 4);
    // The size needs more than 32 bits, and the path's backslashes must come out doubled in the
    // JSON text.
    t.attachments.append(TaskAttachment::make(QStringLiteral("报告.pdf"), QStringLiteral("C:\\Users\\me\\报告.pdf"), 123456789012));
    t.comments.append(TaskComment(QStringLiteral("记得打印"), DateTime::local(2024, 3, 4, 20, 15, 1, 2, 3)));
    t.tags = {QStringLiteral("作业"), QStringLiteral("实验")};
    t.starred = true;
    // Built as local 08:00, so the offset in the written text depends on the zone in force when
    // this runs. updatedAt stays unset and is written as null.
    t.createdAt = DateTime::local(2024, 3, 1, 8);
    // Set so that the tests can show the course is left out: the expected text has no key for it,
    // and a task read back has no courseId.
    t.courseId = QStringLiteral("course-7");
    return t;
}

// Compared character by character with the writer's two-space output, so key order, indentation
// and the number of fraction digits all count. The +08:00 in createdAt holds only while the zone
// is Asia/Shanghai.
constexpr const char* kFullTaskJson = R"({
  "uid": "3f1c2a9e-0b7d-4c55-9a61-2d8e4f7b1c03",
  "status": "completed",
  "description": "带\"引号\"的说明",
  "timeSpent": 5400,
  "endTime": "2024-03-05T14:30:00.000",
  "location": "图书馆",
  "summary": "交报告",
  "type": "fixed",
  "startTime": "2024-03-05T12:00:00.000123",
  "repeatType": "days",
  "repeatPeriod": 0,
  "repeatEndsTime": "2099-12-31T00:00:00.000",
  "fromUid": null,
  "subtasks": [
    {
      "uid": "step-1",
      "title": "查资料",
      "done": true,
      "description": "三篇",
      "startTime": "2024-03-05T12:00:00.000",
      "reminderMinutes": 15,
      "endTime": "2024-03-05T13:00:00.500",
      "priority": "high",
      "tags": [
        "读"
      ],
      "attachments": [
        {
          "name": "a.png",
          "path": "/docs/task_attachments/1_a.png",
          "size": 2048
        }
      ],
      "location": "3 楼"
    },
    {
      "uid": "step-2",
      "title": "写",
      "done": false,
      "description": "",
      "startTime": null,
      "reminderMinutes": null,
      "endTime": null,
      "priority": "normal",
      "tags": [],
      "attachments": [],
      "location": ""
    }
  ],
  "priority": "urgent",
  "reminderEnabled": true,
  "reminderTime": "2024-03-05T04:00:00.000Z",
  "attachments": [
    {
      "name": "报告.pdf",
      "path": "C:\\Users\\me\\报告.pdf",
      "size": 123456789012
    }
  ],
  "comments": [
    {
      "content": "记得打印",
      "time": "2024-03-04T20:15:01.002003"
    }
  ],
  "tags": [
    "作业",
    "实验"
  ],
  "starred": true,
  "createdAt": "2024-03-01T08:00:00.000+08:00",
  "updatedAt": null
})";

class TaskJsonTest : public ::testing::Test {
protected:
    void SetUp() override { Clock::install(&m_clock); }
    // The clock is a member of the fixture and dies with it, so it has to be uninstalled here, or
    // the global clock would keep a dangling pointer.
    void TearDown() override { Clock::install(nullptr); }

    static Json full() { return TaskJson::taskToJson(fullTask()); }
    // Builds a fresh document on each call, so changes never leak from one case to the next. The
    // tests pass only keys the full document already has, which means the value is replaced where
    // it stands.
    static Json with(const char* key, Json value)
    {
        Json j = full();
        j[key] = std::move(value);
        return j;
    }
    static Json without(const char* key)
    {
        Json j = full();
        j.erase(key);
        return j;
    }

    // The single microsecond makes the clock's time differ from any time cut to the millisecond or
    // second, so a comparison with it also checks full precision.
    ManualClock m_clock{DateTime::local(2024, 3, 6, 7, 30, 0, 0, 1)};
};

TEST_F(TaskJsonTest, WritesTheFullTaskInKeyOrder)
{
    // The task's own times are wall-clock times; the two times that order its versions carry
    // the zone's offset.
    const ScopedTimeZone shanghai("Asia/Shanghai");
    // The zone must be set before full() runs, since fullTask() builds its local times and the
    // writer works out the offset during this call.
    EXPECT_EQ(full().dump(2), kFullTaskJson);
}

TEST_F(TaskJsonTest, TheTimesThatOrderVersionsNameOneInstantInEveryZone)
{
    // Both are declared outside the inner block so that they outlive the Shanghai zone and can be
    // read under other ones.
    Json written;
    std::optional<Task> t;
    {
        const ScopedTimeZone shanghai("Asia/Shanghai");
        t = fullTask();
        t->createdAt = DateTime::utc(2024, 3, 1, 0);
        // 00:30 UTC on this day is 02:30 in Berlin, an hour that Berlin's clocks pass twice that
        // night. The wall time alone would be ambiguous there, and the +08:00 in the written 08:30
        // settles which instant is meant.
        t->updatedAt = DateTime::utc(2024, 10, 27, 0, 30);
        written = TaskJson::taskToJson(*t);
    }
    EXPECT_EQ(written["createdAt"], "2024-03-01T08:00:00.000+08:00");
    EXPECT_EQ(written["updatedAt"], "2024-10-27T08:30:00.000+08:00");
    // The same JSON is read under each zone. The two ordering times must give the same instant as
    // before, while endTime must keep its digits whatever the zone.
    for (const char* zone : {"Europe/Berlin", "UTC", "Asia/Shanghai"}) {
        SCOPED_TRACE(zone);
        const ScopedTimeZone here(zone);
        const auto back = TaskJson::taskFromJson(written);
        ASSERT_TRUE(back);
        EXPECT_TRUE(back->createdAt->isAtSameMomentAs(*t->createdAt));
        EXPECT_TRUE(back->updatedAt->isAtSameMomentAs(*t->updatedAt));
        EXPECT_FALSE(back->updatedAt->isUtc()) << "read as local time";
        // The wall-clock end stays the wall clock it was written as.
        EXPECT_EQ(back->endTime.toIso8601String(), QStringLiteral("2024-03-05T14:30:00.000"));
    }
    // An older copy's text without an offset reads as local time, as it always did.
    {
        const ScopedTimeZone berlin("Europe/Berlin");
        Json older = written;
        older["updatedAt"] = "2024-10-27T02:30:00.000";
        const auto back = TaskJson::taskFromJson(older);
        ASSERT_TRUE(back);
        // This wall time occurs twice in Berlin. The expected value comes from the same local
        // constructor, so the test asks only for a local reading and does not fix which of the two
        // is chosen.
        EXPECT_EQ(*back->updatedAt, DateTime::local(2024, 10, 27, 2, 30));
    }
}

TEST_F(TaskJsonTest, RoundTripKeepsEveryFieldButCourseAndSecondFractions)
{
    const Task src = fullTask();
    // Dumping and parsing again takes the values through real text, which an in-memory Json object
    // alone would not do.
    const auto back = TaskJson::taskFromJson(Json::parse(TaskJson::taskToJson(src).dump()));
    ASSERT_TRUE(back);
    // Comparing the two JSON forms covers every written key at once, but it can't show what the
    // writer leaves out. The dropped course and the lost 700 ms are therefore checked on the task
    // itself below.
    EXPECT_EQ(TaskJson::taskToJson(*back), TaskJson::taskToJson(src));
    EXPECT_EQ(back->startTime, src.startTime) << "microseconds survive";
    EXPECT_EQ(back->reminderTime, src.reminderTime);
    EXPECT_TRUE(back->reminderTime->isUtc());
    EXPECT_FALSE(back->startTime.isUtc());
    EXPECT_EQ(back->timeSpent, 5400s);
    EXPECT_FALSE(back->courseId);
    EXPECT_EQ(back->repeatPeriod, 0);
    EXPECT_EQ(back->subtasks[0].attachments[0]->size, 2048);
    EXPECT_EQ(back->attachments[0]->size, 123456789012);
    EXPECT_EQ(back->comments[0].time, src.comments[0].time);
}

TEST_F(TaskJsonTest, RoundTripWithOptionalsAbsent)
{
    Task t(DateTime::local(2024, 3, 5, 9), DateTime::local(2024, 3, 5), DateTime::local(2024, 3, 5, 9));
    t.genUid();
    // The optional holds a value even though the string in it is null, so the writer must give ""
    // and not null. Reading has to keep that difference: null means no fromUid, "" means an empty
    // one.
    t.fromUid = QString();  // an empty text is still a value
    const Json j = TaskJson::taskToJson(t);
    EXPECT_TRUE(j["createdAt"].is_null());
    EXPECT_TRUE(j["updatedAt"].is_null());
    EXPECT_TRUE(j["reminderTime"].is_null());
    EXPECT_EQ(j["fromUid"], "");
    const auto back = TaskJson::taskFromJson(j);
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->createdAt || back->updatedAt || back->reminderTime);
    // An optional without a value never equals a string, so this also proves that fromUid is set.
    EXPECT_EQ(back->fromUid, QString());
    EXPECT_EQ(TaskJson::taskToJson(*back), j);
}

TEST_F(TaskJsonTest, UnreadableTasksAreNone)
{
    // A task is refused as a whole only for what it can't do without: a non-empty string uid,
    // readable start, end and repeat end times, and an object as the outer value.
    const Json cases[] = {
        without("uid"),
        with("uid", ""),
        with("uid", 42),
        with("repeatEndsTime", nullptr),
        without("startTime"),
        with("endTime", "not a time"),
        Json::array(),
        Json(nullptr),
        Json("task"),
    };
    for (const Json& c : cases) {
        // The message is cut to 80 characters because most cases are the full document with one
        // change, which would flood the output.
        EXPECT_FALSE(TaskJson::taskFromJson(c)) << c.dump().substr(0, 80);
    }
}

// Each case damages one key and expects that field alone to take its default. The full document
// holds other values in most of these fields, so a default can't be mistaken for a value that was
// left as it stood.
TEST_F(TaskJsonTest, FieldsFallBackOneByOne)
{
    // The lambda returns a value, which rules out ASSERT_TRUE. It records the failure with
    // EXPECT_TRUE and hands back a dummy task, so an empty optional is never dereferenced.
    auto read = [](const Json& j) {
        auto t = TaskJson::taskFromJson(j);
        EXPECT_TRUE(t);
        return t.value_or(Task(DateTime(), DateTime(), DateTime()));
    };
    EXPECT_EQ(read(with("repeatPeriod", 2.9)).repeatPeriod, 2);
    // Fractions are cut toward zero: -2.9 gives -2, where rounding down would give -3.
    EXPECT_EQ(read(with("repeatPeriod", -2.9)).repeatPeriod, -2);
    // Numeric text is not parsed. The default of 1 applies, as it does below for 1e300, which no
    // integer type could hold.
    EXPECT_EQ(read(with("repeatPeriod", "3")).repeatPeriod, 1);
    EXPECT_EQ(read(with("repeatPeriod", 1e300)).repeatPeriod, 1);
    EXPECT_EQ(read(with("timeSpent", 90.5)).timeSpent, 90s);
    EXPECT_EQ(read(with("timeSpent", "90")).timeSpent, 0s);
    // Names match only in their exact case. The document says completed, so running here is the
    // default and not a match that ignored case.
    EXPECT_EQ(read(with("status", "Completed")).status, TaskStatus::running);
    EXPECT_EQ(read(with("status", "failed")).status, TaskStatus::failed);
    EXPECT_EQ(read(with("type", "fixedLegacy")).type, TaskType::deadline);
    EXPECT_EQ(read(with("type", "fixedlegacy")).type, TaskType::fixedlegacy);
    EXPECT_EQ(read(without("repeatType")).repeatType, TaskRepeatType::norepeat);
    EXPECT_EQ(read(with("priority", 3)).priority, TaskPriority::normal);
    // Only real JSON booleans count. Both flags are true in the full document, so false shows that
    // "true" and 1 were refused.
    EXPECT_FALSE(read(with("reminderEnabled", "true")).reminderEnabled);
    EXPECT_FALSE(read(with("starred", 1)).starred);
    // Unusable elements are skipped one by one and the rest keep their order. A value that is not
    // an array gives an empty list.
    EXPECT_EQ(read(with("tags", Json::parse(R"(["a", "b", 3, null])"))).tags, (QStringList{"a", "b"}));
    EXPECT_TRUE(read(with("tags", "a")).tags.isEmpty());
    // Only objects become steps, and one with nothing but a title is enough. Attachments follow
    // the same rule.
    EXPECT_EQ(read(with("subtasks", Json::parse(R"([1, {"title": "x"}, "y"])"))).subtasks.size(), 1);
    EXPECT_EQ(read(with("attachments", Json::parse(R"([{"name": "n"}, []])"))).attachments.size(), 1);
    EXPECT_TRUE(read(with("comments", Json::object())).comments.isEmpty());
    EXPECT_EQ(read(with("fromUid", "")).fromUid, QString());
    EXPECT_FALSE(read(with("fromUid", 5)).fromUid);
    EXPECT_EQ(read(with("description", nullptr)).description, "");
    // Free text is more lenient than tags: numbers and booleans are turned into their text, and
    // null becomes an empty string.
    EXPECT_EQ(read(with("summary", 12)).summary, "12");
    EXPECT_EQ(read(with("location", true)).location, "true");
    // An unreadable optional time is just absent, whereas an unreadable start, end or repeat end
    // rejects the whole task.
    EXPECT_FALSE(read(with("createdAt", "soon")).createdAt);
    EXPECT_FALSE(read(without("reminderTime")).reminderTime);
}

TEST_F(TaskJsonTest, ReadsTheAcceptedTimeForms)
{
    // Text without an offset is expected as local time, and text with Z or an offset as the UTC
    // instant: 14:30+08:00 less eight hours is 06:30 UTC. The cases therefore hold in whatever
    // zone the test runs.
    struct Case {
        const char* text;
        DateTime expected;
    } cases[] = {
        {"2024-03-05T14:30:00.000", DateTime::local(2024, 3, 5, 14, 30)},
        {"2024-03-05", DateTime::local(2024, 3, 5)},
        {"20240305", DateTime::local(2024, 3, 5)},
        {"2024-03-05 14:30:00", DateTime::local(2024, 3, 5, 14, 30)},
        {"2024-03-05T14:30:00.123456", DateTime::local(2024, 3, 5, 14, 30, 0, 123, 456)},
        {"2024-03-05T06:30:00Z", DateTime::utc(2024, 3, 5, 6, 30)},
        {"2024-03-05T14:30:00+08:00", DateTime::utc(2024, 3, 5, 6, 30)},
    };
    for (const Case& c : cases) {
        const auto t = TaskJson::taskFromJson(with("endTime", c.text));
        ASSERT_TRUE(t) << c.text;
        EXPECT_EQ(t->endTime, c.expected) << c.text;
        // Written back in the writer's own form, which reads back to the same value.
        const auto again = TaskJson::taskFromJson(TaskJson::taskToJson(*t));
        ASSERT_TRUE(again);
        EXPECT_EQ(again->endTime, c.expected) << c.text;
    }
}

// A daily 02:30–03:00 activity rolled onto the day Berlin's clocks skip 02:00–03:00 runs
// 03:30–04:00 there. The time of day it is meant to have travels in the JSON, after every other
// key, so the occurrence after it, read back from a bundle, is at 02:30 again. A document without
// the key (an older copy's) reads as before, and a value that is not a pair of wall times is
// ignored; a task on its meant time writes no key.
TEST_F(TaskJsonTest, TheMeantTimeOfARepeatTravelsWithIt)
{
    ScopedTimeZone berlin("Europe/Berlin");
    // Shortens times in March 2025: local(30, 3, 30) is the 30th at 03:30.
    const auto local = [](int day, int h, int m) { return DateTime::local(2025, 3, day, h, m); };
    Task t(local(29, 3, 0), Task::endlessRepeatEnd(), local(29, 2, 30));
    t.uid = QStringLiteral("gap");
    t.type = TaskType::fixed;
    t.repeatType = TaskRepeatType::days;
    // Checked before the roll, while start and end still are the intended times, so the key must
    // be absent.
    EXPECT_FALSE(TaskJson::taskToJson(t).contains("repeatWall"));
    // The repeat period is left at its default of 1, so this moves the task from the 29th to the
    // 30th. There 02:30 does not exist, and the start lands on 03:30.
    ASSERT_TRUE(t.advanceRepeatPeriod());
    ASSERT_EQ(t.startTime, local(30, 3, 30));
    ASSERT_TRUE(t.repeatWall);

    const Json j = TaskJson::taskToJson(t);
    // The value holds the intended start and end, joined by a slash, each with six fraction digits
    // and no offset.
    EXPECT_EQ(j["repeatWall"], "2025-03-30T02:30:00.000000/2025-03-30T03:00:00.000000");
    EXPECT_EQ(std::prev(j.end()).key(), "repeatWall");
    std::optional<Task> back = TaskJson::taskFromJson(Json::parse(j.dump(2)));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->repeatWall, t.repeatWall);
    EXPECT_EQ(TaskJson::taskToJson(*back), j);
    // This is what the key is for: the copy read back stands at 03:30 on the 30th, yet its next
    // start must be 02:30 on the 31st and its end 03:00.
    ASSERT_TRUE(back->advanceRepeatPeriod());
    EXPECT_EQ(back->startTime, local(31, 2, 30));
    EXPECT_EQ(back->endTime, local(31, 3, 0));

    Json older = j;
    older.erase("repeatWall");
    std::optional<Task> fromOlder = TaskJson::taskFromJson(older);
    ASSERT_TRUE(fromOlder);
    EXPECT_FALSE(fromOlder->repeatWall);
    // The values are non-strings, a bare time of day and a single timestamp without its partner.
    // Each must cost only the meant time, and the task still reads with its moved start.
    for (const Json& bad : {Json(5), Json("02:30"), Json("2025-03-30T02:30:00.000000"), Json::array(), Json(nullptr)}) {
        Json odd = j;
        odd["repeatWall"] = bad;
        std::optional<Task> read = TaskJson::taskFromJson(odd);
        ASSERT_TRUE(read) << bad.dump();
        EXPECT_FALSE(read->repeatWall) << bad.dump();
        EXPECT_EQ(read->startTime, local(30, 3, 30));
    }
}

TEST_F(TaskJsonTest, SubtaskReader)
{
    // Read twice from the same JSON to show that the missing uid is filled with a random one each
    // time, so two reads of such a step don't agree on its identity.
    const Json noUid = Json::parse(R"({"title": "x"})");
    const SubTask a = TaskJson::subtaskFromJson(noUid);
    const SubTask b = TaskJson::subtaskFromJson(noUid);
    EXPECT_NE(a.uid, b.uid) << "a step without uid gets a new one on every read";
    EXPECT_EQ(QUuid(a.uid).version(), QUuid::Random);
    EXPECT_EQ(a.title, "x");
    EXPECT_FALSE(a.done || a.startTime || a.endTime || a.reminderMinutes);
    EXPECT_EQ(a.priority, TaskPriority::normal);

    // Nearly every field has an odd type or value, so one read checks how each falls back. An
    // empty uid is kept as it is, unlike a missing one, which is generated, and unlike a task's,
    // which rejects the task.
    const SubTask c = TaskJson::subtaskFromJson(Json::parse(
        R"({"uid": "", "startTime": 20240305, "endTime": 20240306, "reminderMinutes": 30.0, "done": "true",
            "priority": "HIGH", "tags": ["t", 1], "attachments": [{"size": 1.9}], "location": null})"));
    EXPECT_EQ(c.uid, "");
    EXPECT_FALSE(c.startTime) << "a start is read only from a string";
    EXPECT_EQ(c.endTime, DateTime::local(2024, 3, 6)) << "an end is read through its text form";
    EXPECT_FALSE(c.reminderMinutes) << "30.0 is not an integer";
    EXPECT_FALSE(c.done);
    EXPECT_EQ(c.priority, TaskPriority::normal);
    EXPECT_EQ(c.tags, QStringList{"t"});
    ASSERT_EQ(c.attachments.size(), 1);
    // Sizes are cut to whole bytes like the other numbers, so 1.9 gives 1.
    EXPECT_EQ(c.attachments[0]->size, 1);
    EXPECT_EQ(c.attachments[0]->name, "");
    EXPECT_EQ(c.location, "");
    EXPECT_EQ(TaskJson::subtaskFromJson(Json::parse(R"({"reminderMinutes": 30})")).reminderMinutes, 30);
    EXPECT_FALSE(TaskJson::subtaskFromJson(Json::parse(R"({"reminderMinutes": "30"})")).reminderMinutes);
    // Even a value that is not an object must yield a step without throwing, whereas the task
    // reader reports such input as no task.
    EXPECT_NO_THROW(TaskJson::subtaskFromJson(Json(nullptr)));
}

TEST_F(TaskJsonTest, AttachmentAndCommentReaders)
{
    // The name goes through its text form, the null path becomes empty, and a size given as a
    // string counts as 0 instead of being parsed.
    const auto a = TaskJson::attachmentFromJson(Json::parse(R"({"name": 7, "path": null, "size": "5"})"));
    EXPECT_EQ(a->name, "7");
    EXPECT_EQ(a->path, "");
    EXPECT_EQ(a->size, 0);
    EXPECT_EQ(TaskJson::attachmentToJson(TaskAttachment("n", "/p", 3)).dump(), R"({"name":"n","path":"/p","size":3})");

    const TaskComment late = TaskJson::commentFromJson(Json::parse(R"({"content": "hi", "time": "yesterday"})"));
    EXPECT_EQ(late.content, "hi");
    EXPECT_EQ(late.time, m_clock.current()) << "an unreadable time becomes the time of reading";
    // One millisecond and two microseconds must print as .001002. Dropping the zero padding would
    // change the time.
    const TaskComment c(QStringLiteral("好"), DateTime::local(2024, 3, 5, 9, 0, 0, 1, 2));
    EXPECT_EQ(TaskJson::commentToJson(c).dump(), R"({"content":"好","time":"2024-03-05T09:00:00.001002"})");
    EXPECT_EQ(TaskJson::commentFromJson(TaskJson::commentToJson(c)).time, c.time);
}

TEST(TaskTombstoneTest, JsonAndText)
{
    // Needed before the tombstone is written, because deletedAt carries the zone's offset in JSON.
    // toString() prints the same wall time without one.
    const ScopedTimeZone shanghai("Asia/Shanghai");
    const TaskTombstone t(QStringLiteral("u-1"), DateTime::local(2024, 3, 5, 9, 0, 0, 0, 7));
    // There is no timeSpent key here: it is written only when time was taken in.
    EXPECT_EQ(t.toJson().dump(), R"({"uid":"u-1","deletedAt":"2024-03-05T09:00:00.000007+08:00"})");
    const auto back = TaskTombstone::fromJson(t.toJson());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->uid, "u-1");
    EXPECT_EQ(back->deletedAt, t.deletedAt);
    EXPECT_EQ(t.toString(), "TaskTombstone(uid: u-1, deletedAt: 2024-03-05T09:00:00.000007)");

    // The first three fail on the uid (missing, empty, not a string), the next two on the time
    // (missing, unreadable), and the last because it is an array.
    const char* bad[] = {
        R"({"deletedAt": "2024-03-05"})",
        R"({"uid": "", "deletedAt": "2024-03-05"})",
        R"({"uid": 5, "deletedAt": "2024-03-05"})",
        R"({"uid": "u"})",
        R"({"uid": "u", "deletedAt": "later"})",
        R"(["u", "2024-03-05"])",
    };
    for (const char* b : bad) {
        EXPECT_FALSE(TaskTombstone::fromJson(Json::parse(b))) << b;
    }
    // A numeric deletedAt is read through its text form as the compact date 2024-03-05, the way a
    // step's end is.
    EXPECT_TRUE(TaskTombstone::fromJson(Json::parse(R"({"uid": "u", "deletedAt": 20240305})")));
}

// An occurrence that gave way to another of its day keeps the minutes the other took in, in whole
// seconds; one without any, or with a value that is no such number, reads as none taken.
TEST(TaskTombstoneTest, TheTimeTakenInRoundTrips)
{
    const ScopedTimeZone shanghai("Asia/Shanghai");
    TaskTombstone t(QStringLiteral("u-1"), DateTime::local(2024, 3, 5, 9, 0));
    t.timeSpent = std::chrono::minutes(20);
    EXPECT_EQ(t.toJson().dump(), R"({"uid":"u-1","deletedAt":"2024-03-05T09:00:00.000+08:00","timeSpent":1200})");
    const auto back = TaskTombstone::fromJson(t.toJson());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->timeSpent, std::chrono::minutes(20));
    // Only a non-negative integer that fits is accepted, and all else reads as zero without
    // rejecting the tombstone. 1.5 is refused here, although a task's own timeSpent is cut to
    // whole seconds. The last value is the largest unsigned 64-bit number, beyond the signed
    // range.
    const struct {
        const char* json;
        std::chrono::microseconds read;
    } cases[] = {
        {R"({"uid": "u", "deletedAt": "2024-03-05", "timeSpent": 90})", std::chrono::seconds(90)},
        {R"({"uid": "u", "deletedAt": "2024-03-05", "timeSpent": -90})", std::chrono::microseconds::zero()},
        {R"({"uid": "u", "deletedAt": "2024-03-05", "timeSpent": "90"})", std::chrono::microseconds::zero()},
        {R"({"uid": "u", "deletedAt": "2024-03-05", "timeSpent": 1.5})", std::chrono::microseconds::zero()},
        {R"({"uid": "u", "deletedAt": "2024-03-05", "timeSpent": 18446744073709551615})", std::chrono::microseconds::zero()},
    };
    for (const auto& c : cases) {
        const auto read = TaskTombstone::fromJson(Json::parse(c.json));
        ASSERT_TRUE(read) << c.json;
        EXPECT_EQ(read->timeSpent, c.read) << c.json;
    }
}

// The word for an occurrence names its start in UTC, so a computer in any zone reads it alike; a
// copy within twelve hours of that start is of the occurrence, one a day away is not. A word an
// earlier build wrote (a day of its zone) still names the copy meant for that day.
TEST(TaskTombstoneTest, OccurrenceWordsNameOneOccurrence)
{
    const ScopedTimeZone berlin("Europe/Berlin");
    // 01:30 in Berlin on the night of its spring change, and the next night: one UTC day.
    const DateTime night = DateTime::utc(2027, 3, 28, 0, 30).toLocal();
    // 01:30 on the 29th in Berlin, only 23 hours after the first night because the clocks went
    // forward. Both starts fall on 28 March in UTC, so matching by UTC day would confuse them,
    // while the twelve-hour limit keeps them apart.
    const DateTime next = DateTime::utc(2027, 3, 28, 23, 30).toLocal();
    // The uid itself contains an @, so a reader of the word must split at the last one to get the
    // uid back.
    EXPECT_EQ(TaskTombstone::ofOccurrence(QStringLiteral("晨读@x"), night), QStringLiteral("晨读@x@2027-03-28T00:30:00Z"));
    EXPECT_EQ(TaskTombstone::ofOccurrence(QStringLiteral("晨读@x"), QDate(2027, 3, 28)), QStringLiteral("晨读@x@2027-03-28"));

    OccurrenceWordIndex words;
    const DateTime early = DateTime::utc(2027, 3, 29, 8);
    const DateTime late = DateTime::utc(2027, 3, 29, 9);
    // Two words end up covering this night, this one and the one an hour off. A lookup near either
    // start must return the later deletion time, 09:00 and not 08:00.
    words.add(TaskTombstone(TaskTombstone::ofOccurrence(QStringLiteral("晨读@x"), night), early));
    // A later word of the same occurrence from the other computer, its copy an hour off.
    words.add(TaskTombstone(TaskTombstone::ofOccurrence(QStringLiteral("晨读@x"), night + 1h), late));
    words.add(TaskTombstone(TaskTombstone::ofOccurrence(QStringLiteral("old"), QDate(2027, 3, 28)), early));
    // None of these is a valid word: no separator, nothing after it, month 13, hour 25, and a time
    // without the Z. The index must ignore them, so knows() stays false for x and plain.
    for (const char* other : {"plain", "x@", "x@2027-13-01", "x@2027-03-28T25:00:00Z", "x@2027-03-28T00:30:00"}) {
        words.add(TaskTombstone(QString::fromLatin1(other), early));
    }
    EXPECT_TRUE(words.knows(QStringLiteral("晨读@x")));
    EXPECT_TRUE(words.knows(QStringLiteral("old")));
    EXPECT_FALSE(words.knows(QStringLiteral("x")));
    EXPECT_FALSE(words.knows(QStringLiteral("plain")));
    // The start is compared with words that name an instant, the day with words that name only a
    // day. A missing deletedAt means that no word covers the copy.
    struct Case {
        const char* name;
        const char* uid;
        DateTime start;
        QDate day;
        std::optional<DateTime> deletedAt;
    };
    // In the second case the day is the 27th, yet the copy matches because its start is within
    // twelve hours. For the uid old it is the day that decides: the 28th matches and the 29th does
    // not.
    const Case cases[] = {
        {"the copy itself", "晨读@x", night, QDate(2027, 3, 28), late},
        {"the other zone's copy an hour later", "晨读@x", night + 1h, QDate(2027, 3, 27), late},
        {"a copy of the next night on one UTC day", "晨读@x", next, QDate(2027, 3, 29), std::nullopt},
        {"a copy of the night before", "晨读@x", night - 24h, QDate(2027, 3, 27), std::nullopt},
        {"another activity at the same start", "晚自习", night, QDate(2027, 3, 28), std::nullopt},
        {"an earlier build's word for the day", "old", night, QDate(2027, 3, 28), early},
        {"an earlier build's word for another day", "old", next, QDate(2027, 3, 29), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(words.deletedAt(QString::fromUtf8(c.uid), c.start, c.day), c.deletedAt);
    }
}

}  // namespace
