// What the adapters make of stored bytes that the current writer would not produce: records of
// older versions (the course id behind the counted fields, missing fields and their fallbacks)
// and damaged ones, which must fail the read so that the box holding them fails to open.

#include "stored_records_support.h"

#include "utils/clock.h"
#include "../utils/utf8_text_cases.h"

#include <quarn/binary_reader_impl.h>
#include <quarn/binary_writer_impl.h>
#include <quarn/quarn_error.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>

using namespace storedtest;

namespace {

quarn::Value readValue(const std::string& hexText)
{
    const auto bytes = hex(hexText);
    quarn::BinaryReaderImpl reader(bytes.data(), bytes.size(), appRegistry());
    quarn::Value v = reader.read();
    EXPECT_EQ(reader.availableBytes(), 0u) << "bytes left after the value";
    return v;
}

// The error text of a read that must fail.
std::string readError(const std::string& hexText)
{
    try {
        readValue(hexText);
    } catch (const quarn::QuarnException& e) {
        return e.what();
    }
    ADD_FAILURE() << "the read did not fail";
    return {};
}

// The fields of a minimal task, by number (times: 2024-01-02T03:04:05.000Z, 1704164645000 ms).
std::map<int, std::string> taskFields()
{
    return {
        {0, "04 01000000 74"},           // uid "t"
        {1, "27 0000000000000000"},      // running
        {2, "04 00000000"},
        {3, "24 0000000000408F40"},      // 1000 µs
        {5, "12 0080880D82CC7842 01"},   // endTime
        {6, "04 00000000"},
        {7, "04 00000000"},
        {9, "2A 000000000000F03F"},      // fixed
        {10, "12 0000000000000000 00"},  // startTime: epoch
        {11, "2B 0000000000000000"},
        {12, "01 0000000000000040"},     // repeatPeriod 2
        {13, "12 0000000000000000 00"},  // repeatEndsTime: epoch
    };
}

std::string taskHex(const std::map<int, std::string>& fields, const std::string& after = {})
{
    char head[8];
    std::snprintf(head, sizeof head, "26 %02X", unsigned(fields.size()));
    std::string out = head;
    for (const auto& [number, value] : fields) {
        char n[4];
        std::snprintf(n, sizeof n, "%02X ", unsigned(number));
        out += std::string(" ") + n + value;
    }
    return out + " " + after;
}

Task asTask(const quarn::Value& v)
{
    const Task* t = storedAs<Task>(v);
    EXPECT_NE(t, nullptr);
    return t ? *t : Task(DateTime{}, DateTime{}, DateTime{});
}

}  // namespace

TEST(StoredTaskReading, CourseIdKeptBehindTheCountedFieldsOfOlderRecords)
{
    auto fields = taskFields();
    // Two older records in one list: each announces fewer fields than it holds and carries the
    // course id as field 26 behind them. The second element's own type byte must stay intact.
    const std::string first = taskHex(fields, "1A 04 05000000 4353313031");  // 26: "CS101"
    const std::string second = taskHex(fields, "1A 04 00000000");            // 26: ""
    const quarn::Value list = readValue("0A 02000000 " + first + second);
    const auto tasks = storedvalues::taskListFrom(list);
    ASSERT_TRUE(tasks && tasks->size() == 2);
    EXPECT_EQ(tasks->at(0).courseId, QStringLiteral("CS101"));
    EXPECT_EQ(tasks->at(1).courseId, std::nullopt);

    // The same at the end of a frame's value, and a record that counts field 26 itself.
    EXPECT_EQ(asTask(readValue(first)).courseId, QStringLiteral("CS101"));
    fields[26] = "04 02000000 4341";
    EXPECT_EQ(asTask(readValue(taskHex(fields))).courseId, QStringLiteral("CA"));
}

TEST(StoredTaskReading, MissingFieldsTakeTheirFallbacks)
{
    auto fields = taskFields();
    fields.erase(10);
    fields.erase(12);
    fields.erase(13);
    fields.erase(9);
    fields[17] = "00";  // a stored null counts as missing
    const Task t = asTask(readValue(taskHex(fields)));
    const DateTime end = DateTime::fromMillisecondsSinceEpoch(1704164645000, true);
    EXPECT_EQ(t.endTime, end);
    EXPECT_EQ(t.startTime, end);
    EXPECT_EQ(t.repeatEndsTime, end);
    EXPECT_EQ(t.repeatPeriod, 1);
    EXPECT_EQ(t.type, TaskType::deadline);
    EXPECT_EQ(t.priority, TaskPriority::normal);
    EXPECT_EQ(t.timeSpent, std::chrono::microseconds(1000));
    EXPECT_TRUE(t.subtasks.isEmpty() && t.tags.isEmpty() && !t.starred && !t.fromUid && !t.createdAt);

    // Tags kept as a general list of texts read back the same as a text list.
    fields[22] = "0A 02000000 04 01000000 61 04 01000000 62";
    EXPECT_EQ(asTask(readValue(taskHex(fields))).tags, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

// A stored text field (type 04) holding `bytes`.
std::string textFieldHex(const QByteArray& bytes)
{
    char head[16];
    const auto n = unsigned(bytes.size());
    std::snprintf(head, sizeof head, "04 %02X%02X%02X%02X ", n & 0xFF, (n >> 8) & 0xFF, (n >> 16) & 0xFF, n >> 24);
    return head + bytes.toHex(' ').toStdString();
}

// Texts read back exactly as QString::fromUtf8 gives them (an initial byte order mark dropped),
// each in a buffer of its own length: a long-time user's list keeps tens of thousands of them
// for the whole run.
TEST(StoredTaskReading, TextsReadExactlyWithNoSpareRoom)
{
    auto fields = taskFields();
    for (const QByteArray& bytes : kWellFormedUtf8Texts) {
        SCOPED_TRACE(bytes.toHex(' ').toStdString());
        fields[7] = textFieldHex(bytes);
        fields[22] = "09 01000000 " + textFieldHex(bytes).substr(3);  // a packed text list
        const Task t = asTask(readValue(taskHex(fields)));
        EXPECT_EQ(t.summary, QString::fromUtf8(bytes));
        EXPECT_EQ(t.summary.capacity(), t.summary.size());
        ASSERT_EQ(t.tags.size(), 1);
        EXPECT_EQ(t.tags.first(), QString::fromUtf8(bytes));
        EXPECT_EQ(t.tags.first().capacity(), t.tags.first().size());
    }
}

// A tag list read again soon after is the one read before, shared, not a copy of its own; lists
// that differ, even in one text or in their order, stay apart, and a task that changes its
// tags changes only its own.
TEST(StoredTaskReading, RepeatedTagListsAreHeldOnce)
{
    auto withTags = [](const QStringList& tags, const QStringList& stepTags) {
        Task t(DateTime::fromMillisecondsSinceEpoch(1704164645000, true),
               DateTime::fromMillisecondsSinceEpoch(1704164645000, true),
               DateTime::fromMillisecondsSinceEpoch(1704164645000, true));
        t.genUid();
        t.tags = tags;
        SubTask step(QStringLiteral("步骤"), QString(), QString(), std::nullopt, std::nullopt);
        step.tags = stepTags;
        t.subtasks.append(step);
        return t;
    };
    const QStringList homework{QStringLiteral("作业"), QStringLiteral("考试")};
    const QStringList swapped{QStringLiteral("考试"), QStringLiteral("作业")};
    const QStringList read{QStringLiteral("读")};
    const QList<Task> written{withTags(homework, read), withTags(swapped, read), withTags(homework, read),
                              withTags({QStringLiteral("作业")}, {}), withTags(homework, read)};

    quarn::BinaryWriterImpl writer(appRegistry());
    writer.write(storedvalues::taskList(written));
    const std::string_view bytes = writer.toBytes();
    quarn::BinaryReaderImpl reader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), appRegistry());
    const auto tasks = storedvalues::taskListFrom(reader.read());
    ASSERT_TRUE(tasks);
    ASSERT_EQ(tasks->size(), written.size());
    for (qsizetype i = 0; i < written.size(); ++i) {
        EXPECT_EQ(tasks->at(i).tags, written.at(i).tags) << i;
        EXPECT_EQ(tasks->at(i).subtasks.first().tags, written.at(i).subtasks.first().tags) << i;
    }

    QList<Task> back = *tasks;
    EXPECT_EQ(back[0].tags.constData(), back[2].tags.constData());
    EXPECT_EQ(back[0].tags.constData(), back[4].tags.constData());
    EXPECT_NE(back[0].tags.constData(), back[1].tags.constData());
    EXPECT_EQ(back[0].subtasks.first().tags.constData(), back[1].subtasks.first().tags.constData());

    back[2].tags.append(QStringLiteral("新"));
    EXPECT_EQ(back[0].tags, homework);
    EXPECT_EQ(back[4].tags, homework);
    EXPECT_EQ(back[2].tags, homework + QStringList{QStringLiteral("新")});
}

TEST(StoredTaskReading, DamagedTasksFailTheRead)
{
    struct Case {
        const char* what;
        int field;
        const char* value;  // nullptr: the field is left out
        const char* message;
    };
    const Case cases[] = {
        {"uid missing", 0, nullptr, "field 0 of Task"},
        {"uid null", 0, "00", "field 0 of Task"},
        {"status missing", 1, nullptr, "field 1 of Task"},
        {"description a number", 2, "01 0000000000000000", "type 'int' is not a subtype of type 'String'"},
        {"timeSpent missing", 3, nullptr, "field 3 of Task"},
        {"endTime a text", 5, "04 00000000", "field 5 of Task"},
        {"summary missing", 7, nullptr, "field 7 of Task"},
        {"a step that is a text", 16, "0A 01000000 04 00000000", "field 16 of Task"},
        {"priority a bool", 17, "03 01", "field 17 of Task"},
        {"status outside its table", 1, "27 0000000000001840", "RangeError"},
        {"tags holding a number", 22, "0A 01000000 01 0000000000000000", "field 22 of Task"},
    };
    for (const Case& c : cases) {
        auto fields = taskFields();
        if (c.value) {
            fields[c.field] = c.value;
        } else {
            fields.erase(c.field);
        }
        EXPECT_NE(readError(taskHex(fields)).find(c.message), std::string::npos) << c.what;
    }
    // A record that ends before its announced fields.
    EXPECT_NE(readError("26 18 00 04 01000000 74").find("Not enough bytes available."), std::string::npos);
}

TEST(StoredTaskReading, StepsAttachmentsCommentsAndEnumerations)
{
    // A step without its uid gets a new one at every reading.
    const std::string stepHex = "2E 02 | 01 04 02000000 6869 | 02 03 01";
    const quarn::Value firstValue = readValue(stepHex);
    const quarn::Value secondValue = readValue(stepHex);
    const SubTask* first = storedAs<SubTask>(firstValue);
    const SubTask* second = storedAs<SubTask>(secondValue);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->title, QStringLiteral("hi"));
    EXPECT_TRUE(first->done);
    EXPECT_EQ(first->uid.size(), 36);
    EXPECT_NE(first->uid, second->uid);

    // A comment without its time is dated at the reading.
    ManualClock clock(DateTime::local(2024, 6, 1, 12, 30));
    Clock::install(&clock);
    const quarn::Value commentValue = readValue("30 01 | 00 04 01000000 78");
    Clock::install(nullptr);
    const TaskComment* comment = storedAs<TaskComment>(commentValue);
    ASSERT_TRUE(comment);
    EXPECT_EQ(comment->time, DateTime::local(2024, 6, 1, 12, 30));

    const quarn::Value attachmentValue = readValue("2F 00");
    const TaskAttachment* attachment = storedAs<TaskAttachment>(attachmentValue);
    ASSERT_TRUE(attachment);
    EXPECT_EQ(attachment->size, 0);

    EXPECT_EQ(*storedAs<TaskStatus>(readValue("27 0000000000001440")), TaskStatus::outdated);
    EXPECT_NE(readError("27 0000000000001840").find("RangeError"), std::string::npos);      // 6
    EXPECT_NE(readError("2A 0000000000001440").find("RangeError"), std::string::npos);      // TaskType 5
    EXPECT_NE(readError("2B 000000000000F0BF").find("RangeError"), std::string::npos);      // -1
    EXPECT_NE(readError("31 0000000000001040").find("RangeError"), std::string::npos);      // TaskPriority 4
}

TEST(StoredRecordReading, PeriodsRequireTheirFields)
{
    const std::string head = "28 0A 00 04 01000000 70 | 01 00 | 02 29 0000000000000000 | 03 04 00000000 |"
                             "04 12 0000000000000000 00 | 05 12 0000000000408F40 00 |";
    const quarn::Value period = readValue(head + "06 04 00000000 | 07 04 00000000 | 08 00 | 09 00");
    const Period* p = storedAs<Period>(period);
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->sourceUid || p->lastUpdateTime || p->fromUid);
    EXPECT_EQ(p->endTime, DateTime::fromMillisecondsSinceEpoch(1000));

    // Without field 6 (the count says 9): the read fails.
    std::string noLocation = head + "07 04 00000000 | 08 00 | 09 00";
    noLocation[4] = '9';
    EXPECT_NE(readError(noLocation).find("field 6 of Period"), std::string::npos);

    EXPECT_EQ(*storedAs<PeriodType>(readValue("29 0000000000001040")), PeriodType::flow);
    EXPECT_NE(readError("29 0000000000001440").find("RangeError"), std::string::npos);
}

TEST(StoredRecordReading, FocusSessionFallbacks)
{
    ManualClock clock(DateTime::local(2024, 6, 1, 12, 30));
    Clock::install(&clock);
    // Fields 0 to 7 and 10: no start, no lengths, no course.
    const quarn::Value session = readValue(
        "34 08 | 00 04 01000000 66 | 01 04 01000000 74 | 02 04 00000000 | 04 00 |"
        "05 24 0000000000408F40 | 06 24 0000000000000000 | 07 01 000000000000F03F | 0A 03 01");
    Clock::install(nullptr);
    const FocusSession* s = storedAs<FocusSession>(session);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->uid, QStringLiteral("f"));
    EXPECT_EQ(s->taskUid, QStringLiteral("t"));
    EXPECT_EQ(s->startedAt, DateTime::local(2024, 6, 1, 12, 30));
    EXPECT_EQ(s->focusedTime, std::chrono::microseconds(1000));
    EXPECT_EQ(s->rounds, 1);
    EXPECT_EQ(s->workMinutes, 60);
    EXPECT_EQ(s->restMinutes, 15);
    EXPECT_TRUE(s->completed);
    EXPECT_EQ(s->courseId, std::nullopt);

    const quarn::Value emptyValue = readValue("34 00");
    const FocusSession* empty = storedAs<FocusSession>(emptyValue);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->uid.size(), 36);
    EXPECT_NE(readError("34 01 | 07 04 00000000").find("field 7 of FocusSession"), std::string::npos);
}

TEST(StoredRecordReading, RecordsKeptAsJsonText)
{
    auto jsonValue = [](const std::string& typeByte, const std::string& text) {
        char length[16];
        std::snprintf(length, sizeof length, " %02X%02X0000 ", unsigned(text.size() & 0xFF), unsigned(text.size() >> 8));
        std::string h = typeByte + length;
        for (unsigned char c : text) {
            char b[4];
            std::snprintf(b, sizeof b, "%02X", c);
            h += b;
        }
        return h;
    };

    const quarn::Value fuseValue =
        readValue(jsonValue("2C", R"({"lastUpdateTime":"2024-11-02T07:30:00.000","lastPromptedTag":null})"));
    const Fuse* fuse = storedAs<Fuse>(fuseValue);
    ASSERT_TRUE(fuse);
    EXPECT_EQ(fuse->lastUpdateTime, DateTime::local(2024, 11, 2, 7, 30));
    EXPECT_EQ(fuse->lastPromptedTag, std::nullopt);
    EXPECT_FALSE(readError(jsonValue("2C", R"({"lastUpdateTime":"gestern"})")).empty());
    EXPECT_FALSE(readError(jsonValue("2C", R"({"lastUpdateTime":"2024-11-02T07:30:00.000","lastPromptedTag":3})")).empty());

    EXPECT_FALSE(readError(jsonValue("2D", R"({"id1":"a","id2":1,"comment":""})")).empty());
    EXPECT_NE(readError(jsonValue("2D", "[1]")).find("not a JSON object"), std::string::npos);
    EXPECT_NE(readError(jsonValue("25", "{nope")).find("not JSON"), std::string::npos);

    // The student record reads anything that is an object, and stands for a signed-in account.
    const quarn::Value scholarValue = readValue(jsonValue("25", "{}"));
    const Scholar* scholar = storedAs<Scholar>(scholarValue);
    ASSERT_TRUE(scholar);
    EXPECT_TRUE(scholar->isLoggedIn);
}
