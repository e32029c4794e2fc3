/*
 * Checks the helpers behind a full refresh without any server: turning module texts into states,
 * progress reports, the retry rule and the timetable's empty-day stamp. The report tests give
 * attachEverythingProgress local containers and a callback that collects tuples, then call the
 * function it returns with a module's index and its failure, if it had one. Those calls play the
 * part of modules finishing, so their order decides what a report may show. The containers must
 * outlive that function, because later calls read them again.
 */
#include "common/qt_print.h"

#include "http/kvuServices/exceptions.h"
#include "http/retry_helper.h"
#include "http/spider.h"
#include "http/timetable_fetch_policy.h"
#include "model/grade.h"
#include "model/semester.h"
#include "model/todo.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Stands in for the academic records: only what the progress reports look at.
struct FakeSemester {
    QString name;
    // One entry in `sessions` is enough to keep a semester in a report; a semester with nothing in
    // it is dropped. The reports' code is generic over the semester type, so these members must
    // keep the names it reads.
    QList<int> grades, sessions, exams;
    QMap<QString, int> courses;
};

// The position in this list is the module's index, used both in the calls to `done` and in item2
// of a report: 0 is the calendar, 1 the timetable, 2 the exams, 3 the grades. Reordering the
// labels changes what the tests mean.
const QStringList kLabels{QStringLiteral("校历"), QStringLiteral("课表"), QStringLiteral("考试"), QStringLiteral("成绩"),
                          QStringLiteral("主修"), QStringLiteral("作业"), QStringLiteral("素拓")};

using Result = Tuple7<LoginResult, QList<FailureText>, QList<FakeSemester>, QList<int>, QList<double>,
                      QMap<QDate, QString>, QList<int>>;

} // namespace

TEST(ModuleStatuses, FromModuleTexts)
{
    const QStringList labels{QStringLiteral("课表"), QStringLiteral("考试"), QStringLiteral("成绩"), QStringLiteral("作业")};
    // One text for each outcome: no text is success, a text saying the query is in progress is
    // pending, and other text is a failure. A refresh that fell back on cached data also counts as
    // failed, although it has data to show.
    const QList<FailureText> texts{std::nullopt, QStringLiteral("考试查询进行中"), QStringLiteral("成绩查询出错：超时"),
                                   degradedRefreshText(QStringLiteral("作业：使用缓存"))};
    const QList<ModuleFetchStatus> statuses = moduleStatusesFromErrors(texts, labels);
    ASSERT_EQ(statuses.size(), 4);
    EXPECT_EQ(statuses[0], (ModuleFetchStatus{QStringLiteral("课表"), FetchModuleState::success}));
    EXPECT_EQ(statuses[1].state, FetchModuleState::pending);
    EXPECT_EQ(statuses[2].state, FetchModuleState::failed);
    EXPECT_EQ(statuses[3].state, FetchModuleState::failed);

    // Six texts against seven labels cannot be paired by position, so the result is empty rather
    // than a partial list.
    EXPECT_TRUE(moduleStatusesFromErrors(QList<FailureText>(6), kLabels).isEmpty());
}

TEST(EverythingProgressReports, FollowTheModulesAsTheyFinish)
{
    // The first semester has a grade and would be worth showing, so the empty item3 below can only
    // come from the semesters being held back, not from the filter on empty ones.
    QList<FakeSemester> semesters{{QStringLiteral("2024-2025秋冬"), {1}, {}, {}, {}},
                                  {QStringLiteral("2023-2024春夏"), {}, {}, {}, {}}};
    QList<int> grades{90};
    LoginResult loginErrors{std::nullopt, std::nullopt, std::nullopt};
    QList<double> major{3.5, 20.0};
    QMap<QDate, QString> special{{QDate(2025, 1, 1), QStringLiteral("元旦")}};
    QList<int> todos;
    std::vector<Result> reports;
    // The index list names the modules that must all finish before semesters are reported; here it
    // is the calendar, timetable, exams and grades.
    auto done = attachEverythingProgress(kLabels, grades, loginErrors, major,
                                         [&](const Result& r) { reports.push_back(r); }, QList<int>{0, 1, 2, 3},
                                         semesters, special, todos);

    // The timetable alone: still shown as running, since semesters are not ready.
    done(1, std::nullopt);
    // A fatal check, since the lines below index the first report.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].item2[1], QStringLiteral("课表查询进行中"));
    EXPECT_EQ(reports[0].item2[2], QStringLiteral("考试查询进行中"));
    EXPECT_TRUE(reports[0].item3.isEmpty());
    EXPECT_TRUE(reports[0].item6.isEmpty());

    // A failed calendar: no semesters and no special dates, whatever else finished.
    done(0, QStringLiteral("超时"));
    done(2, std::nullopt);
    done(3, degradedRefreshText(QStringLiteral("成绩：使用缓存")));
    EXPECT_EQ(reports.back().item2[0], QStringLiteral("校历查询出错：超时"));
    // A degraded refresh is reported as an error that wraps its whole text, so the reader still
    // learns that the cache was used.
    EXPECT_EQ(reports.back().item2[3], QStringLiteral("成绩查询出错：") + degradedRefreshText(QStringLiteral("成绩：使用缓存")));
    // All four required modules have finished by now, yet the failed calendar keeps the semesters
    // back. Grades and login errors do not depend on it and pass through.
    EXPECT_TRUE(reports.back().item3.isEmpty());
    EXPECT_TRUE(reports.back().item6.isEmpty());
    EXPECT_EQ(reports.back().item4, grades);
    EXPECT_EQ(reports.back().item1, loginErrors);
}

TEST(EverythingProgressReports, ReadySemestersCarryDataAndTheLastModuleSendsNothing)
{
    QList<FakeSemester> semesters{{QStringLiteral("2024-2025秋冬"), {}, {}, {}, {}}, {QStringLiteral("2024-2025春夏"), {}, {}, {}, {}}};
    QList<int> grades, todos;
    LoginResult loginErrors{std::nullopt};
    QList<double> major{0, 0};
    QMap<QDate, QString> special{{QDate(2025, 5, 1), QStringLiteral("劳动节")}};
    std::vector<Result> reports;
    // With only 0 and 1 required, the semesters become ready at the second call, while five
    // modules are still running.
    auto done = attachEverythingProgress(kLabels, grades, loginErrors, major,
                                         [&](const Result& r) { reports.push_back(r); }, QList<int>{0, 1},
                                         semesters, special, todos);
    done(0, std::nullopt);
    EXPECT_EQ(reports.back().item6.size(), 1);
    // The live containers are read when each report is made.
    semesters[1].sessions << 1;
    done(1, std::nullopt);
    // Only the second semester got a session, so the empty first one is filtered out. The
    // timetable's text is cleared at the same moment, because its data can now be shown.
    ASSERT_EQ(reports.back().item3.size(), 1);
    EXPECT_EQ(reports.back().item3[0].name, QStringLiteral("2024-2025春夏"));
    EXPECT_EQ(reports.back().item2[1], FailureText());

    for (int i = 2; i < 6; ++i)
        done(i, std::nullopt);
    // Six of the seven modules are done here. The seventh call must leave the count unchanged:
    // once all have finished there is no progress left to report.
    const auto before = reports.size();
    done(6, std::nullopt);
    EXPECT_EQ(reports.size(), before);
}

TEST(RetryAfterLogin, PhrasesAndSessionExpiry)
{
    struct Row {
        std::exception_ptr error;
        bool expected;
    };
    // Connection faults, time-outs, a missing value and an expired session are worth another try
    // after signing in. The built-in phrases match in any case, as the SOCKETEXCEPTION row shows.
    // An expired login, a malformed reply and a null pointer are not retried.
    const Row rows[] = {
        {std::make_exception_ptr(SocketException(QStringLiteral("Connection refused"))), true},
        {std::make_exception_ptr(ExceptionWithMessage(QStringLiteral("xx SOCKETEXCEPTION yy"))), true},
        {std::make_exception_ptr(SessionExpiredException(QString())), true},
        {std::make_exception_ptr(requestTimeout()), true},
        {std::make_exception_ptr(MissingValueError(QStringLiteral("String"))), true},
        {std::make_exception_ptr(ExceptionWithMessage(QStringLiteral("会话已过期"))), true},
        {std::make_exception_ptr(LoginExpiredException(QStringLiteral("教务网：登录态已失效"))), false},
        {std::make_exception_ptr(ExceptionWithMessage(QStringLiteral("教务网成绩接口：接口返回格式异常"))), false},
        {nullptr, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(shouldRetryAfterLogin(row.error), row.expected) << errorTextForm(row.error).toStdString();
    // Phrases passed by the caller are matched with regard to case, so "Rate" does not match "rate
    // limited".
    EXPECT_TRUE(shouldRetryAfterLogin(QStringLiteral("限流 Rate"), {QStringLiteral("限流")}));
    EXPECT_FALSE(shouldRetryAfterLogin(QStringLiteral("rate limited"), {QStringLiteral("Rate")}));

    const Tuple<std::exception_ptr, int> retryable{std::make_exception_ptr(requestTimeout()), 0};
    const Tuple<std::exception_ptr, int> final{std::make_exception_ptr(ExceptionWithMessage(QStringLiteral("格式异常"))), 0};
    const Tuple<std::exception_ptr, int> ok{nullptr, 1};
    // The very same exception pointer comes back, not a copy of its text; a final error and a
    // success both give null.
    EXPECT_EQ(getRetryableTupleError(retryable), retryable.item1);
    EXPECT_FALSE(getRetryableTupleError(final));
    EXPECT_FALSE(getRetryableTupleError(ok));
}

TEST(TimetableFetchPolicy, KeysAndKnownEmptyStamp)
{
    // The number before the bar picks the half of the year, so "2|夏" with "2024-2025" gives
    // "2024-2025-2"; the season's name is dropped here but kept in the stamp key below.
    EXPECT_EQ(TimetableFetchPolicy::semesterKeyForSeason(QStringLiteral("2|夏"), QStringLiteral("2024-2025")), QStringLiteral("2024-2025-2"));
    EXPECT_EQ(TimetableFetchPolicy::semesterKeyForSeason(QStringLiteral("1|冬"), QStringLiteral("2024-2025")), QStringLiteral("2024-2025-1"));
    EXPECT_EQ(TimetableFetchPolicy::emptyStampKey(QStringLiteral("2024-2025"), QStringLiteral("1|秋")),
              QStringLiteral("pmek_TimetableEmptyAt_2024-2025__1|秋"));
    EXPECT_EQ(TimetableFetchPolicy::localDayStamp(DateTime::local(2025, 3, 7, 23, 59)), QStringLiteral("2025-03-07"));

    const QString today = QStringLiteral("2025-03-07");
    // A skip needs a stamp equal to today and a false second argument. Yesterday's stamp has run
    // out, and two empty strings do not count as a match even though they are equal.
    EXPECT_TRUE(TimetableFetchPolicy::shouldSkipKnownEmptyTimetable(today, false, today));
    EXPECT_FALSE(TimetableFetchPolicy::shouldSkipKnownEmptyTimetable(today, true, today));
    EXPECT_FALSE(TimetableFetchPolicy::shouldSkipKnownEmptyTimetable(QStringLiteral("2025-03-06"), false, today));
    EXPECT_FALSE(TimetableFetchPolicy::shouldSkipKnownEmptyTimetable(QString(), false, QString()));
    EXPECT_FALSE(TimetableFetchPolicy::shouldSkipKnownEmptyTimetable(std::nullopt, false, today));
}

TEST(EverythingProgressReports, WorkWithTheAcademicRecords)
{
    QList<Semester> semesters{Semester(QStringLiteral("2024-2025秋冬")), Semester(QStringLiteral("2024-2025春夏"))};
    // The same rules applied to the real Semester type: one default grade makes the first semester
    // count as filled, the second stays empty and is dropped. Only module 0 is required, so a
    // single call releases them.
    semesters[0].grades.append(Grade());
    QList<Grade> grades;
    QList<Todo> todos;
    LoginResult loginErrors{std::nullopt};
    QList<double> major{0, 0};
    QMap<QDate, QString> special;
    std::vector<RefreshResult> reports;
    auto done = attachEverythingProgress(kLabels, grades, loginErrors, major,
                                         [&](const RefreshResult& r) { reports.push_back(r); }, QList<int>{0},
                                         semesters, special, todos);
    done(0, std::nullopt);
    ASSERT_EQ(reports.size(), 1u);
    ASSERT_EQ(reports[0].item3.size(), 1);
    EXPECT_EQ(reports[0].item3[0].name, QStringLiteral("2024-2025秋冬"));
}
