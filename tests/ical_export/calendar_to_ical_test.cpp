/*
 * Checks the text CalendarToIcal writes, first as plain lines and then read back through libical.
 * Periods are made by hand or taken from the ten-semester student, exported, and compared with a
 * golden file, with expected lines, or with the periods themselves after parsing. The export
 * stamps the current time into its events, so the IcalExportTest fixture installs a manual clock.
 * DateTime::local follows the machine's zone, so a test that changes the zone has to build its
 * periods after the change.
 */
#include "common/ical_ptr.h"
#include "common/test_support.h"
#include "mod/sync/calendar_to_ical.h"
#include "model/calendar_location_mapper.h"
#include "model/period.h"
#include "model/scholar.h"
#include "model/semester.h"
#include "ten_semester_student.h"
#include "utils/clock.h"

#include <gtest/gtest.h>
#include <libical/ical.h>

#include <QCryptographicHash>
#include <QFile>

#include <memory>
#include <string>
#include <vector>

namespace {

// The uid is "u" for every period. Exported UIDs can still differ, since they are hashed from the
// texts and the start. 90 minutes from 13:25 end at 14:55.
Period period(QString summary, QString description, QString location, DateTime start, int minutes = 45,
              PeriodType type = PeriodType::classes)
{
    Period p;
    p.uid = QStringLiteral("u");
    p.type = type;
    p.summary = std::move(summary);
    p.description = std::move(description);
    p.location = std::move(location);
    p.startTime = start;
    p.endTime = start.addSeconds(minutes * 60);
    return p;
}

// A class twice a week and its final exam, built in the machine's current zone.
QList<Period> smallSemester()
{
    return {
        period(QStringLiteral("高等数学"), QStringLiteral("张老师"), QStringLiteral("松涛南7-101"),
               DateTime::local(2025, 3, 3, 8, 0)),
        period(QStringLiteral("大学英语"), QString(), QStringLiteral("未知"), DateTime::local(2025, 3, 5, 13, 25), 90),
        period(QStringLiteral("高等数学 考试"), QStringLiteral("座位号 12"), QStringLiteral(" "),
               DateTime::local(2025, 6, 20, 14, 0), 120, PeriodType::test),
    };
}

class IcalExportTest : public ::testing::Test {
protected:
    void SetUp() override { Clock::install(&clock); }
    // The pointer is taken back while the member clock still exists; left installed, it would
    // dangle after the fixture is gone.
    void TearDown() override { Clock::install(nullptr); }

    // 02:15:30 UTC and 250 ms. Stamps are written to the second, so the 250 must not show up in
    // them.
    ManualClock clock{DateTime::utc(2025, 3, 1, 2, 15, 30, 250)};
};

QStringList lines(const QString& text)
{
    QStringList out = text.split(u'\n');
    // A text ending in a line feed splits into its lines plus one empty piece. Removing that piece
    // makes the size of the result the number of real lines.
    EXPECT_EQ(out.takeLast(), QString()) << "the text ends with a line feed";
    return out;
}

QStringList uids(const QString& text)
{
    QStringList out;
    for (const QString& line : lines(text)) {
        if (line.startsWith(QLatin1String("UID:"))) {
            out.append(line);
        }
    }
    return out;
}

TEST_F(IcalExportTest, GoldenFileIsTheSameInEveryMachineZone)
{
    QFile golden(fixturePath(QStringLiteral("ical/small_semester.ics")));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    const QByteArray expected = golden.readAll();
    for (const char* zone : {"UTC", "Asia/Shanghai", "America/New_York"}) {
        SCOPED_TRACE(zone);
        ScopedTimeZone tz(zone);
        // smallSemester() is called after tz has taken effect, so 8:00 is local to the zone of
        // this round. The text must still say 080000 under Asia/Shanghai: the clock reading is
        // written as it stands. A conversion would turn 8:00 in New York into 21:00.
        const QByteArray text = CalendarToIcal::generateIcal(QStringLiteral("岚大课程表-2024-2025春夏"), smallSemester()).toUtf8();
        EXPECT_EQ(text.toStdString(), expected.toStdString());
        EXPECT_TRUE(text.contains("\nDTSTART;TZID=Asia/Shanghai:20250303T080000\n"));
        EXPECT_TRUE(text.contains("\nTRIGGER:-PT15M\n"));
        EXPECT_TRUE(text.endsWith("\nEND:VCALENDAR\n"));
        EXPECT_FALSE(text.contains('\r'));
    }
}

TEST_F(IcalExportTest, EdgeCases)
{
    const DateTime at = DateTime::local(2025, 3, 3, 8, 0);
    struct Case {
        const char* name;
        Period p;
        std::vector<std::string> present;
        // Looked for in the event block alone, unless the entry holds a line feed; then the whole
        // text is searched, alarm and calendar lines included.
        std::vector<std::string> absent;
    };
    const std::vector<Case> cases = {
        {"comma and semicolon", period(QStringLiteral("课"), QStringLiteral("第1,2节;单周"), QStringLiteral("未知"), at),
         {"DESCRIPTION:第1\\,2节\\;单周"}, {}},
        {"exam line break", period(QStringLiteral("考试"), QStringLiteral("座位 12\n带计算器"), QString(), at, 120, PeriodType::test),
         {"DESCRIPTION:座位 12\\n带计算器"}, {}},
        {"CR LF break", period(QStringLiteral("课"), QStringLiteral("a\r\nb"), QString(), at), {"DESCRIPTION:a\\nb"}, {}},
        {"empty description", period(QStringLiteral("课"), QString(), QStringLiteral("未知"), at),
         {"DESCRIPTION:提醒"}, {"DESCRIPTION:"}},
        {"blank location", period(QStringLiteral("课"), QStringLiteral("d"), QStringLiteral("  "), at), {}, {"LOCATION:"}},
        {"unknown location", period(QStringLiteral("课"), QStringLiteral("d"), QStringLiteral("未知"), at), {"LOCATION:未知"}, {}},
        {"mapped location", period(QStringLiteral("课"), QStringLiteral("d"), QStringLiteral("松涛南7-101"), at),
         {"LOCATION:松涛南7-101\\, 岚山大学松涛校区南七教学楼"}, {}},
        // A break in a course name must not start a property of its own.
        {"summary with a break", period(QStringLiteral("课\nBEGIN:VEVENT"), QStringLiteral("d"), QString(), at),
         {"SUMMARY;LANGUAGE=zh-cn:课\\nBEGIN:VEVENT"}, {"BEGIN:VEVENT\nBEGIN:VEVENT"}},
        {"backslash doubled", period(QStringLiteral("课"), QStringLiteral("C:\\new"), QString(), at), {"DESCRIPTION:C:\\\\new"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = CalendarToIcal::generateIcal(QStringLiteral("x"), {c.p});
        // The event block alone, so the alarm's own DESCRIPTION is told apart.
        const QString event = text.section(QStringLiteral("BEGIN:VEVENT\n"), 1).section(QStringLiteral("BEGIN:VALARM"), 0, 0);
        for (const std::string& line : c.present) {
            // The added line feed pins the end of the line. In the row with an empty description
            // it is the alarm's "DESCRIPTION:提醒" that is found here.
            EXPECT_TRUE(text.contains(QString::fromStdString(line) + u'\n')) << line << "\n" << text.toStdString();
        }
        for (const std::string& line : c.absent) {
            const QString needle = QString::fromStdString(line);
            EXPECT_FALSE((needle.contains(u'\n') ? text : event).contains(needle)) << line << "\n" << text.toStdString();
        }
        // 15 lines for the calendar and 19 for the event with its alarm, less one for each
        // property left out. With a description and "未知" as location that is 34, with an empty
        // description 33. An unescaped break in a text would add a line and miss the count.
        EXPECT_EQ(lines(text).size(), 15 + 19 - (c.p.description.isEmpty() ? 1 : 0)
                                          - (CalendarLocationMapper::mapForCalendar(c.p.location).isEmpty() ? 1 : 0));
    }
}

TEST_F(IcalExportTest, SecondExportKeepsTheUidsAndMovesOnlyTheStamps)
{
    const QString first = CalendarToIcal::generateIcal(QStringLiteral("x"), smallSemester());
    // 1 March 02:15:30 UTC plus 30 hours is 2 March 08:15:30, the stamp expected below.
    clock.advance(std::chrono::hours(30));
    const QString second = CalendarToIcal::generateIcal(QStringLiteral("x"), smallSemester());
    EXPECT_EQ(uids(first), uids(second));
    EXPECT_EQ(uids(first).size(), 3);
    const QStringList a = lines(first);
    const QStringList b = lines(second);
    ASSERT_EQ(a.size(), b.size());
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) {
            EXPECT_TRUE(a[i].startsWith(QLatin1String("CREATED:")) || a[i].startsWith(QLatin1String("DTSTAMP:"))
                        || a[i].startsWith(QLatin1String("LAST-MODIFIED:")))
                << a[i].toStdString();
            EXPECT_TRUE(b[i].endsWith(QLatin1String("20250302T081530Z"))) << b[i].toStdString();
        }
    }
    // The UID hashes the raw texts: escaping changed nothing in it.
    const Period p = period(QStringLiteral("课"), QStringLiteral("a,b"), QStringLiteral("未知"), DateTime::local(2025, 3, 3, 8, 0));
    // Description, summary, location and start are run together without separators and hashed as
    // UTF-8. Another order or time format would give the same event a new UID.
    EXPECT_EQ(CalendarToIcal::_generateHash(p.description, p.summary, QStringLiteral("未知"), p.startTime),
              QString::fromLatin1(QCryptographicHash::hash(QStringLiteral("a,b课未知20250303T080000").toUtf8(),
                                                           QCryptographicHash::Sha1).toHex()));
}

TEST_F(IcalExportTest, FromScholar)
{
    Scholar scholar;
    scholar.isLoggedIn = true;
    // Signed in without semesters: the stand-in semester, no events.
    QString text = CalendarToIcal::generateIcalFromScholar(QStringLiteral("岚大课程表-") + scholar.thisSemester().name, scholar);
    EXPECT_EQ(lines(text).size(), 15);
    EXPECT_TRUE(text.contains(QStringLiteral("\nX-WR-CALNAME:岚大课程表-未刷新\n")));
    EXPECT_TRUE(CalendarToIcal::getAvailableSemesters(scholar).isEmpty());

    // Two semesters of one name (the second without periods) and one other: the first of the name wins.
    const QList<Semester> ten = ten_semesters::semesters();
    scholar.semesters = {ten[1], Semester(ten[1].name), ten[0]};
    EXPECT_EQ(CalendarToIcal::getAvailableSemesters(scholar), (QStringList{ten[1].name, ten[1].name, ten[0].name}));
    text = CalendarToIcal::generateIcalFromScholar(QStringLiteral("n"), scholar, false, ten[1].name);
    EXPECT_EQ(uids(text).size(), ten[1].periods()->size());
    // Without this, the size check above would also pass with 0 on both sides.
    EXPECT_GT(uids(text).size(), 0);
    // An unknown name gives the current semester.
    const qsizetype current = scholar.thisSemester().periods()->size();
    text = CalendarToIcal::generateIcalFromScholar(QStringLiteral("n"), scholar, false, QStringLiteral("没有这个学期"));
    EXPECT_EQ(uids(text).size(), current);
    text = CalendarToIcal::generateIcalFromScholar(QStringLiteral("n"), scholar, true);
    EXPECT_EQ(uids(text).size(), ten[1].periods()->size() + ten[0].periods()->size());
}

// ---- read back by libical ----

IcalPtr parse(const QString& text)
{
    // The UTF-8 bytes are a temporary that lasts until the end of this statement, which is enough,
    // as the parser builds its own tree. Components and properties reached from that tree must not
    // be used after the IcalPtr is gone.
    return IcalPtr(icalparser_parse_string(text.toUtf8().constData()));
}

// Pairs the n-th event with the n-th period, so the periods have to come in export order. A failed
// ASSERT leaves this function only; the calling test goes on after it.
void expectReadBack(const QString& text, const QList<Period>& periods)
{
    IcalPtr cal = parse(text);
    ASSERT_TRUE(cal);
    ASSERT_EQ(icalcomponent_isa(cal.get()), ICAL_VCALENDAR_COMPONENT);
    ASSERT_EQ(icalcomponent_count_components(cal.get(), ICAL_VEVENT_COMPONENT), periods.size());
    ASSERT_EQ(icalcomponent_count_components(cal.get(), ICAL_VTIMEZONE_COMPONENT), 1);
    qsizetype i = 0;
    // libical keeps the position of this walk inside cal, so the loop body must not start another
    // walk over cal. The alarm lookup is on ev, which has a position of its own.
    for (icalcomponent* ev = icalcomponent_get_first_component(cal.get(), ICAL_VEVENT_COMPONENT); ev;
         ev = icalcomponent_get_next_component(cal.get(), ICAL_VEVENT_COMPONENT), ++i) {
        const Period& p = periods[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(QString::fromUtf8(icalcomponent_get_summary(ev)), p.summary);
        const char* description = icalcomponent_get_description(ev);  // the event's own, not the alarm's
        EXPECT_EQ(description ? QString::fromUtf8(description) : QString(), p.description);
        const char* location = icalcomponent_get_location(ev);
        // The mapped name is expected, not the raw one. A blank location maps to an empty text and
        // has no LOCATION.
        EXPECT_EQ(location ? QString::fromUtf8(location) : QString(), CalendarLocationMapper::mapForCalendar(p.location));
        for (const auto& [kind, expected] : {std::pair{ICAL_DTSTART_PROPERTY, p.startTime},
                                             std::pair{ICAL_DTEND_PROPERTY, p.endTime}}) {
            icalproperty* prop = icalcomponent_get_first_property(ev, kind);
            ASSERT_TRUE(prop);
            icalparameter* tzid = icalproperty_get_first_parameter(prop, ICAL_TZID_PARAMETER);
            ASSERT_TRUE(tzid);
            EXPECT_STREQ(icalparameter_get_tzid(tzid), "Asia/Shanghai");
            const icaltimetype when = kind == ICAL_DTSTART_PROPERTY ? icalproperty_get_dtstart(prop) : icalproperty_get_dtend(prop);
            EXPECT_EQ(QDate(when.year, when.month, when.day), expected.date());
            EXPECT_EQ(QTime(when.hour, when.minute, when.second), QTime(expected.hour(), expected.minute(), expected.second()));
        }
        EXPECT_EQ(icalcomponent_count_components(ev, ICAL_VALARM_COMPONENT), 1);
        icalcomponent* alarm = icalcomponent_get_first_component(ev, ICAL_VALARM_COMPONENT);
        ASSERT_TRUE(alarm);
        icalproperty* trigger = icalcomponent_get_first_property(alarm, ICAL_TRIGGER_PROPERTY);
        ASSERT_TRUE(trigger);
        // Negative means before the start: -900 seconds, the "-PT15M" of the golden test.
        EXPECT_EQ(icaldurationtype_as_int(icalproperty_get_trigger(trigger).duration), -15 * 60);
    }
}

TEST_F(IcalExportTest, LibicalReadsTheRawTextsBack)
{
    const DateTime at = DateTime::local(2025, 3, 3, 8, 0);
    QList<Period> periods = smallSemester();
    // The added texts hold characters the format reserves, or already look like escapes: a typed
    // backslash and n must not come back as a line break. The last period runs 1440 minutes, so
    // its start and end differ only in the date.
    periods.append(period(QStringLiteral("线性代数\n（二）"), QStringLiteral("C:\\new; 第1,2节"), QStringLiteral("松涛南7-101"), at));
    periods.append(period(QStringLiteral("体育"), QString(), QStringLiteral("操场, 东区"), at.addDays(1)));
    periods.append(period(QStringLiteral("a\\,b"), QStringLiteral("\\n"), QString(), at.addDays(2), 1440));
    expectReadBack(CalendarToIcal::generateIcal(QStringLiteral("名,称;\\"), periods), periods);
    IcalPtr cal = parse(CalendarToIcal::generateIcal(QStringLiteral("名,称;\\"), {}));
    ASSERT_TRUE(cal);
    // Only the first X- property is looked at, so the calendar name has to come before any other.
    icalproperty* name = icalcomponent_get_first_property(cal.get(), ICAL_X_PROPERTY);
    ASSERT_TRUE(name);
    EXPECT_STREQ(icalproperty_get_x_name(name), "X-WR-CALNAME");
}

TEST_F(IcalExportTest, LibicalReadsTheTenSemesterStudent)
{
    Scholar scholar;
    scholar.isLoggedIn = true;
    scholar.semesters = ten_semesters::semesters();
    const QList<Period> all = scholar.periods();
    ASSERT_GT(all.size(), 6000);
    expectReadBack(CalendarToIcal::generateIcalFromScholar(QStringLiteral("课程表-完整版"), scholar, true), all);
}

}  // namespace
