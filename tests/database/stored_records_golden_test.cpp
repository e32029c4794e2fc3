// The byte form of the stored records, written out by hand from the field tables: type byte
// (adapter number + 32), field count, then field number and typed value per field. Integers and
// enumeration positions are 8-byte little-endian doubles, texts a 32-bit byte count and UTF-8,
// date-times type 18 with milliseconds and a UTC byte.

#include "stored_records_support.h"

#include "database/adapters/stored_values.h"

#include <quarn/binary_reader_impl.h>
#include <quarn/binary_writer_impl.h>
#include <quarn/quarn_error.h>

#include <gtest/gtest.h>

using namespace storedtest;

namespace {

std::string encode(const quarn::Value& value)
{
    quarn::BinaryWriterImpl writer(appRegistry());
    writer.write(value);
    return std::string(writer.toBytes());
}

std::string bytesOf(const std::string& hexText)
{
    const auto b = hex(hexText);
    return std::string(b.begin(), b.end());
}

DateTime epochLocal()
{
    return DateTime::fromMicrosecondsSinceEpoch(0, false);
}

// A step with only its uid set.
SubTask plainStep()
{
    SubTask s(QString(), QString(), QString(), std::nullopt, std::nullopt);
    s.uid = QStringLiteral("s");
    return s;
}

constexpr const char* kPlainStepHex =
    "2E 0B"                          // SubTask (14 + 32), 11 fields
    "00 04 01000000 73"              // 0 uid "s"
    "01 04 00000000"                 // 1 title ""
    "02 03 00"                       // 2 done false
    "03 04 00000000"                 // 3 description ""
    "04 00"                          // 4 endTime null
    "05 31 000000000000F03F"         // 5 priority normal: TaskPriority (17 + 32), position 1
    "06 09 00000000"                 // 6 tags: empty text list
    "07 0A 00000000"                 // 7 attachments: empty general list
    "08 04 00000000"                 // 8 location ""
    "09 00"                          // 9 startTime null
    "0A 00";                         // 10 reminderMinutes null

}  // namespace

TEST(StoredRecordBytes, TaskFamily)
{
    Task task(epochLocal(), epochLocal(), epochLocal());
    task.uid = QStringLiteral("t");
    task.subtasks = {plainStep()};
    const std::string taskHex = std::string(
        "26 18"                          // Task (6 + 32), 24 fields
        "00 04 01000000 74"              // 0 uid "t"
        "01 27 0000000000000000"         // 1 status running: TaskStatus (7 + 32), position 0
        "02 04 00000000"                 // 2 description
        "03 24 0000000000000000"         // 3 timeSpent: duration (4 + 32), 0 µs
        "05 12 0000000000000000 00"      // 5 endTime: epoch, local
        "06 04 00000000"                 // 6 location
        "07 04 00000000"                 // 7 summary
        "09 2A 0000000000000000"         // 9 type deadline: TaskType (10 + 32)
        "0A 12 0000000000000000 00"      // 10 startTime
        "0B 2B 0000000000000000"         // 11 repeatType norepeat: TaskRepeatType (11 + 32)
        "0C 01 000000000000F03F"         // 12 repeatPeriod 1
        "0D 12 0000000000000000 00"      // 13 repeatEndsTime
        "0F 00"                          // 15 fromUid null
        "10 0A 01000000")                // 16 subtasks: general list of one step
        + kPlainStepHex +
        "11 31 000000000000F03F"         // 17 priority normal
        "12 03 00"                       // 18 reminderEnabled false
        "13 00"                          // 19 reminderTime null
        "14 0A 00000000"                 // 20 attachments
        "15 0A 00000000"                 // 21 comments
        "16 09 00000000"                 // 22 tags
        "17 03 00"                       // 23 starred false
        "18 00"                          // 24 createdAt null
        "19 00"                          // 25 updatedAt null
        "1A 00";                         // 26 courseId null
    EXPECT_EQ(toHex(encode(storedValue(task))), toHex(bytesOf(taskHex)));

    EXPECT_EQ(toHex(encode(storedValue(TaskAttachment(QStringLiteral("a"), QString(), 2)))),
              toHex(bytesOf("2F 03 | 00 04 01000000 61 | 01 04 00000000 | 02 01 0000000000000040")));
    EXPECT_EQ(toHex(encode(storedValue(TaskComment(QString(), DateTime::fromMillisecondsSinceEpoch(1000, true))))),
              toHex(bytesOf("30 02 | 00 04 00000000 | 01 12 0000000000408F40 01")));
    EXPECT_EQ(toHex(encode(storedValue(TaskStatus::outdated))), toHex(bytesOf("27 0000000000001440")));
    EXPECT_EQ(toHex(encode(storedValue(TaskType::memo))), toHex(bytesOf("2A 0000000000001040")));
    EXPECT_EQ(toHex(encode(storedValue(TaskRepeatType::weekday))), toHex(bytesOf("2B 0000000000001040")));
    EXPECT_EQ(toHex(encode(storedValue(TaskPriority::urgent))), toHex(bytesOf("31 0000000000000840")));
}

TEST(StoredRecordBytes, ThreeStepsAreAGeneralListOfStepRecords)
{
    Task task(epochLocal(), epochLocal(), epochLocal());
    task.subtasks = {plainStep(), plainStep(), plainStep()};
    const std::string bytes = encode(storedValue(task));
    const std::string list = bytesOf(std::string("10 0A 03000000") + kPlainStepHex + kPlainStepHex + kPlainStepHex + "11 31");
    EXPECT_NE(bytes.find(list), std::string::npos) << toHex(bytes);
}

TEST(StoredRecordBytes, PeriodsDurationsAndFocusSessions)
{
    Period p;
    p.uid = QStringLiteral("p");
    p.type = PeriodType::flow;
    p.startTime = DateTime::fromMillisecondsSinceEpoch(0, true);
    p.endTime = DateTime::fromMillisecondsSinceEpoch(1000, true);
    EXPECT_EQ(toHex(encode(storedValue(p))),
              toHex(bytesOf("28 0A"                      // Period (8 + 32), 10 fields
                            "00 04 01000000 70"          // 0 uid "p"
                            "01 00"                      // 1 sourceUid null
                            "02 29 0000000000001040"     // 2 type flow: PeriodType (9 + 32), position 4
                            "03 04 00000000"             // 3 description
                            "04 12 0000000000000000 01"  // 4 startTime: epoch, UTC
                            "05 12 0000000000408F40 01"  // 5 endTime: 1000 ms, UTC
                            "06 04 00000000"             // 6 location
                            "07 04 00000000"             // 7 summary
                            "08 00"                      // 8 lastUpdateTime null
                            "09 00")));                  // 9 fromUid null

    // 90 minutes are 5,400,000,000 µs.
    EXPECT_EQ(toHex(encode(storedValue(std::chrono::microseconds(std::chrono::minutes(90))))),
              toHex(bytesOf("24 00000060D71DF441")));

    FocusSession s(QStringLiteral("f"), std::nullopt, QString(), epochLocal(), 60, 15, std::nullopt);
    EXPECT_EQ(toHex(encode(storedValue(s))),
              toHex(bytesOf("34 0C"                      // FocusSession (20 + 32), 12 fields
                            "00 04 01000000 66"          // 0 uid "f"
                            "01 00"                      // 1 taskUid null
                            "02 04 00000000"             // 2 label ""
                            "03 12 0000000000000000 00"  // 3 startedAt: epoch, local
                            "04 00"                      // 4 endedAt null
                            "05 24 0000000000000000"     // 5 focusedTime: duration 0
                            "06 24 0000000000000000"     // 6 restTime: duration 0
                            "07 01 0000000000000000"     // 7 rounds 0
                            "08 01 0000000000004E40"     // 8 workMinutes 60
                            "09 01 0000000000002E40"     // 9 restMinutes 15
                            "0A 03 00"                   // 10 completed false
                            "0B 00")));                  // 11 courseId null
}

TEST(StoredRecordBytes, RecordsKeptAsJsonText)
{
    const std::string mapText = R"({"id1":"","id2":"","comment":""})";
    EXPECT_EQ(toHex(encode(storedValue(CourseIdMap()))), toHex(bytesOf("2D 20000000") + mapText));

    const std::string fuseText = R"({"lastUpdateTime":"2001-01-01T00:00:00.000","lastPromptedTag":null})";
    EXPECT_EQ(toHex(encode(storedValue(Fuse()))), toHex(bytesOf("2C 43000000") + fuseText));

    const std::string scholarText =
        R"({"semesters":[],"grades":{},"gpa":[0.0,0.0,0.0,0.0],"aboardGpa":[0.0,0.0,0.0,0.0],"credit":0.0,)"
        R"("majorGpaAndCredit":[0.0,0.0],"specialDates":{},"lastUpdateTimeGrade":"2001-01-01T00:00:00.000",)"
        R"("lastUpdateTimeCourse":"2001-01-01T00:00:00.000","lastUpdateTimeHomework":"2001-01-01T00:00:00.000",)"
        R"("todos":[],"pt2":0.0,"pt3":0.0,"pt4":0.0,"isPracticeScoresGet":false,"practiceScoreItems":[],)"
        R"("practiceDataSource":"unavailable","practiceSummarySource":"unavailable","practiceUpdatedAt":null,)"
        R"("practiceDetailsUpdatedAt":null,"practiceDetailsAvailable":false,"practiceDetailsStale":false,)"
        R"("practiceSummaryStale":false,"practiceMyPassed":null,"practiceLyPassed":null})";
    Scholar fresh;
    fresh.username = QStringLiteral("3210101234");
    fresh.password = QStringLiteral("secret");
    EXPECT_EQ(toHex(encode(storedValue(fresh))), toHex(bytesOf("25 8D020000") + scholarText));
}
