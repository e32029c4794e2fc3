/*
 * Follows a semester from filing rows through merging and storage to the list of periods.
 * Sessions, grades and exams are filed under a key made of the semester key and the course name,
 * and a course shares its session and exam objects with the semester's flat lists. Changes drop
 * the cached periods, and reading the JSON back repairs or skips damaged parts. Most tests start
 * from filled(). The clock and the diagnostic log are global, so a test that redirects them has to
 * restore them.
 */
#include "model_test_support.h"

#include "common/test_support.h"
#include "model/exam_dto.h"
#include "model/format_exception.h"
#include "model/model_log.h"
#include "model/semester.h"
#include "services/diagnostic_log_service.h"
#include "utils/clock.h"
#include "utils/json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Prefix of the course keys: together with the name it gives "2024-2025-1高等数学". It is separate
// from the display name of the semester.
const QString kKey = QStringLiteral("2024-2025-1");

// The session runs in odd and even weeks, and the flags choose the half-terms. No course code is
// set, so a code found on a session later came from a grade or an exam.
SessionPtr weeklySession(const QString& name, int day, QList<int> periods, const QString& place, bool first,
                         bool second)
{
    Session s = Session::empty();
    s.name = name;
    s.teacher = QStringLiteral("王老师");
    s.day = day;
    s.time = std::move(periods);
    s.location = place;
    s.oddWeek = true;
    s.evenWeek = true;
    s.firstHalf = first;
    s.secondHalf = second;
    return makeSession(s);
}

Grade grade(const QString& id, const QString& name, const QString& original, double five, double credit)
{
    // The values go in under the keys of the platform row, so the grade passes through the reader
    // instead of being filled in by hand.
    Json row = {{"xkkh", id.toStdString()}, {"kcmc", name.toStdString()}, {"xf", credit},
                {"cj", original.toStdString()}, {"jd", five}};
    return Grade::fromPmek(row);
}

ExamDto exams(const QString& id, const QString& name, const char* finalText)
{
    // The credit is fixed at 2, unlike the 5 of the mathematics grade in filled(), which shows
    // whose value a course ends up with.
    return ExamDto::fromPmek(Json{{"xkkh", id.toStdString()}, {"kcmc", name.toStdString()}, {"xf", 2}, {"kssj", finalText}});
}

// A semester as a data source fills it: two rows of one slot (one per half-term), a second
// course, a grade and an exam set.
Semester filled()
{
    Semester s(QStringLiteral("2024-2025秋冬"));
    s.addSession(weeklySession(QStringLiteral("高等数学"), 1, {1, 2}, QStringLiteral("A"), true, false), kKey);
    s.addSession(weeklySession(QStringLiteral("高等数学"), 1, {1, 2}, QStringLiteral("A"), false, true), kKey);
    s.addSession(weeklySession(QStringLiteral("英语"), 3, {3, 4}, QStringLiteral("B"), true, false), kKey);
    s.addGradeWithSemester(grade(QStringLiteral("(2024-2025-1)-MA101-0001-1"), QStringLiteral("高等数学"),
                                 QStringLiteral("90"), 4.0, 5.0),
                           kKey);
    s.addExamWithSemester(exams(QStringLiteral("(2024-2025-1)-MA101-0001-1"), QStringLiteral("高等数学"),
                                "2025年01月10日(08:00-10:00)"),
                          kKey);
    return s;
}

}  // namespace

TEST(SemesterTest, FilingSharesSessionsBetweenCourseAndList)
{
    Semester s = filled();
    // Three rows became two sessions, because the two mathematics rows differ just in their
    // half-term.
    ASSERT_EQ(s.sessions.size(), 2);
    ASSERT_EQ(s.courses.size(), 2);
    EXPECT_EQ(s.courses.keys(), (QList<QString>{QStringLiteral("2024-2025-1高等数学"), QStringLiteral("2024-2025-1英语")}));

    const CoursePtr math = s.courses.value(QStringLiteral("2024-2025-1高等数学"));
    ASSERT_EQ(math->sessions.size(), 1);
    // The pointers are compared, not the contents: a change made through the course must be
    // visible in the list as well.
    EXPECT_EQ(math->sessions[0].get(), s.sessions[0].get());
    EXPECT_TRUE(s.sessions[0]->firstHalf && s.sessions[0]->secondHalf);
    // Grade and exams complete the course made from sessions; the code reaches the sessions.
    EXPECT_EQ(math->credit, 2.0);
    // The session rows had no code. It came with the grade and the exam, and the next check shows
    // it passed on to the shared session.
    EXPECT_EQ(math->id, QStringLiteral("(2024-2025-1)-MA101-0001-1"));
    EXPECT_EQ(s.sessions[0]->id, math->id);
    EXPECT_EQ(math->exams[0].get(), s.exams[0].get());

    // A grade for a course without sessions makes a course with none.
    s.addGradeWithSemester(grade(QStringLiteral("(2024-2025-1)-PE-1"), QStringLiteral("体育"), QStringLiteral("合格"),
                                 3.0, 1.0),
                           kKey);
    EXPECT_TRUE(s.courses.value(QStringLiteral("2024-2025-1体育"))->sessions.isEmpty());
    // Mathematics has 2 from the exam, English 0 because it was made from sessions alone, and
    // sports 1 from its grade.
    EXPECT_EQ(s.courseCredit(), 3.0);  // 2 + 0 + 1
}

TEST(SemesterTest, HalfTermTimetablesAndCounts)
{
    Semester s = filled();
    // Each added session has one trait that sets it apart: not confirmed, repeating in chosen
    // weeks, or on a day number outside the week.
    SessionPtr unconfirmed = weeklySession(QStringLiteral("选修"), 5, {9}, QStringLiteral("C"), true, false);
    unconfirmed->confirmed = false;
    s.sessions.append(unconfirmed);
    SessionPtr fewWeeks = weeklySession(QStringLiteral("实验"), 2, {5, 6}, QStringLiteral("D"), true, false);
    fewWeeks->customRepeat = true;
    fewWeeks->customRepeatWeeks = {1, 2};
    s.sessions.append(fewWeeks);
    SessionPtr odd = weeklySession(QStringLiteral("讲座"), 12, {7}, QStringLiteral("E"), true, false);
    odd->evenWeek = false;
    s.sessions.append(odd);

    const auto first = s.firstHalfTimetable();
    // Indexed by weekday from 1 to 7, with index 0 present so that day numbers can be used
    // directly.
    ASSERT_EQ(first.size(), 8);
    EXPECT_EQ(first[1].size(), 1);
    EXPECT_EQ(first[3].size(), 1);
    // Day 2 holds the session with chosen weeks and day 5 the unconfirmed one; both stay out of
    // the weekly table.
    EXPECT_TRUE(first[2].isEmpty());
    EXPECT_TRUE(first[5].isEmpty());
    EXPECT_EQ(s.secondHalfTimetable()[3].size(), 0);
    // (2 periods × 2 parities) × 2 courses, plus the odd-week lecture on no weekday.
    EXPECT_EQ(s.firstHalfSessionCount(), 9.0);
    // Mathematics is the one course that runs in the second half: 2 periods × 2 parities.
    EXPECT_EQ(s.secondHalfSessionCount(), 4.0);
    EXPECT_EQ(u8(s.firstHalfName()), "秋");
    EXPECT_EQ(u8(s.secondHalfName()), "冬");
    // A name without a season pair gives an empty half-term name instead of a guess.
    EXPECT_EQ(u8(Semester(QStringLiteral("当前")).firstHalfName()), "");
}

TEST(SemesterTest, GpaAndExamOrder)
{
    Semester s(QStringLiteral("2024-2025春夏"));
    s.addGradeWithSemester(grade(QStringLiteral("(2024-2025-2)-A-1"), QStringLiteral("A"), QStringLiteral("70"), 2.0, 2.0), kKey);
    s.addGradeWithSemester(grade(QStringLiteral("(2024-2025-2)-B-1"), QStringLiteral("B"), QStringLiteral("95"), 5.0, 2.0), kKey);
    s.calculateGPA();
    // Weighted by credit: (2.0 × 2 + 5.0 × 2) / 4 = 3.5.
    EXPECT_DOUBLE_EQ(s.gpa[0], 3.5);
    EXPECT_EQ(s.credits, 4.0);
    // The grade with 95 was added second but now stands first, so a position in the list must not
    // be remembered from the time of adding.
    EXPECT_EQ(s.grades[0].hundredPoint, 95);

    // The later exam is filed first, so A can come to the front only through sorting.
    s.addExamWithSemester(exams(QStringLiteral("(2024-2025-2)-B-1"), QStringLiteral("B"), "2025-06-20 14:00-16:00"), kKey);
    s.addExamWithSemester(exams(QStringLiteral("(2024-2025-2)-A-1"), QStringLiteral("A"), "2025-06-18 08:00-10:00"), kKey);
    s.sortExams();
    EXPECT_EQ(u8(s.exams[0]->name), "A");
}

TEST(SemesterTest, MergeMatchesCoursesByCodeOrNameAndAddsNothingTwice)
{
    Semester mine = filled();
    Semester incoming(mine.name);
    // Same course under another key: merged into the existing course.
    incoming.addSession(weeklySession(QStringLiteral("高等数学"), 4, {5, 6}, QStringLiteral("A"), true, true),
                        QStringLiteral("other-key"));
    incoming.addGradeWithSemester(grade(QStringLiteral("(2024-2025-1)-PH-1"), QStringLiteral("物理"), QStringLiteral("80"),
                                        3.0, 4.0),
                                  kKey);
    incoming.addExamWithSemester(exams(QStringLiteral("(2024-2025-1)-MA101-0001-1"), QStringLiteral("高等数学"),
                                       "2025年01月10日(08:00-10:00)"),
                                 kKey);

    mine.mergePartialFrom(incoming);
    // Mathematics and English were there and physics is new. The incoming mathematics is matched
    // by its code or name, and its different key is not taken over.
    EXPECT_EQ(mine.courses.size(), 3);
    EXPECT_FALSE(mine.courses.contains(QStringLiteral("other-key高等数学")));
    const CoursePtr math = mine.courses.value(QStringLiteral("2024-2025-1高等数学"));
    // The Thursday session joins the Monday one, since it is another slot of the same course.
    EXPECT_EQ(math->sessions.size(), 2);
    EXPECT_EQ(math->exams.size(), 1);  // the same exam is not added again
    EXPECT_EQ(mine.sessions.size(), 3);
    EXPECT_EQ(mine.grades.size(), 2);
    EXPECT_EQ(mine.exams.size(), 1);
    // Taken from the grades, 5 for mathematics and 4 for physics, not from the course credit that
    // the exam changed.
    EXPECT_EQ(mine.credits, 9.0);

    // Merging the same data again must leave the stored form unchanged, because a refresh can
    // deliver the same part more than once.
    const Json once = mine.toJson();
    mine.mergePartialFrom(incoming);
    EXPECT_EQ(mine.toJson(), once);
}

TEST(SemesterTest, CarryOverOnlyIntoEmptyTimetables)
{
    QList<Semester> old = {filled(), Semester(QStringLiteral("2023-2024春夏"))};
    QList<Semester> fresh = {Semester(QStringLiteral("2024-2025秋冬")), Semester(QStringLiteral("2023-2024春夏")),
                             filled()};
    // Renamed so that no old semester matches it. The second semester does have a match, but one
    // without sessions, so there is nothing to carry over.
    fresh[2].name = QStringLiteral("2025-2026秋冬");
    // The new list comes first and is changed in place. The result names the semesters that
    // received a timetable, not those that were merely matched.
    const QStringList carried = carryOverTimetablesFrom(fresh, old);
    EXPECT_EQ(carried, QStringList{QStringLiteral("2024-2025秋冬")});
    EXPECT_EQ(fresh[0].sessions.size(), 2);
    EXPECT_TRUE(fresh[1].sessions.isEmpty());

    // A new semester that has sessions keeps its own.
    QList<Semester> withOwn = {filled()};
    // Cut to one session so that keeping its own can be told apart from receiving the two old
    // ones.
    withOwn[0].sessions.resize(1);
    EXPECT_TRUE(carryOverTimetablesFrom(withOwn, old).isEmpty());
    EXPECT_EQ(withOwn[0].sessions.size(), 1);
}

TEST(SemesterTest, StoredFormRoundTripKeepsCourseOrder)
{
    Semester s = filled();
    // The dates are the start and end of each half-term. The first time entry is empty because
    // periods are numbered from 1. An exchange key joins two dates of eight digits each.
    s.addKvuCalendar(Json::parse(R"({"startEnd": ["20240909", "20241103", "20241104", "20241229"],
        "sessionTime": [[], ["08:00", "08:45"], ["08:50", "09:35"]],
        "holiday": {"20241001": "国庆节"}, "exchange": {"2024100720240929": "调休"}})"));
    // Insert a course whose key sorts before the others.
    s.addGradeWithSemester(grade(QStringLiteral("(2024-2025-1)-AA-1"), QStringLiteral("0先修"), QStringLiteral("85"), 3.5, 1.0), kKey);

    const Json j = s.toJson();
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) {
        keys.push_back(it.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "courses", "exams", "sessions", "grades", "gpa", "credits",
                                              "sessionToTime", "dayOfWeekToDays", "holidays", "exchanges"}));
    // Times are stored as minutes since midnight: 8 × 60 = 480, and 45 minutes later 525.
    EXPECT_EQ(j["sessionToTime"][1], Json::array({480, 525}));
    // The indexes are half-term, week parity, weekday and position. 9 September 2024 is a Monday,
    // hence weekday 1.
    EXPECT_EQ(j["dayOfWeekToDays"][0][0][1][0], "2024-09-09T00:00:00.000");
    EXPECT_EQ(j["holidays"]["2024-10-01T00:00:00.000"], "国庆节");
    // The second date of the joined key becomes the stored key and the first its value, so the
    // order is turned round.
    EXPECT_EQ(j["exchanges"]["2024-09-29T00:00:00.000"], "2024-10-07T00:00:00.000");

    const Semester back = Semester::fromJson(j);
    EXPECT_EQ(back.courses.keys(), s.courses.keys());
    // Writing the copy again must give the same JSON, which covers the calendar tables and lists
    // as well as the courses.
    EXPECT_EQ(back.toJson(), j);
    // After reading back, the list and the courses hold separate copies.
    EXPECT_NE(back.sessions[0].get(), back.courses.value(back.courses.keys()[0])->sessions[0].get());
}

TEST(SemesterTest, StoredFormToleratesDamage)
{
    // The record has no name, and the reader then uses the current time as the name. A fixed clock
    // makes that text predictable.
    ManualClock clock(DateTime::local(2024, 3, 31, 3, 30));
    Clock::install(&clock);
    const Semester s = Semester::fromJson(Json::parse(R"({
        "courses": {"k1": {"name": "x"}, "k2": 7},
        "exams": [{"time": ["2024-06-03T08:00:00.000"]}, "x"],
        "sessions": [{"time": []}, {"time": [1]}],
        "grades": [{"id": ""}, {"id": "G"}],
        "gpa": [3.9, 3.8, 92.0],
        "credits": "12.5",
        "sessionToTime": [[], [480, 525], "x"],
        "dayOfWeekToDays": [[[[], ["20240909", "bad", "2024-09-16"]]], 5],
        "holidays": {"20241001": "国庆节", "bad": "x", "20241002": [1]},
        "exchanges": {"20241007": "20240929", "20241008": "soon"}})"));
    // Clock holds a pointer to the local object, so it is taken back before the test ends.
    Clock::install(nullptr);

    EXPECT_EQ(u8(s.name), "2024-03-31T03:30:00.000");
    EXPECT_EQ(s.courses.keys(), QList<QString>{QStringLiteral("k1")});
    // One exam has a start without an end and the other is not an object, so neither is kept.
    EXPECT_TRUE(s.exams.isEmpty());
    EXPECT_EQ(s.sessions.size(), 1);
    EXPECT_EQ(s.grades.size(), 1);
    // Three numbers are an older form: 0.0 is inserted as the third value and 92.0 moves to the
    // last slot.
    EXPECT_EQ(s.gpa, (QList<double>{3.9, 3.8, 0.0, 92.0}));
    EXPECT_EQ(s.credits, 12.5);
    ASSERT_EQ(s.sessionToTime.size(), 3);
    EXPECT_EQ(s.clockRangeOf(1, 1), QStringLiteral("08:00 - 08:45"));
    // The damaged entry stays as an empty one. Removing it would shift later entries to the wrong
    // period number.
    EXPECT_TRUE(s.sessionToTime[2].isEmpty());
    // A damaged day table is fitted to 2 × 2 × 8 slots.
    ASSERT_EQ(s.dayOfWeekToDays.size(), 2);
    ASSERT_EQ(s.dayOfWeekToDays[1].size(), 2);
    ASSERT_EQ(s.dayOfWeekToDays[0][0].size(), 8);
    // Both date forms are read and "bad" is skipped, so the remaining dates keep their order.
    EXPECT_EQ(s.dayOfWeekToDays[0][0][1], (QList<QDate>{QDate(2024, 9, 9), QDate(2024, 9, 16)}));
    // One holiday has an unreadable date and another a value that is not text. In the exchanges,
    // the entry with an unreadable target date is dropped.
    EXPECT_EQ(s.holidays.size(), 1);
    EXPECT_EQ(s.exchanges.size(), 1);
    // Building the periods walks the repaired tables, so a missing row or slot would show up here.
    EXPECT_NO_THROW(s.periods());

    EXPECT_EQ(Semester::fromJson(Json{{"gpa", {1, 2, 3, 4, 5}}}).gpa, (QList<double>{0.0, 0.0, 0.0, 0.0}));
    // An empty list is replaced by the default table of 16 entries, while a list with entries
    // keeps its own length, as the three above show.
    EXPECT_EQ(Semester::fromJson(Json{{"sessionToTime", Json::array()}}).sessionToTime.size(), 16);
}

TEST(SemesterTest, PeriodCacheIsDroppedByChanges)
{
    Semester s = filled();
    s.addKvuCalendar(Json::parse(R"({"startEnd": ["20240909", "20241103", "20241104", "20241229"],
                                     "sessionTime": [[], ["08:00", "08:45"], ["08:50", "09:35"]]})"));
    const auto first = s.periods();
    // Without a change in between, the same list object is handed out again.
    EXPECT_EQ(s.periods().get(), first.get());

    // Each entry calls a different changing method. Sorting and merging an empty semester must
    // drop the cache too, whether or not they alter any data.
    std::vector<std::function<void()>> changes = {
        [&] { s.addSession(weeklySession(QStringLiteral("新课"), 2, {1}, QStringLiteral("Z"), true, false), kKey); },
        [&] { s.sortExams(); },
        [&] { s.addGradeWithSemester(grade(QStringLiteral("(2024-2025-1)-N-1"), QStringLiteral("N"), QStringLiteral("80"), 3.0, 1.0), kKey); },
        [&] { s.addExamWithSemester(exams(QStringLiteral("(2024-2025-1)-N-1"), QStringLiteral("N"), "2025-01-11 08:00-10:00"), kKey); },
        [&] { s.mergePartialFrom(Semester(s.name)); },
        [&] { s.addKvuCalendar(Json::parse(R"({"startEnd": ["20240909", "20241103", "20241104", "20241229"],
                                              "sessionTime": [[], ["09:00", "09:45"]]})")); },
    };
    // Holding the old list keeps its memory in use, so a rebuilt list cannot land at the same
    // address and look unchanged.
    auto previous = first;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(i);
        changes[i]();
        const auto rebuilt = s.periods();
        EXPECT_NE(rebuilt.get(), previous.get());
        previous = rebuilt;
    }
    // A failing calendar also drops the cache, and keeps the tables.
    EXPECT_THROW(s.addKvuCalendar(Json{{"startEnd", Json::array()}}), std::exception);
    EXPECT_NE(s.periods().get(), previous.get());
    EXPECT_EQ(s.clockRangeOf(1, 1), QStringLiteral("09:00 - 09:45"));
}

// A stored element that cannot be read leaves a warning line for the diagnostics page.
TEST(SemesterTest, UnreadableElementWarningReachesTheDiagnosticLog)
{
    ScratchDir dir;
    DiagnosticLogService& log = DiagnosticLogService::instance();
    // The log service is one shared object. Its folders are redirected before the reset, so the
    // reset and the new lines apply to the scratch folder.
    log.setFoldersForTesting(dir.path(), dir.path());
    log.resetForTesting();
    // Throwing and catching by the base type matches how a reader reports a failure; the log must
    // still name FormatException, the actual type.
    try {
        throw FormatException(QStringLiteral("成绩缺少选课课号 xkkh"));
    } catch (const std::exception& e) {
        recordModelWarning(QStringLiteral("本地学期缓存"), QStringLiteral("parseGrade"), e);
    }
    // The text is copied out first, so the checks below do not depend on the service after its
    // folders are changed.
    const QString text = log.currentText();
    // Flushing comes before the folders are switched, so that waiting lines go to the scratch
    // folder and not elsewhere.
    log.flush();
    log.setFoldersForTesting(QString(), QString());
    // On failure the whole log text is printed, which shows whether the line is missing or just
    // formatted differently.
    EXPECT_TRUE(text.contains(QStringLiteral("level=warning"))) << u8(text);
    EXPECT_TRUE(text.contains(QStringLiteral("module=本地学期缓存")));
    EXPECT_TRUE(text.contains(QStringLiteral("operation=parseGrade")));
    EXPECT_TRUE(text.contains(QStringLiteral("FormatException")));
    EXPECT_TRUE(text.contains(QStringLiteral("成绩缺少选课课号 xkkh")));
}
