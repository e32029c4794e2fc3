/*
 * Follows an iCalendar text through IcalImporter: unfold() joins folded lines, parseIcal() turns
 * the lines into events, toTask() makes a task of an event, and plan() sorts events into new tasks
 * and skipped ones. Imports are linked by the local uid, which is worked out from the event alone,
 * so reading the same file again finds its earlier tasks. Times without a trailing Z are taken in
 * the machine's zone. The fixture's manual clock supplies the creation time, the day of a memo and
 * the moment a deadline is judged against.
 */
#include "common/test_support.h"
#include "mod/sync/ical_importer.h"
#include "model/task.h"
#include "utils/clock.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QFile>
#include <QTime>

// The reader, the stable uid, the tasks and the plan.

namespace {

QString ics(const QString& eventLines)
{
    // The lines handed in have to end with their own line break; otherwise END:VEVENT would become
    // part of the last value and the event would stay open.
    return QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\n") + eventLines +
           QStringLiteral("END:VEVENT\r\nEND:VCALENDAR\r\n");
}

IcalEvent only(const QString& text)
{
    const QList<IcalEvent> events = IcalImporter::parseIcal(text);
    EXPECT_EQ(events.size(), 1) << text.toStdString();
    // value(0) gives a default event for an empty list, so the test can go on after the failed
    // count; [0] would read out of range.
    return events.value(0);
}

DateTime local(int y, int mo, int d, int h, int mi, int s = 0)
{
    return DateTime::local(y, mo, d, h, mi, s);
}

class IcalImporterTest : public ::testing::Test {
protected:
    void SetUp() override { Clock::install(&clock); }
    void TearDown() override { Clock::install(nullptr); }
    // 4 March 2024, 8:00 local. A task with only a title lands on this day, and an earlier
    // deadline counts as failed.
    ManualClock clock{DateTime::local(2024, 3, 4, 8, 0)};
};

}  // namespace

TEST_F(IcalImporterTest, ReaderTable)
{
    struct Case {
        const char* name;
        QString text;
        QString summary;
        QString description;
    };
    // A fold is a line break plus one space or tab, and just these go: two spaces leave one, a
    // single tab leaves none. The nested components need more than an in-or-out flag, since after
    // END:X-INNER the reader is still inside X-OUTER and the next DESCRIPTION must not reach the
    // event. In the row "trimmed" the value ends in an escaped line break, which disappears only
    // because trimming comes after unescaping.
    const Case cases[] = {
        {"space fold", ics("SUMMARY:Team\r\n  meeting\r\n"), "Team meeting", ""},
        {"tab fold", ics("SUMMARY:Team\r\n\tmeeting\r\n"), "Teammeeting", ""},
        {"LF and lone CR", QStringLiteral("BEGIN:VEVENT\nSUMMARY:a\rDESCRIPTION:b\r\n c\rEND:VEVENT"), "a", "bc"},
        {"empty lines between", QStringLiteral("BEGIN:VEVENT\r\n\r\n\r\nSUMMARY:x\r\n\n\rEND:VEVENT"), "x", ""},
        {"lower case", QStringLiteral("begin:vevent\nsummary:小写\ndescription:d\nend:vevent\n"), "小写", "d"},
        {"mixed-case name with params", ics("Summary;LANGUAGE=zh-CN:带参数\r\n"), "带参数", ""},
        {"first DESCRIPTION kept", ics("SUMMARY:s\r\nDESCRIPTION:first\r\nDESCRIPTION:second\r\n"), "s", "first"},
        {"alarm's DESCRIPTION after the event's",
         ics("SUMMARY:s\r\nDESCRIPTION:event\r\nBEGIN:VALARM\r\nDESCRIPTION:alarm\r\nEND:VALARM\r\n"), "s", "event"},
        {"alarm before the event's DESCRIPTION",
         ics("SUMMARY:s\r\nBEGIN:VALARM\r\nDESCRIPTION:alarm\r\nEND:VALARM\r\nDESCRIPTION:event\r\n"), "s", "event"},
        {"alarm's DESCRIPTION never the event's", ics("SUMMARY:s\r\nBEGIN:VALARM\r\nDESCRIPTION:提醒\r\nEND:VALARM\r\n"), "s", ""},
        {"email alarm's subject never the title",
         ics("DTSTART:20240105T083000\r\nbegin:valarm\r\nACTION:EMAIL\r\nSUMMARY:Reminder\r\nDESCRIPTION:mail\r\n"
             "end:valarm\r\n"), "", ""},
        {"components nested in a nested one",
         ics("BEGIN:X-OUTER\r\nSUMMARY:outer\r\nBEGIN:X-INNER\r\nSUMMARY:inner\r\nEND:X-INNER\r\nDESCRIPTION:outer\r\n"
             "END:X-OUTER\r\nSUMMARY:own\r\n"), "own", ""},
        {"a folded line inside an alarm", ics("SUMMARY:s\r\nBEGIN:VALARM\r\nDESCRIPTION:al\r\n arm\r\nEND:VALARM\r\nDESCRIPTION:d\r\n"), "s", "d"},
        {"quoted parameter with colons", ics("SUMMARY;ALTREP=\"cid:part1.0001@example.org\":会议\r\n"), "会议", ""},
        {"quoted parameter with a semicolon", ics("SUMMARY;X-A=\"a;b:c\";LANGUAGE=zh:标题\r\n"), "标题", ""},
        {"unclosed quote splits at the first colon", ics("SUMMARY;X-A=\"ab:cd\r\n"), "cd", ""},
        {"trimmed", ics("SUMMARY:  padded \\n \r\n"), "padded", ""},
        {"value keeps its colons", ics("SUMMARY:a:b:c\r\n"), "a:b:c", ""},
        {"line starting with a colon ignored", ics(":SUMMARY:x\r\nSUMMARY:y\r\n"), "y", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const IcalEvent e = only(c.text);
        EXPECT_EQ(e.summary, c.summary);
        EXPECT_EQ(e.description, c.description);
    }

    // A folded first line of the file stays a line of its own: here it is the BEGIN line.
    EXPECT_EQ(IcalImporter::unfold(u" BEGIN:VEVENT\r\n SUMMARY:x"), (QStringList{QStringLiteral(" BEGIN:VEVENTSUMMARY:x")}));
    EXPECT_EQ(IcalImporter::unfold(u"\tA\nB\n C"), (QStringList{QStringLiteral("\tA"), QStringLiteral("BC")}));
    // The name is compared with its leading space, so this line opens no event and END:VEVENT
    // finds nothing to close.
    EXPECT_TRUE(IcalImporter::parseIcal(u" BEGIN:VEVENT\nSUMMARY:x\nEND:VEVENT").isEmpty());

    // Outside an event nothing counts; an END without a BEGIN builds nothing; events keep file order.
    const QList<IcalEvent> events = IcalImporter::parseIcal(
        u"SUMMARY:outside\nEND:VEVENT\nBEGIN:VEVENT\nSUMMARY:one\nEND:VEVENT\nSUMMARY:between\n"
        u"BEGIN:VEVENT\nUID: u-2 \nSUMMARY:two\nEND:VEVENT\nBEGIN:VEVENT\nSUMMARY:unfinished\n");
    // Three events are begun and two returned: the last has no END:VEVENT and is not handed out.
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].summary, QStringLiteral("one"));
    EXPECT_EQ(events[1].summary, QStringLiteral("two"));
    EXPECT_EQ(events[1].uid, QStringLiteral("u-2"));
    EXPECT_TRUE(IcalImporter::parseIcal(u"").isEmpty());
    EXPECT_TRUE(IcalImporter::parseIcal(u"not a calendar at all").isEmpty());
}

// Texts are unescaped in one pass from left to right, so an escaped backslash never joins the
// letter after it; unknown escapes stay. The uid is trimmed only.
TEST_F(IcalImporterTest, Unescaping)
{
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"a\\,b\\;c\\nd", u"a,b;c\nd"},
        {u"A\\NB", u"A\nB"},
        {u"C:\\\\new", u"C:\\new"},       // \\n: a backslash and an n, not a line break
        {u"x\\\\\\n", u"x\\\n"},          // \\ then \n
        {u"tab\\t and \\: stay", u"tab\\t and \\: stay"},
        {u"ends with \\", u"ends with \\"},
        {u"\\\\\\\\", u"\\\\"},
    };
    for (const auto& [raw, expected] : cases) {
        // Replacing the line-break escape over the whole text first would go wrong on the row
        // C:\\new, where the second backslash and the n would be taken for a break.
        EXPECT_EQ(IcalImporter::unescape(raw), QString::fromUtf16(expected)) << QString::fromUtf16(raw).toStdString();
    }
    const IcalEvent e = only(ics("UID:u\\,1 \r\nSUMMARY:会议\\, 讨论\r\nLOCATION:A\\;B\r\nDESCRIPTION:line\\Nnext\r\n"));
    // The escaped comma stays in the uid. localUidFor() hashes the uid as stored, so unescaping it
    // would change the uids of tasks already imported.
    EXPECT_EQ(e.uid, QStringLiteral("u\\,1"));
    EXPECT_EQ(e.summary, QStringLiteral("会议, 讨论"));
    EXPECT_EQ(e.location, QStringLiteral("A;B"));
    EXPECT_EQ(e.description, QStringLiteral("line\nnext"));
}

// 5 January 2024 in every form, in two machine zones.
TEST_F(IcalImporterTest, DatesInTwoZones)
{
    for (const char* zone : {"Asia/Shanghai", "America/New_York"}) {
        SCOPED_TRACE(zone);
        // Has to come before the expected values are built, as local() and toLocal() use the zone
        // of this round. 08:30 UTC is 16:30 in Shanghai and 03:30 in New York, both on 5 January.
        ScopedTimeZone tz(zone);
        const DateTime utc830 = DateTime::utc(2024, 1, 5, 8, 30).toLocal();
        struct Case {
            const char* line;
            std::optional<DateTime> expected;
            bool dateOnly;
        };
        // A date without a time becomes 23:59 of that day. VALUE=DATE decides over the form of the
        // value, so 20240105T083000 under it is 23:59 too, but the same words inside the quoted
        // X-NOTE do not count. A TZID does not shift the time: 08:30 under Los Angeles is 08:30
        // local, and only a time with Z is converted. A value of another form, or one naming no
        // real day or hour, such as 20240230, gives no date.
        const Case cases[] = {
            {"DTSTART;VALUE=DATE:20240105", local(2024, 1, 5, 23, 59), true},
            {"DTSTART:20240105", local(2024, 1, 5, 23, 59), true},
            {"DTSTART;value=date:20240105T083000", local(2024, 1, 5, 23, 59), true},
            {"DTSTART:20240105T083000Z", utc830, false},
            {"DTSTART;TZID=America/Los_Angeles:20240105T083000", local(2024, 1, 5, 8, 30), false},
            {"DTSTART;TZID=\"China Standard Time\":20240105T083000", local(2024, 1, 5, 8, 30), false},
            {"DTSTART;TZID=\"(UTC+08:00) Beijing, Chongqing, Hong Kong, Urumqi\":20240105T083000", local(2024, 1, 5, 8, 30), false},
            {"DTSTART;TZID=\"(UTC+08:00) Beijing\";VALUE=DATE:20240105", local(2024, 1, 5, 23, 59), true},
            {"DTSTART;X-NOTE=\"a;VALUE=DATE\":20240105T083000", local(2024, 1, 5, 8, 30), false},
            {"DTSTART;VALUE=DATE-TIME:20240105T083000", local(2024, 1, 5, 8, 30), false},
            {"DTSTART:20240105T0830", local(2024, 1, 5, 8, 30), false},
            {"DTSTART: 20240105T083015 ", local(2024, 1, 5, 8, 30, 15), false},
            {"DTSTART:20240105Z", local(2024, 1, 5, 23, 59), true},
            {"DTSTART:2024-01-05", std::nullopt, false},
            {"DTSTART:20240105T08", std::nullopt, false},
            {"DTSTART:20240105T083000X", std::nullopt, false},
            {"DTSTART:20241305T083000", std::nullopt, false},
            {"DTSTART:20240230", std::nullopt, false},
            {"DTSTART:20240105T250000", std::nullopt, false},
            {"DTSTART:２０２４０１０５", std::nullopt, false},
            {"DTSTART:", std::nullopt, false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.line);
            // The SUMMARY keeps events whose date cannot be read; without it they would be dropped
            // and only() would report a wrong count.
            const IcalEvent e = only(ics(QStringLiteral("SUMMARY:s\r\n") + QString::fromUtf8(c.line) + QStringLiteral("\r\n")));
            EXPECT_EQ(e.start, c.expected);
            // DTEND goes through the same table. Its day is still the one written in the file; the
            // exclusive all-day end is dealt with later, in toTask(), for which endIsDateOnly
            // marks such an end.
            const QString endLine = QString::fromUtf8(c.line).replace(QStringLiteral("DTSTART"), QStringLiteral("DTEND"));
            const IcalEvent f = only(ics(QStringLiteral("SUMMARY:s\r\n") + endLine + QStringLiteral("\r\n")));
            EXPECT_EQ(f.end, c.expected);
            EXPECT_EQ(f.endIsDateOnly, c.dateOnly);
        }
    }
}

TEST_F(IcalImporterTest, EventsWithoutDatesOrTitle)
{
    // No summary and no readable date: dropped.
    EXPECT_TRUE(IcalImporter::parseIcal(ics("DTSTART:2024-01-05\r\n")).isEmpty());
    EXPECT_TRUE(IcalImporter::parseIcal(ics("UID:x\r\nDESCRIPTION:d\r\n")).isEmpty());
    // A date alone is enough; so is a title alone, which becomes a memo at 23:59 today.
    EXPECT_EQ(IcalImporter::parseIcal(ics("DTEND:20240105\r\n")).size(), 1);
    const IcalEvent memo = only(ics("SUMMARY:只有标题\r\nDTSTART:2024-01-05\r\n"));
    EXPECT_FALSE(memo.start);
    const Task t = IcalImporter::toTask(memo);
    EXPECT_EQ(t.type, TaskType::memo);
    EXPECT_EQ(t.startTime, local(2024, 3, 4, 23, 59));
    EXPECT_EQ(t.endTime, local(2024, 3, 4, 23, 59));
    EXPECT_FALSE(t.reminderEnabled);
}

TEST_F(IcalImporterTest, TasksByTimes)
{
    struct Case {
        const char* name;
        const char* lines;
        TaskType kind;
        DateTime start;
        DateTime end;
    };
    // The kind follows from the two times. A start before the end makes a fixed task; an end that
    // is missing, equal or earlier gives a remind at the start; an end alone gives a deadline.
    // With an all-day start, a date-only end first moves back a day: 5 to 6 March becomes 5 to 5
    // and so a remind, 5 to 8 becomes 5 to 7, and 1 March becomes 29 February, 2024 being a leap
    // year.
    const Case cases[] = {
        {"activity", "DTSTART:20240305T080000\r\nDTEND:20240305T094500\r\n", TaskType::fixed,
         local(2024, 3, 5, 8, 0), local(2024, 3, 5, 9, 45)},
        {"end equals start", "DTSTART:20240305T080000\r\nDTEND:20240305T080000\r\n", TaskType::remind,
         local(2024, 3, 5, 8, 0), local(2024, 3, 5, 8, 0)},
        {"end before start", "DTSTART:20240305T080000\r\nDTEND:20240301T080000\r\n", TaskType::remind,
         local(2024, 3, 5, 8, 0), local(2024, 3, 5, 8, 0)},
        {"start only", "DTSTART:20240305T080000\r\n", TaskType::remind, local(2024, 3, 5, 8, 0),
         local(2024, 3, 5, 8, 0)},
        {"end only", "DTEND:20240305T080000\r\n", TaskType::deadline, local(2024, 3, 5, 8, 0),
         local(2024, 3, 5, 8, 0)},
        {"date-only end without a start stays on its day", "DTEND;VALUE=DATE:20240305\r\n", TaskType::deadline,
         local(2024, 3, 5, 23, 59), local(2024, 3, 5, 23, 59)},
        // The all-day end is exclusive.
        {"one all-day event", "DTSTART;VALUE=DATE:20240305\r\nDTEND;VALUE=DATE:20240306\r\n", TaskType::remind,
         local(2024, 3, 5, 23, 59), local(2024, 3, 5, 23, 59)},
        {"three all-day events", "DTSTART;VALUE=DATE:20240305\r\nDTEND;VALUE=DATE:20240308\r\n", TaskType::fixed,
         local(2024, 3, 5, 23, 59), local(2024, 3, 7, 23, 59)},
        {"all day over a month end", "DTSTART;VALUE=DATE:20240228\r\nDTEND;VALUE=DATE:20240301\r\n", TaskType::fixed,
         local(2024, 2, 28, 23, 59), local(2024, 2, 29, 23, 59)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const IcalEvent e = only(ics(QStringLiteral("SUMMARY:课\r\nLOCATION:松涛南7-101\r\nDESCRIPTION:带书\r\n") +
                                     QString::fromUtf8(c.lines)));
        const Task t = IcalImporter::toTask(e);
        EXPECT_EQ(t.type, c.kind);
        EXPECT_EQ(t.startTime, c.start);
        EXPECT_EQ(t.endTime, c.end);
        EXPECT_EQ(t.repeatEndsTime, c.end.startOfDay());
        EXPECT_EQ(t.uid, IcalImporter::localUidFor(e));
        EXPECT_EQ(t.summary, QStringLiteral("课"));
        EXPECT_EQ(t.location, QStringLiteral("松涛南7-101"));
        EXPECT_EQ(t.description, QStringLiteral("带书"));
        EXPECT_EQ(t.repeatType, TaskRepeatType::norepeat);
        EXPECT_EQ(t.priority, TaskPriority::normal);
        EXPECT_TRUE(t.tags.isEmpty());
        EXPECT_EQ(t.createdAt, clock.current());
        EXPECT_EQ(t.updatedAt, clock.current());
        EXPECT_TRUE(t.reminderEnabled);
        EXPECT_EQ(t.reminderTime, c.kind == TaskType::fixed ? c.start : c.end);
        // The row from 28 to 29 February is already over on the clock's 4 March and is still
        // running: a past end does not make a fixed task fail, as it does the deadline below.
        EXPECT_EQ(t.status, TaskStatus::running);
    }
    // An empty title gets the stand-in; a deadline already past has failed.
    const Task past = IcalImporter::toTask(only(ics("DTEND:20240101T080000\r\n")));
    EXPECT_EQ(past.summary, QStringLiteral("（来自 iCal 的日程）"));
    EXPECT_EQ(past.status, TaskStatus::failed);
}

// What a common mail program writes: every time under a quoted zone name that holds colons,
// alarms inside the events (an email alarm with a subject of its own), one event without a
// title. The times are the events' own; no alarm line becomes the event's.
TEST_F(IcalImporterTest, QuotedZoneNamesWithColonsKeepTheTimes)
{
    QFile file(fixturePath(QStringLiteral("ical_import/outlook_quoted_zone_with_colons.ics")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<IcalEvent> events = IcalImporter::parseIcal(QString::fromUtf8(file.readAll()));
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].summary, QStringLiteral("组会"));
    EXPECT_EQ(events[0].location, QStringLiteral("东1-101"));
    EXPECT_EQ(events[0].description, QString());
    EXPECT_EQ(events[0].start, local(2025, 3, 1, 8, 0));
    EXPECT_EQ(events[0].end, local(2025, 3, 1, 9, 30));
    // The parsed event keeps its empty title; the default one is put in by toTask(), as the plan
    // below shows.
    EXPECT_EQ(events[1].summary, QString());
    EXPECT_EQ(events[1].description, QString());
    EXPECT_EQ(events[1].start, local(2025, 3, 2, 14, 0));
    EXPECT_FALSE(events[1].end);

    const IcalImportPlan plan = IcalImporter::plan(events, {});
    EXPECT_EQ(plan.summary(), QStringLiteral("识别到 2 条日程"));
    ASSERT_EQ(plan.newTasks.size(), 2);
    EXPECT_EQ(plan.newTasks[0].type, TaskType::fixed);
    EXPECT_EQ(plan.newTasks[1].type, TaskType::remind);
    EXPECT_EQ(plan.newTasks[1].summary, QStringLiteral("（来自 iCal 的日程）"));
    EXPECT_EQ(plan.newTasks[1].endTime, local(2025, 3, 2, 14, 0));
}

TEST_F(IcalImporterTest, StableUids)
{
    IcalEvent abc;
    abc.uid = QStringLiteral("abc");
    // The hash is written in hex without leading zeros, so the next uid has seven digits where
    // this one has eight. Values below 2^30 never need more than eight.
    EXPECT_EQ(IcalImporter::localUidFor(abc), QStringLiteral("ical-2d131f5b"));
    // Hashed over UTF-16 units: a character beyond the BMP counts as its two surrogates.
    IcalEvent wide;
    wide.uid = QStringLiteral("𠀀会议😀");
    EXPECT_EQ(IcalImporter::localUidFor(wide), QStringLiteral("ical-650ff0c"));
    EXPECT_EQ(IcalImporter::hash30(u""), 1u);
    for (const char16_t* key : {u"x", u"a much longer key with many units 0123456789", u"日程"}) {
        EXPECT_LT(IcalImporter::hash30(key), 1u << 30);
    }

    // Without UID: summary | start | end, in local ISO form; the same file on another day gives
    // the same uid, and all-day ends count as written.
    const QString text = ics("SUMMARY:没有 UID\r\nDTSTART;VALUE=DATE:20240305\r\nDTEND;VALUE=DATE:20240306\r\n");
    const IcalEvent first = only(text);
    // The end is 6 March as in the file, not the 5 March toTask() makes of it, so the key does not
    // depend on how all-day ends are handled.
    const QString key = QStringLiteral("没有 UID|2024-03-05T23:59:00.000|2024-03-06T23:59:00.000");
    EXPECT_EQ(IcalImporter::localUidFor(first), QStringLiteral("ical-") + QString::number(IcalImporter::hash30(key), 16));
    const QString uidToday = IcalImporter::toTask(first).uid;
    // The new time goes into createdAt and updatedAt of the task but must not reach the uid;
    // otherwise importing the file on another day would add the same events again.
    clock.set(DateTime::local(2024, 9, 1, 20, 0));
    EXPECT_EQ(IcalImporter::toTask(only(text)).uid, uidToday);
    IcalEvent bare;
    bare.summary = QStringLiteral("s");
    // Missing times leave their places empty but keep both separators.
    EXPECT_EQ(IcalImporter::localUidFor(bare), QStringLiteral("ical-") + QString::number(IcalImporter::hash30(u"s||"), 16));
}

TEST_F(IcalImporterTest, Plans)
{
    const QString text = QStringLiteral(
        "BEGIN:VEVENT\nUID:one\nSUMMARY:第一\nDTSTART:20240305T080000\nEND:VEVENT\n"
        "BEGIN:VEVENT\nUID:one\nSUMMARY:第一（重复）\nDTSTART:20240306T080000\nEND:VEVENT\n"
        "BEGIN:VEVENT\nDTSTART:20240307T080000\nEND:VEVENT\n");
    const QList<IcalEvent> events = IcalImporter::parseIcal(text);
    ASSERT_EQ(events.size(), 3);

    const IcalImportPlan first = IcalImporter::plan(events, {});
    // The second event repeats the uid "one" and is skipped although nothing exists yet: uids
    // taken earlier in the same file count too, and the first in file order wins.
    ASSERT_EQ(first.newTasks.size(), 2);
    EXPECT_EQ(first.newTasks[0].summary, QStringLiteral("第一"));
    EXPECT_EQ(first.newTasks[1].summary, QStringLiteral("（来自 iCal 的日程）"));
    EXPECT_EQ(first.skipped, QStringList{QStringLiteral("第一（重复）")});
    EXPECT_FALSE(first.isEmpty());
    EXPECT_EQ(first.summary(), QStringLiteral("识别到 2 条日程；1 条已存在，将跳过"));

    QSet<QString> existing;
    for (const Task& t : first.newTasks) {
        existing.insert(t.uid);
    }
    const IcalImportPlan second = IcalImporter::plan(events, existing);
    // isEmpty() goes by the new tasks alone; the three skipped events do not count.
    EXPECT_TRUE(second.isEmpty());
    // A skipped event without a title is listed as "(无标题)", while its task in the first plan
    // carries the default title.
    EXPECT_EQ(second.skipped, (QStringList{QStringLiteral("第一"), QStringLiteral("第一（重复）"), QStringLiteral("(无标题)")}));
    // With no new events their part of the sentence is left out, and the separator with it.
    EXPECT_EQ(second.summary(), QStringLiteral("3 条已存在，将跳过"));

    EXPECT_EQ(IcalImporter::plan({}, {}).summary(), QStringLiteral("没有识别到可导入的日程"));
    EXPECT_EQ(IcalImporter::plan(events.mid(0, 1), {}).summary(), QStringLiteral("识别到 1 条日程"));
}
