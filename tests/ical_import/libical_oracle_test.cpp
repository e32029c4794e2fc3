/*
 * These tests check the program's calendar reader against libical in three ways. Random events go
 * through libical's writer and come back through `IcalImporter::parseIcal`; fixture files are
 * parsed by both readers and compared field by field; and the program's own export is read back,
 * then planned for import twice. The helpers turn libical's strings and times into the form the
 * importer is expected to give: trimmed text and local times. Expected times depend on the process
 * time zone, so they must be computed while the same `ScopedTimeZone` is alive as for the parse.
 * The fixture pins the clock for every case.
 */
#include "common/ical_ptr.h"
#include "common/test_support.h"
#include "mod/sync/calendar_to_ical.h"
#include "mod/sync/ical_importer.h"
#include "model/calendar_location_mapper.h"
#include "model/scholar.h"
#include "ten_semester_student.h"
#include "utils/clock.h"

#include <gtest/gtest.h>
#include <libical/ical.h>

#include <QDir>
#include <QFile>

#include <memory>
#include <random>

// libical, an independent reader and writer, checks the importer's reader: events libical
// writes (CR LF, folded at 75 octets, every text escaped) read back unchanged, and the two
// readers agree on small exports of the kinds common calendar programs write, wherever the
// importer's reading and RFC 5545 agree.

namespace {

QString written(icalcomponent* c)
{
    // The `_r` variant returns a buffer the caller owns, so it is copied into a QString and then
    // released with libical's own free function.
    char* text = icalcomponent_as_ical_string_r(c);
    const QString out = QString::fromUtf8(text);
    icalmemory_free_buffer(text);
    return out;
}

// The file's bytes as the import reads them: UTF-8 with malformed sequences replaced, one
// leading byte-order mark dropped.
QString decoded(const QByteArray& bytes)
{
    QString text = QString::fromUtf8(bytes);
    if (text.startsWith(QChar(0xFEFF))) {
        text.remove(0, 1);
    }
    return text;
}

// Joins 1 to 24 random pieces into one text. The importer trims texts, so a draw made only of
// newlines would come back empty; it is replaced by "x" to keep every field non-empty.
QString generatedText(std::mt19937& rng)
{
    // The pieces are chosen to collide with escaping and folding. A real newline and the two
    // characters backslash and n must stay distinct: the first is written as `\n`, the second as
    // `\\n`. The Chinese characters and the emoji take three or four bytes each in UTF-8, so
    // folding by octets differs from folding by characters.
    static const QStringList pieces{
        QStringLiteral("\\"), QStringLiteral(","), QStringLiteral(";"), QStringLiteral(":"), QStringLiteral("\n"),
        QStringLiteral("\\n"), QStringLiteral("\\,"), QStringLiteral("会议"), QStringLiteral("岚山大学"),
        QStringLiteral("😀"), QStringLiteral("𠀀"), QStringLiteral("abc "), QStringLiteral("\""),
        QStringLiteral("Lecture on the long and winding road of compilers, parsers and folding rules "),
    };
    std::uniform_int_distribution<int> count(1, 24);
    // The distribution includes both ends, hence `size() - 1`.
    std::uniform_int_distribution<qsizetype> pick(0, pieces.size() - 1);
    QString out;
    const int n = count(rng);
    for (int i = 0; i < n; ++i) {
        out += pieces[pick(rng)];
    }
    return out.trimmed().isEmpty() ? QStringLiteral("x") : out;
}

icaltimetype timeOf(const char* text)
{
    return icaltime_from_string(text);
}

// A date without a time stands for 23:59 of that day, for starts and ends alike: 20240305 to
// 20240306 gives 5 March 23:59 to 6 March 23:59. A UTC time is converted, so 20240305T080000Z is
// 16:00 under Asia/Shanghai and 03:00 under America/New_York.
DateTime expectedOf(icaltimetype t)
{
    if (t.is_date) {
        return DateTime::fromDateAndTime(QDate(t.year, t.month, t.day), QTime(23, 59));
    }
    // UTC serves here as a zone without clock changes, so no wall time is shifted by a
    // daylight-saving gap before its date and time are taken out again.
    const QDateTime wall(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second), Qt::UTC);
    if (icaltime_is_utc(t)) {
        return DateTime::fromQDateTime(wall).toLocal();
    }
    // Floating or in a named zone: the wall time, read as local time.
    return DateTime::fromDateAndTime(wall.date(), wall.time());
}

// The dates libical reads; none when it has none.
std::optional<DateTime> libicalDate(icalcomponent* ev, icalproperty_kind kind)
{
    icalproperty* p = icalcomponent_get_first_property(ev, kind);
    if (!p) {
        return std::nullopt;
    }
    // Any kind other than DTSTART is read as DTEND, so callers may pass only these two.
    const icaltimetype t = kind == ICAL_DTSTART_PROPERTY ? icalproperty_get_dtstart(p) : icalproperty_get_dtend(p);
    if (icaltime_is_null_time(t) || !QDate(t.year, t.month, t.day).isValid()) {
        return std::nullopt;
    }
    return expectedOf(t);
}

// A property libical does not have arrives as null and becomes an empty string, which compares
// equal to the importer's empty text.
QString libicalText(const char* text)
{
    return text ? QString::fromUtf8(text).trimmed() : QString();
}

class IcalOracleTest : public ::testing::Test {
protected:
    void SetUp() override { Clock::install(&clock); }
    // The installed clock is a member of the fixture, so it is withdrawn before the fixture is
    // destroyed.
    void TearDown() override { Clock::install(nullptr); }
    ManualClock clock{DateTime::local(2024, 3, 4, 8, 0)};
};

}  // namespace

TEST_F(IcalOracleTest, EventsWrittenByLibicalReadBackUnchanged)
{
    // The fixed seed makes a failing event index reproducible from run to run.
    std::mt19937 rng(20241215);
    // One row for each form of time: UTC, wall time and date only. `i % 3` picks the row, so 300
    // events give 100 of each.
    const char* times[][2] = {
        {"20240305T080000Z", "20240305T094500Z"},
        {"20240305T080000", "20240305T094500"},
        {"20240305", "20240306"},
    };
    struct Expected {
        QString uid, summary, description, location;
        icaltimetype start, end;
    };
    QList<Expected> expected;
    IcalPtr cal(icalcomponent_new_vcalendar());
    for (int i = 0; i < 300; ++i) {
        Expected e;
        e.uid = QStringLiteral("gen-%1@miravet.test").arg(i);
        e.summary = generatedText(rng);
        e.description = generatedText(rng);
        e.location = generatedText(rng);
        e.start = timeOf(times[i % 3][0]);
        e.end = timeOf(times[i % 3][1]);
        icalcomponent* ev = icalcomponent_new_vevent();
        icalcomponent_add_property(ev, icalproperty_new_uid(e.uid.toUtf8().constData()));
        icalcomponent_add_property(ev, icalproperty_new_summary(e.summary.toUtf8().constData()));
        icalcomponent_add_property(ev, icalproperty_new_description(e.description.toUtf8().constData()));
        icalcomponent_add_property(ev, icalproperty_new_location(e.location.toUtf8().constData()));
        icalproperty* start = icalproperty_new_dtstart(e.start);
        // Only the start gets the zone name; the end stays floating. Both are expected as plain
        // wall time, so 08:00 in Asia/Shanghai is still 08:00 when read under America/New_York.
        if (i % 3 == 1) {
            icalproperty_add_parameter(start, icalparameter_new_tzid("Asia/Shanghai"));
        }
        icalcomponent_add_property(ev, start);
        icalcomponent_add_property(ev, icalproperty_new_dtend(e.end));
        // The calendar takes ownership of the event and its properties here, so the event must not
        // be freed separately.
        icalcomponent_add_component(cal.get(), ev);
        expected.append(e);
    }
    const QString text = written(cal.get());
    ASSERT_TRUE(text.contains(QStringLiteral("\r\n ")));  // libical folded long lines
    // Together with the check above, this makes sure the sample really contains folds and escapes;
    // without them the comparison below would prove little.
    ASSERT_TRUE(text.contains(QStringLiteral("\\,")));

    for (const char* zone : {"Asia/Shanghai", "America/New_York"}) {
        SCOPED_TRACE(zone);
        ScopedTimeZone tz(zone);
        const QList<IcalEvent> events = IcalImporter::parseIcal(decoded(text.toUtf8()));
        // A fatal check, because the loop below indexes both lists with the same `i`.
        ASSERT_EQ(events.size(), expected.size());
        for (qsizetype i = 0; i < events.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(events[i].uid, expected[i].uid);
            EXPECT_EQ(events[i].summary, expected[i].summary.trimmed());
            EXPECT_EQ(events[i].description, expected[i].description.trimmed());
            EXPECT_EQ(events[i].location, expected[i].location.trimmed());
            // `expectedOf` is called inside the zone loop because its result for UTC events
            // changes with the zone.
            EXPECT_EQ(events[i].start, expectedOf(expected[i].start));
            EXPECT_EQ(events[i].end, expectedOf(expected[i].end));
        }
    }
}

// Hand-made exports. Where both readers have a reading they agree; nothing crashes either.
TEST_F(IcalOracleTest, CommonExportsReadAsLibicalReadsThem)
{
    struct Fixture {
        const char* file;
        int events;
        // Whether libical reads the file as the RFC has it, so the two readings are compared.
        bool compare;
    };
    const Fixture fixtures[] = {
        {"crlf_bom_folded_alarms.ics", 3, true},
        {"quoted_zone_names_with_vtimezone.ics", 2, true},
        {"all_day_events.ics", 3, true},
        {"utc_times_and_repeats.ics", 2, true},
        {"lone_cr_line_ends.ics", 2, false},
        {"broken_utf8.ics", 2, true},
        {"future_course_events.ics", 3, true},
        {"outlook_quoted_zone_with_colons.ics", 2, true},
    };
    for (const char* zone : {"Asia/Shanghai", "America/New_York"}) {
        ScopedTimeZone tz(zone);
        for (const Fixture& f : fixtures) {
            SCOPED_TRACE(std::string(zone) + " " + f.file);
            QFile file(fixturePath(QStringLiteral("ical_import/") + QString::fromUtf8(f.file)));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QString text = decoded(file.readAll());
            const QList<IcalEvent> events = IcalImporter::parseIcal(text);
            // The event count is checked for every fixture, also for those whose fields are not
            // compared with libical.
            ASSERT_EQ(events.size(), f.events);

            // Parsed before the `compare` test, so libical is run on every fixture too.
            IcalPtr cal(icalparser_parse_string(text.toUtf8().constData()));
            if (!f.compare) {
                continue;
            }
            ASSERT_TRUE(cal);
            int i = 0;
            // libical keeps the iteration position inside the calendar component, so nothing in
            // the loop body may start another walk over the components of `cal`.
            for (icalcomponent* ev = icalcomponent_get_first_component(cal.get(), ICAL_VEVENT_COMPONENT); ev;
                 ev = icalcomponent_get_next_component(cal.get(), ICAL_VEVENT_COMPONENT), ++i) {
                SCOPED_TRACE(i);
                // Stops before reading past the end if libical finds more events than the
                // importer; the count after the loop catches the case where it finds fewer.
                ASSERT_LT(i, events.size());
                const IcalEvent& e = events[i];
                EXPECT_EQ(e.uid, libicalText(icalcomponent_get_uid(ev)));
                EXPECT_EQ(e.summary, libicalText(icalcomponent_get_summary(ev)));
                EXPECT_EQ(e.description, libicalText(icalcomponent_get_description(ev)));
                EXPECT_EQ(e.location, libicalText(icalcomponent_get_location(ev)));
                EXPECT_EQ(e.start, libicalDate(ev, ICAL_DTSTART_PROPERTY));
                EXPECT_EQ(e.end, libicalDate(ev, ICAL_DTEND_PROPERTY));
            }
            EXPECT_EQ(i, f.events);
        }
    }
}

// The program's own export of every semester of the ten-semester student reads back event for
// event with every text as exported (no line of an event's alarm taken for the event's), and
// imports once.
TEST_F(IcalOracleTest, TenSemesterExportReadsBackAndImportsOnce)
{
    Scholar scholar;
    scholar.isLoggedIn = true;
    scholar.semesters = ten_semesters::semesters();
    const QList<Period> periods = scholar.periods();
    const QString text = CalendarToIcal::generateIcalFromScholar(QStringLiteral("课程表-完整版"), scholar, true);
    const QList<IcalEvent> events = IcalImporter::parseIcal(text);
    ASSERT_EQ(events.size(), periods.size());
    // Guards against a shrunken sample making the test pass on little data.
    ASSERT_GT(events.size(), 6000);
    ASSERT_TRUE(text.contains(QStringLiteral("BEGIN:VALARM")));
    for (qsizetype i = 0; i < events.size(); ++i) {
        // Fatal checks, so one systematic shift ends the test at the first bad index instead of
        // reporting thousands of failures.
        ASSERT_EQ(events[i].summary, periods[i].summary.trimmed()) << i;
        ASSERT_EQ(events[i].description, periods[i].description.trimmed()) << i;
        // The export writes mapped locations, so the expected value goes through the same mapper.
        ASSERT_EQ(events[i].location, CalendarLocationMapper::mapForCalendar(periods[i].location).trimmed()) << i;
        ASSERT_EQ(events[i].start, periods[i].startTime) << i;
        ASSERT_EQ(events[i].end, periods[i].endTime) << i;
        ASSERT_FALSE(events[i].uid.isEmpty());
    }

    // A course without a description or a room: the export writes none, so the texts of its
    // alarm ("提醒") are all that stand under those names inside the event, and none comes back.
    QList<Period> bare = periods.mid(0, 60);
    // Clears every second period, leaving 30 bare events between 30 full ones; a text leaking in
    // from an alarm or a neighbour would show up in a bare one.
    for (qsizetype i = 0; i < bare.size(); i += 2) {
        bare[i].description.clear();
        bare[i].location.clear();
    }
    const QList<IcalEvent> bareEvents = IcalImporter::parseIcal(CalendarToIcal::generateIcal(QStringLiteral("课程表"), bare));
    ASSERT_EQ(bareEvents.size(), bare.size());
    for (qsizetype i = 0; i < bare.size(); ++i) {
        EXPECT_EQ(bareEvents[i].summary, bare[i].summary.trimmed()) << i;
        EXPECT_EQ(bareEvents[i].description, bare[i].description.trimmed()) << i;
        EXPECT_EQ(bareEvents[i].location, CalendarLocationMapper::mapForCalendar(bare[i].location).trimmed()) << i;
        EXPECT_EQ(bareEvents[i].start, bare[i].startTime) << i;
    }
    EXPECT_EQ(bareEvents[0].description, QString());
    // With no known uids, every event must become a new task.
    const IcalImportPlan first = IcalImporter::plan(events, {});
    ASSERT_EQ(first.newTasks.size(), events.size());
    EXPECT_TRUE(first.skipped.isEmpty());
    QSet<QString> uids;
    for (const Task& t : first.newTasks) {
        uids.insert(t.uid);
        EXPECT_EQ(t.type, TaskType::fixed);
    }
    // The uids of the first plan stand for tasks already stored. Planning the same events again
    // must skip each of them, which works only if a task keeps its event's uid.
    const IcalImportPlan again = IcalImporter::plan(events, uids);
    EXPECT_TRUE(again.isEmpty());
    EXPECT_EQ(again.skipped.size(), events.size());
}
