/*
 * Checks the calendar configuration of a semester from a key to its effect. A key gives a computed
 * default text or a shipped asset; that JSON text passes a shape check and is then applied to a
 * Semester and to a map of labelled dates. Further tests pin the addresses a configuration may
 * come from, the weekly refresh rule, the academic year arithmetic and the sorting of timetable
 * probe errors. The asset folder and the answers read from it are shared by the whole process, so
 * the tests that change the folder set it first, and the one that uses a scratch folder puts the
 * resource folder back.
 */
#include "qt_print.h"

#include "common/test_support.h"
#include "database/db_test_env.h"
#include "http/kvuServices/bundled_calendar_config.h"
#include "http/kvuServices/calendar_config.h"
#include "http/kvuServices/exceptions.h"
#include "http/kvu_hosts.h"
#include "model/format_exception.h"
#include "model/semester.h"
#include "run_sync.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// Joins the four term dates with commas, so one string comparison covers their values, number and
// order.
QString startEndOf(const QString& configText)
{
    const Json config = Json::parse(toStdString(configText));
    QStringList dates;
    for (const auto& d : config.at("startEnd"))
        dates << toQString(d.get<std::string>());
    return dates.join(QLatin1Char(','));
}

// Row i runs from 07:(10+i) to 07:(50+i%9): row 0 is 07:10 to 07:50 and row 10 is 07:20 to 07:51.
// The remainder keeps the end minute between 50 and 58, and none of these times occurs in the
// built-in table, so a test can tell which table was used.
Json templateWithRows(int rows)
{
    Json times = Json::array();
    for (int i = 0; i < rows; ++i)
        times.push_back(Json::array({"07:" + std::to_string(10 + i), "07:" + std::to_string(50 + i % 9)}));
    return Json{{"sessionTime", times}, {"startEnd", Json::array({"20240902", "20241027", "20241028", "20241222"})}};
}

// Only FormatException is caught; another exception type leaves the helper and fails the test
// through gtest. When nothing is thrown the failure is recorded and an exception with an empty
// message is returned, so the caller's message comparison still has something to work on.
FormatException formatFailureOf(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const FormatException& e) {
        return e;
    }
    ADD_FAILURE() << "no FormatException";
    return FormatException(QString());
}

} // namespace

// The expected dates fit a first term starting on the first Monday from 14 September and a second
// on the first Monday from 20 February. The others follow at 55, 56 and 111 days: 20240916 gives
// 20241110, 20241111 and 20250105.
TEST(CalendarConfigTest, ComputedDefaultsStartOnTheFirstMondayAndRunTwiceEightWeeks)
{
    struct Case {
        const char* key;
        const char* startEnd;
    };
    const Case cases[] = {
        {"2024-2025-1", "20240916,20241110,20241111,20250105"},
        {"2024-2025-2", "20250224,20250420,20250421,20250615"},
        // 14 September 2025 is a Sunday: the Monday after it.
        {"2025-2026-1", "20250915,20251109,20251110,20260104"},
        // 14 September 2026 is itself a Monday.
        {"2026-2027-1", "20260914,20261108,20261109,20270103"},
        // 20 February 2028 is a Sunday in a leap year.
        {"2027-2028-2", "20280221,20280416,20280417,20280611"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(startEndOf(buildSafeDefaultCalendarConfig(QString::fromLatin1(c.key))), QString::fromLatin1(c.startEnd))
            << c.key;
}

// The whole string is compared, so key order and the absence of spaces count as well as the
// values. Row 0 is a 00:00 filler, which makes the index of a row the number of its period: row 1
// starts at 08:00 and row 15 ends at 22:55.
TEST(CalendarConfigTest, ComputedDefaultTextIsExact)
{
    EXPECT_EQ(buildSafeDefaultCalendarConfig(QStringLiteral("2024-2025-1")),
              QStringLiteral(
                  R"({"sessionTime":[["00:00","00:00"],["08:00","08:45"],["08:50","09:35"],["10:00","10:45"],)"
                  R"(["10:50","11:35"],["11:40","12:25"],["13:25","14:10"],["14:15","15:00"],["15:05","15:50"],)"
                  R"(["16:15","17:00"],["17:05","17:50"],["18:50","19:35"],["19:40","20:25"],["20:30","21:15"],)"
                  R"(["21:20","22:05"],["22:10","22:55"]],"startEnd":["20240916","20241110","20241111","20250105"],)"
                  R"("holiday":{},"dummy":{},"exchange":{}})"));
}

// Fifteen rows is the smallest template whose times are taken over. With fourteen the template's
// times are dropped as a whole, not topped up, and the sixteen built-in rows appear instead.
TEST(CalendarConfigTest, TemplatePeriodTimesAreKeptFromFifteenRows)
{
    const Json fifteen = templateWithRows(15);
    const Json fromFifteen = Json::parse(toStdString(buildSafeDefaultCalendarConfig(QStringLiteral("2025-2026-2"), fifteen)));
    EXPECT_EQ(fromFifteen.at("sessionTime"), fifteen.at("sessionTime"));
    // The template's own dates never leak in: the term dates are always computed.
    EXPECT_EQ(fromFifteen.at("startEnd").at(0), "20260223");

    const Json fromFourteen =
        Json::parse(toStdString(buildSafeDefaultCalendarConfig(QStringLiteral("2025-2026-2"), templateWithRows(14))));
    // A fatal check, because index 15 is read below and would throw on a shorter array.
    ASSERT_EQ(fromFourteen.at("sessionTime").size(), 16u);
    EXPECT_EQ(fromFourteen.at("sessionTime").at(1), Json::array({"08:00", "08:45"}));
    EXPECT_EQ(fromFourteen.at("sessionTime").at(15), Json::array({"22:10", "22:55"}));
}

// The key becomes a file name in an address, so the whole string must match: a third term, a short
// year, an added suffix, a leading path and full-width digits are all refused. The message repeats
// the refused key unchanged.
TEST(CalendarConfigTest, SemesterKeysAndAddresses)
{
    EXPECT_EQ(calendarObjectKeyForSemester(QStringLiteral("2024-2025-2")), QStringLiteral("2024-2025-2.json"));
    for (const char* bad : {"2024-2025-3", "2024-2025-0", "2024-25-1", "2024-2025-1.json", "../2024-2025-1",
                            "２０２４-2025-1", ""}) {
        const QString key = QString::fromUtf8(bad);
        EXPECT_EQ(formatFailureOf([&] { calendarObjectKeyForSemester(key); }).message(),
                  QStringLiteral("无效的学年学期：") + key);
    }

    const QString repo = KvuHosts::calendarRepositoryPath();
    EXPECT_EQ(calendarConfigUriForSemester(QStringLiteral("2025-2026-1")),
              QStringLiteral("https://") + KvuHosts::calendarConfigHost() + QStringLiteral("/2025-2026-1.json"));
    // List equality also fixes the order: the configuration host comes first, then the mirror,
    // then the raw host. The two repository addresses differ in path as well as host, since the
    // mirror puts /raw before /main.
    const QStringList candidates = calendarConfigUriCandidates(QStringLiteral("2025-2026-1"));
    EXPECT_EQ(candidates,
              (QStringList{calendarConfigUriForSemester(QStringLiteral("2025-2026-1")),
                           QStringLiteral("https://") + KvuHosts::calendarMirrorHost() + QLatin1Char('/') + repo +
                               QStringLiteral("/raw/main/assets/calendar/2025-2026-1.json"),
                           QStringLiteral("https://") + KvuHosts::calendarRawHost() + QLatin1Char('/') + repo +
                               QStringLiteral("/main/assets/calendar/2025-2026-1.json")}));
    for (const QString& address : candidates)
        EXPECT_TRUE(address.startsWith(QStringLiteral("https://"))) << address.toStdString();
}

TEST(CalendarConfigTest, ValidationChecksTheShapeOnly)
{
    const QString label = QStringLiteral("校历接口；HTTP 200");
    // Fifteen rows, the fewest that pass, with dates that are mere letters: the values are not
    // parsed at this stage. Four plain strings in braces become a JSON array, whereas a list of
    // pairs with string keys would become an object.
    const QString sixteen = QString::fromUtf8(
        Json{{"sessionTime", templateWithRows(15).at("sessionTime")}, {"startEnd", {"x", "y", "z", "w"}}}.dump());
    EXPECT_NO_THROW(decodeAndValidateCalendarConfig(sixteen, label));

    // Both fields are wrong here, with three dates and no rows, and the message names startEnd, so
    // that field has to be checked first.
    EXPECT_EQ(formatFailureOf([&] {
                  decodeAndValidateCalendarConfig(QStringLiteral(R"({"startEnd":["a","b","c"],"sessionTime":[]})"), label);
              }).message(),
              label + QStringLiteral("：startEnd 应包含四个日期"));
    EXPECT_EQ(formatFailureOf([&] {
                  decodeAndValidateCalendarConfig(QString::fromUtf8(templateWithRows(14).dump()), label);
              }).message(),
              label + QStringLiteral("：sessionTime 缺失或节次数不足"));
    // A missing sessionTime gives the same message as one with too few rows.
    EXPECT_EQ(formatFailureOf([&] {
                  decodeAndValidateCalendarConfig(QStringLiteral(R"({"startEnd":["a","b","c","d"]})"), label);
              }).message(),
              label + QStringLiteral("：sessionTime 缺失或节次数不足"));
    // Not JSON, or not an object: the decoder's own failure.
    EXPECT_ANY_THROW(decodeAndValidateCalendarConfig(QStringLiteral("<html></html>"), label));
    EXPECT_ANY_THROW(decodeAndValidateCalendarConfig(QStringLiteral("[1,2,3,4]"), label));
}

// The limit is inclusive: a stamp exactly 7 days old is due, while one of 6 days 23 hours, or one
// second short of 7 days, is not. Without a stamp an update is due at once.
TEST(CalendarConfigTest, RemoteUpdateIsDueAfterAWeek)
{
    const DateTime now = DateTime::utc(2025, 10, 8, 12);
    EXPECT_TRUE(isCalendarRemoteUpdateDue(std::nullopt, now));
    EXPECT_FALSE(isCalendarRemoteUpdateDue(now - std::chrono::hours(6 * 24 + 23), now));
    EXPECT_TRUE(isCalendarRemoteUpdateDue(now - std::chrono::hours(7 * 24), now));
    // A local "now" and a UTC stamp compare as instants.
    EXPECT_FALSE(isCalendarRemoteUpdateDue(now - std::chrono::hours(7 * 24) + std::chrono::seconds(1), now.toLocal()));
}

TEST(CalendarConfigTest, AcademicYearsTurnInSeptember)
{
    EXPECT_EQ(academicYearStartFor(QDate(2025, 8, 31)), 2024);
    EXPECT_EQ(academicYearStartFor(QDate(2025, 9, 1)), 2025);
    EXPECT_EQ(academicYearStartFor(QDate(2026, 1, 15)), 2025);

    // On 10 August 2025 the current year is still 2024, yet the plan reaches one year further, to
    // 2025; the limit of 2030 is too far off to matter. yearsFrom includes both ends and gives an
    // empty list when its start lies past lastYear.
    const TimetableAcademicYearPlan plan = timetableAcademicYearPlan(2030, DateTime::local(2025, 8, 10));
    EXPECT_EQ(plan.currentYear, 2024);
    EXPECT_EQ(plan.lastYear, 2025);
    EXPECT_EQ(plan.yearsFrom(2022), (QList<int>{2022, 2023, 2024, 2025}));
    EXPECT_TRUE(plan.yearsFrom(2026).isEmpty());

    // A student whose last possible year has passed: both ends stop at it.
    const TimetableAcademicYearPlan graduated = timetableAcademicYearPlan(2023, DateTime::local(2025, 10, 1));
    EXPECT_EQ(graduated.currentYear, 2023);
    EXPECT_EQ(graduated.lastYear, 2023);
}

// Both overloads are covered, one taking an exception and one an optional message; the empty
// arguments are typed so that the intended overload is chosen. No error at all counts as a miss.
TEST(CalendarConfigTest, ProbeMissTellsAnAbsentTimetableFromAFailure)
{
    EXPECT_TRUE(isExpectedTimetableProbeMiss(std::exception_ptr()));
    EXPECT_TRUE(isExpectedTimetableProbeMiss(std::optional<QString>()));
    EXPECT_TRUE(isExpectedTimetableProbeMiss(
        std::make_exception_ptr(ExceptionWithMessage(QStringLiteral("教务网课表接口：缺少 KBLIST")))));
    EXPECT_TRUE(isExpectedTimetableProbeMiss(std::optional<QString>(QStringLiteral("课表：接口返回空响应"))));
    EXPECT_TRUE(isExpectedTimetableProbeMiss(std::optional<QString>(QStringLiteral("HTTP 404 Not Found"))));
    EXPECT_FALSE(isExpectedTimetableProbeMiss(std::make_exception_ptr(TimeoutException(QStringLiteral("请求超时")))));
    // This starts with the same words as the KBLIST message above, so the prefix alone must not
    // decide the answer.
    EXPECT_FALSE(isExpectedTimetableProbeMiss(std::optional<QString>(QStringLiteral("教务网课表接口：网络连接失败"))));
}

// One configuration mixes good and bad entries: a bad one is skipped with a printed line and does
// not stop the rest.
TEST(CalendarConfigTest, ApplyingFillsTheSemesterAndTheSpecialDates)
{
    const QString label = QStringLiteral("校历（学年学期 2024-2025-1）");
    Json config = templateWithRows(16);
    config["startEnd"] = Json::array({"20240909", "20241103", "20241104", "20241229"});
    config["holiday"] = Json{{"20241001", "国庆节"}, {"bad-date", "坏日期"}, {"20241002", Json::object()}};
    config["dummy"] = Json{{"20241005", "国庆节"}, {"20250101", 2025}};
    // An exchange key is two yyyyMMdd dates run together, the day off first and the day worked
    // instead second. The other two keys fail differently: one has only 8 digits, the other has
    // month 13.
    config["exchange"] = Json{{"2024092920241012", "N"}, {"20241007", "短键"}, {"2024130120241012", "坏月份"}};

    Semester semester(QStringLiteral("2024-2025-1"));
    // An entry from before the call, to show that applying adds to the map and does not clear it.
    QMap<QDate, QString> special{{QDate(2024, 9, 1), QStringLiteral("早先的")}};
    const QString text = QString::fromUtf8(config.dump());

    // The capture has to begin before the call, as the skipped entries are reported only on the
    // console.
    ConsoleCapture console;
    applyCalendarConfig(text, semester, special, label);
    const QString printed = console.text();

    EXPECT_EQ(special.value(QDate(2024, 10, 1)), QStringLiteral("国庆节放假"));
    EXPECT_EQ(special.value(QDate(2024, 10, 5)), QStringLiteral("国庆节放假"));
    // The JSON value is the number 2025, not a string; it is turned into text before the suffix is
    // added.
    EXPECT_EQ(special.value(QDate(2025, 1, 1)), QStringLiteral("2025放假"));
    // One exchange entry labels two days, each naming the other: the day off points to 12 October
    // and the working day back to 29 September.
    EXPECT_EQ(special.value(QDate(2024, 9, 29)), QStringLiteral("N放假·调 10 月 12 日"));
    EXPECT_EQ(special.value(QDate(2024, 10, 12)), QStringLiteral("N调休·调 9 月 29 日"));
    EXPECT_EQ(special.value(QDate(2024, 9, 1)), QStringLiteral("早先的"));
    // One earlier entry, one holiday, two from dummy and two from the exchange make six, so no
    // skipped entry slipped in.
    EXPECT_EQ(special.size(), 6);

    EXPECT_TRUE(printed.contains(label + QStringLiteral("：跳过异常日期 bad-date=坏日期"))) << printed.toStdString();
    EXPECT_TRUE(printed.contains(label + QStringLiteral("：跳过异常日期 20241002={}"))) << printed.toStdString();
    EXPECT_TRUE(printed.contains(label + QStringLiteral("：跳过异常调休键 20241007"))) << printed.toStdString();
    EXPECT_TRUE(printed.contains(label + QStringLiteral("：跳过异常调休 2024130120241012=坏月份"))) << printed.toStdString();

    // The semester took its calendar from the same configuration.
    EXPECT_TRUE(semester.hasCalendar());
    // The semester keeps the bare holiday name, while the map shown above has the suffix added.
    EXPECT_EQ(semester.holidays.value(QDate(2024, 10, 1)), QStringLiteral("国庆节"));
    EXPECT_EQ(semester.exchanges.value(QDate(2024, 9, 29)), QDate(2024, 10, 12));
    // The configured date, not the computed default, which for this key would be 16 September.
    EXPECT_EQ(semester.firstDay().date(), QDate(2024, 9, 9));
}

TEST(CalendarConfigTest, ApplyingAnInvalidConfigurationChangesNothing)
{
    Semester semester(QStringLiteral("2024-2025-1"));
    QMap<QDate, QString> special;
    const QString label = QStringLiteral("校历（学年学期 2024-2025-1）");
    EXPECT_EQ(formatFailureOf([&] {
                  applyCalendarConfig(QStringLiteral(R"({"startEnd":["20240909"],"holiday":{"20241001":"国庆节"}})"),
                                      semester, special, label);
              }).message(),
              label + QStringLiteral("：startEnd 应包含四个日期"));
    // Four elements that are not dates pass the shape check but not the semester.
    Json notDates = templateWithRows(16);
    notDates["startEnd"] = Json::array({"a", "b", "c", "d"});
    // A valid holiday is included on purpose: if special were filled before the semester accepted
    // the dates, this entry would be left behind and the emptiness check below would fail.
    notDates["holiday"] = Json{{"20241001", "国庆节"}};
    EXPECT_ANY_THROW(applyCalendarConfig(QString::fromUtf8(notDates.dump()), semester, special, label));
    EXPECT_TRUE(special.isEmpty());
    EXPECT_FALSE(semester.hasCalendar());
}

TEST(CalendarConfigTest, ShippedAssetsAreValidConfigurations)
{
    BundledCalendarConfig::setAssetFolder(QStringLiteral(":/assets/calendar/"));
    for (const char* key : {"2024-2025-1", "2024-2025-2", "2025-2026-1", "2025-2026-2", "2026-2027-1"}) {
        const auto text = runSync(BundledCalendarConfig::load(QString::fromLatin1(key)));
        // Fatal, because the optional is dereferenced just below.
        ASSERT_TRUE(text) << key;
        const Json config = decodeAndValidateCalendarConfig(*text, QString::fromLatin1(key));
        Semester semester(QString::fromLatin1(key));
        QMap<QDate, QString> special;
        applyCalendarConfig(*text, semester, special, QString::fromLatin1(key));
        // Each half-term runs from a Monday to a Sunday.
        const auto dates = config.at("startEnd");
        for (int i = 0; i < 4; ++i) {
            // A date that cannot be parsed is invalid and has day of week 0, so it fails the
            // Monday or Sunday check too.
            const QDate d = QDate::fromString(toQString(dates.at(i).get<std::string>()), QStringLiteral("yyyyMMdd"));
            EXPECT_EQ(d.dayOfWeek(), i % 2 == 0 ? 1 : 7) << key << " " << i;
        }
        EXPECT_FALSE(special.isEmpty()) << key;
    }
    EXPECT_FALSE(runSync(BundledCalendarConfig::load(QStringLiteral("2019-2020-1"))));
}

TEST(CalendarConfigTest, AssetAnswersAreRememberedMissingOnesToo)
{
    ScratchDir dir;
    BundledCalendarConfig::setAssetFolder(dir.path());
    // The file is closed, and its bytes written out, when f leaves scope, so a load after the call
    // sees them. ASSERT_TRUE in a lambda returns only from the lambda; the test itself goes on.
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(dir.file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    write(QStringLiteral("2030-2031-1.json"), "{\"first\":1}");

    EXPECT_EQ(runSync(BundledCalendarConfig::load(QStringLiteral("2030-2031-1"))), QStringLiteral("{\"first\":1}"));
    // Asked before the file exists, so that the absence itself is what gets remembered.
    EXPECT_FALSE(runSync(BundledCalendarConfig::load(QStringLiteral("2030-2031-2"))));

    // Changed on disk after the first answer: the process keeps what it read, absent included.
    write(QStringLiteral("2030-2031-1.json"), "{\"second\":2}");
    write(QStringLiteral("2030-2031-2.json"), "{\"late\":true}");
    EXPECT_EQ(runSync(BundledCalendarConfig::load(QStringLiteral("2030-2031-1"))), QStringLiteral("{\"first\":1}"));
    EXPECT_FALSE(runSync(BundledCalendarConfig::load(QStringLiteral("2030-2031-2"))));

    // Bytes that are not UTF-8 and keys that are not semesters give none.
    write(QStringLiteral("2031-2032-1.json"), "{\"x\":\"\xff\xfe\"}");
    EXPECT_FALSE(runSync(BundledCalendarConfig::load(QStringLiteral("2031-2032-1"))));
    write(QStringLiteral("secret.json"), "{}");
    // The file does exist in the folder, so the empty answer comes from the key's form and not
    // from a missing file.
    EXPECT_FALSE(runSync(BundledCalendarConfig::load(QStringLiteral("secret"))));

    // The folder setting outlives this test, and the scratch folder should not stay in use by
    // later ones.
    BundledCalendarConfig::setAssetFolder(QStringLiteral(":/assets/calendar/"));
}
