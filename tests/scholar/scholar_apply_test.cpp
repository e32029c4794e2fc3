// Merging fetched results into the student record: grade keys and the course-code mapping,
// modules that keep their data, semester merging and order, practice credits and the GPA
// figures.

#include "scholar_test_support.h"

#include "common/test_support.h"

#include "http/kvuServices/exceptions.h"
#include "mod/option_controller.h"
#include "model/option.h"
#include "model/scholar.h"
#include "utils/locator.h"

#include <QCoroTask>

#include <gtest/gtest.h>

namespace {

// In both ids the fourteen characters "(2023-2024-1)-" stand before an eight-character course
// code, so without a mapping their grade keys are MATH1001 and MATH1002. They differ in nothing
// but that code, which lets a single mapping row decide whether their grades share a list.
const QString kMath1001 = QStringLiteral("(2023-2024-1)-MATH1001-0001-1");
const QString kMath1002 = QStringLiteral("(2023-2024-1)-MATH1002-0001-1");

// Builds the old-code-to-new-code map that gradeKey takes. Rows go in one after another, so a
// repeated source code keeps its last target.
QMap<QString, QString> mapping(std::initializer_list<std::pair<QString, QString>> rows)
{
    QMap<QString, QString> out;
    for (const auto& [from, to] : rows) {
        out.insert(from, to);
    }
    return out;
}

// A fetch result with no sign-on errors and, by default, seven modules that report no failure. The
// texts are positional: index 1 is the timetable, 3 the grades, 4 the major figures and 5 the
// homework. The data items stay empty until a test fills them, so a module can succeed here and
// still deliver nothing.
RefreshResult resultWith(QList<FailureText> moduleTexts = QList<FailureText>(7, std::nullopt))
{
    RefreshResult r;
    r.item1 = {std::nullopt, std::nullopt};
    r.item2 = std::move(moduleTexts);
    return r;
}

// Keeps the order of the list, because the order of the attempts is what the tests compare, not
// just the set of scores.
QList<int> scoresOf(const QList<Grade>& grades)
{
    QList<int> out;
    for (const Grade& g : grades) {
        out.append(g.hundredPoint);
    }
    return out;
}

// Names in list order, so that one comparison covers both which semesters are present and how they
// are sorted.
QStringList namesOf(const QList<Semester>& semesters)
{
    QStringList out;
    for (const Semester& s : semesters) {
        out.append(s.name);
    }
    return out;
}

// Registers the shared settings record with these course-code rows for the test's lifetime.
class RegisteredOption {
public:
    // Ownership of the record passes to the locator under the tag "option", and the pointer that
    // comes back is kept so that the rows can still be changed.
    explicit RegisteredOption(std::vector<CourseIdMap> rows)
    {
        auto option = std::make_unique<Option>();
        option->courseIdMappingList.assign(std::move(rows));
        m_option = Locator::put<Option>(std::move(option), QStringLiteral("option"));
    }
    // Takes the record out again at the end of the scope; otherwise its mapping would still be
    // found by whatever looks up "option" next.
    ~RegisteredOption() { Locator::remove<Option>(QStringLiteral("option")); }
    // Gives access to the registered record itself, so a test can edit the mapping between two
    // calculations.
    Option& option() { return *m_option; }

private:
    // Borrowed from the locator and valid until the destructor removes the record.
    Option* m_option;
};

}  // namespace

// Checks gradeKey on its own. An ordinary code becomes the key by itself, while the PPAE and 401B
// codes keep their term in front, so the same PPAE0010 taken in two school years gives two keys
// and the attempts are not joined.
TEST(GradeKey, CourseCodeTermQualifiedCodesAndOneStepMapping)
{
    // The target of the first row is the source of the second. Following the chain to its end
    // would turn MATH1001 into MATH1003; the expected single step stops at MATH1002.
    const auto chain = mapping({{"MATH1001", "MATH1002"}, {"MATH1002", "MATH1003"}});
    struct Case {
        QString id;
        QMap<QString, QString> mapping;
        // An empty optional means that the id yields no key. "ABCDEFGHIJKLMNMATH10" is such an id:
        // the code would fill characters 15 to 22, and the id has just 20.
        std::optional<QString> key;
    };
    const std::vector<Case> cases = {
        {kMath1001, {}, QStringLiteral("MATH1001")},
        {QStringLiteral("(2023-2024-1)-PPAE0010-0001-1"), {}, QStringLiteral("(2023-2024-1)-PPAE0010")},
        {QStringLiteral("(2024-2025-1)-PPAE0010-0001-1"), {}, QStringLiteral("(2024-2025-1)-PPAE0010")},
        {QStringLiteral("(2023-2024-1)-401B0010-0002-1"), {}, QStringLiteral("(2023-2024-1)-401B0010")},
        // A mapped key is not mapped again.
        {kMath1001, chain, QStringLiteral("MATH1002")},
        {kMath1002, chain, QStringLiteral("MATH1003")},
        // Without the usual parentheses the code is read from its place in the id.
        {QStringLiteral("ABCDEFGHIJKLMNMATH1001XY"), {}, QStringLiteral("MATH1001")},
        {QStringLiteral("ABCDEFGHIJKLMNPPAE0010XY"), {}, QStringLiteral("ABCDEFGHIJKLMNPPAE0010")},
        {QStringLiteral("ABCDEFGHIJKLMNMATH10"), {}, std::nullopt},
        {QString(), {}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Scholar::gradeKey(c.id, c.mapping), c.key) << c.id.toStdString();
    }
}

// The order of attempts within a course carries meaning: gpa counts the first attempt and
// aboardGpa the best one. A recomputation that sorted the kept list by score would move 82 to the
// front and change gpa[3] from 55 to 82.
TEST(ScholarApply, FirstAttemptStaysFirstAcrossRecomputations)
{
    Scholar s;
    RefreshResult r = resultWith();
    // Two attempts under one id, in the order in which they were taken. Each carries 3.0 credits,
    // yet the expected total is 3.0 and not 6.0, since both belong to the same course.
    r.item4 = {makeGrade(kMath1001, 55, 3.0, 0.0), makeGrade(kMath1001, 82, 3.0, 3.6)};
    s._applyFetchResult(r);

    ASSERT_EQ(s.grades.keys(), QStringList{QStringLiteral("MATH1001")});
    EXPECT_EQ(scoresOf(s.grades.value(QStringLiteral("MATH1001"))), (QList<int>{55, 82}));
    EXPECT_DOUBLE_EQ(s.gpa[3], 55.0);
    EXPECT_DOUBLE_EQ(s.aboardGpa[3], 82.0);
    EXPECT_DOUBLE_EQ(s.credit, 3.0);

    // A later run in which grades failed, and a recalculation, recompute from the kept lists:
    // the first attempt must still be the one counted by gpa.
    s._applyFetchResult(resultWith({std::nullopt, std::nullopt, std::nullopt,
                                    QStringLiteral("成绩查询出错：超时"), std::nullopt, std::nullopt, std::nullopt}));
    // The recalculation groups the grades again from the stored lists, so it is a second chance to
    // lose the order of the attempts.
    await(s.recalculateGpa());
    EXPECT_EQ(scoresOf(s.grades.value(QStringLiteral("MATH1001"))), (QList<int>{55, 82}));
    EXPECT_DOUBLE_EQ(s.gpa[3], 55.0);
    EXPECT_DOUBLE_EQ(s.aboardGpa[3], 82.0);
}

// An id that gives no key must not spoil the rest of a fetch, and an empty fetch must not wipe
// grades that are already held.
TEST(ScholarApply, GradesWithoutKeyAreSkippedAndNoGradesKeepsTheMap)
{
    Scholar s;
    RefreshResult r = resultWith();
    // "short" is too short to hold a course code, so that grade is dropped while the valid one
    // beside it is kept.
    r.item4 = {makeGrade(QStringLiteral("short"), 90), makeGrade(kMath1001, 90, 2.0, 4.5)};
    s._applyFetchResult(r);
    EXPECT_EQ(s.grades.keys(), QStringList{QStringLiteral("MATH1001")});

    // No grades at all: the map stays, the figures are recomputed from it.
    s.credit = 99.0;
    // Wrong figures are planted on purpose: getting 2.0 credits and 90 back proves that they were
    // computed again from the map and not merely left alone.
    s.gpa = {0, 0, 0, 0};
    // The grades module reports success here but delivers no list, and that alone does not clear
    // the map.
    s._applyFetchResult(resultWith());
    EXPECT_EQ(s.grades.keys(), QStringList{QStringLiteral("MATH1001")});
    EXPECT_DOUBLE_EQ(s.credit, 2.0);
    EXPECT_DOUBLE_EQ(s.gpa[3], 90.0);

    // An empty map sets credit to 0 and leaves both GPA lists alone.
    Scholar empty;
    // With no grades to average, the two kinds of figure part ways: credit goes from 5.0 to 0,
    // while gpa keeps 1, 2, 3, 4.
    empty.credit = 5.0;
    empty.gpa = {1, 2, 3, 4};
    empty._applyFetchResult(resultWith());
    EXPECT_DOUBLE_EQ(empty.credit, 0.0);
    EXPECT_EQ(empty.gpa, (QList<double>{1, 2, 3, 4}));
}

// The mapping is looked up each time the grades are grouped, so adding or removing a row takes
// effect at the next apply or recalculation without a new fetch.
TEST(ScholarApply, CourseCodeMappingFromTheSettingsRecordAndItsRecalculation)
{
    RefreshResult r = resultWith();
    r.item4 = {makeGrade(kMath1001, 70), makeGrade(kMath1002, 90)};

    {
        // Nothing registered: no mapping, and no failure.
        Scholar s;
        s._applyFetchResult(r);
        EXPECT_EQ(s.grades.keys(), (QStringList{QStringLiteral("MATH1001"), QStringLiteral("MATH1002")}));
    }

    Scholar s;
    // Registered only after the unmapped case above has run, and in force until the test ends.
    RegisteredOption option({{QStringLiteral("MATH1001"), QStringLiteral("MATH1002"), QString()}});
    s._applyFetchResult(r);
    // MATH1001 now leads to MATH1002, so the two courses share one list, with 70 before 90 as they
    // were delivered.
    EXPECT_EQ(s.grades.keys(), QStringList{QStringLiteral("MATH1002")});
    EXPECT_EQ(scoresOf(s.grades.value(QStringLiteral("MATH1002"))), (QList<int>{70, 90}));

    // The user removes the row: a recalculation splits the lists again.
    option.option().courseIdMappingList.assign({});
    // Splitting works because each grade keeps its own id: the keys are derived from those ids
    // again, not from the key under which the merged list was stored.
    await(s.recalculateGpa());
    EXPECT_EQ(s.grades.keys(), (QStringList{QStringLiteral("MATH1001"), QStringLiteral("MATH1002")}));

    // A grade without a key stops the recalculation before anything changes.
    s.grades[QStringLiteral("broken")] = {makeGrade(QStringLiteral("short"), 10)};
    // A copy from before the call, to show that the exception leaves the grouping as it was.
    const auto before = s.grades;
    // Stricter than applying a fetch, which skips a grade without a key: here the grades are the
    // student's stored ones, and skipping one would drop it from the record.
    EXPECT_ANY_THROW(await(s.recalculateGpa()));
    EXPECT_EQ(s.grades.keys(), before.keys());
}

// There are two sources for the mapping, and the settings controller wins over the shared record
// when both are registered. Applying a fetch and recalculating must pick the same one, or the keys
// would change between the two.
TEST(ScholarApply, CourseCodeMappingIsReadThroughTheSettingsControllerThenTheSharedRecord)
{
    RefreshResult r = resultWith();
    r.item4 = {makeGrade(kMath1001, 70), makeGrade(kMath1002, 90)};
    // The controller's record and the shared record map MATH1001 apart, so the keys tell which
    // one was read.
    Option controllerRecord;
    // Declared outside the loop, so it outlives each controller that is built from it.
    controllerRecord.courseIdMappingList.assign({{QStringLiteral("MATH1001"), QStringLiteral("CTRL1001"), QString()}});
    const std::vector<CourseIdMap> sharedRows = {{QStringLiteral("MATH1001"), QStringLiteral("OPTN1001"), QString()}};

    struct Case {
        const char* what;
        bool controller;
        bool sharedRecord;
        QStringList keys;
    };
    // The expected keys are in alphabetical order because the grades sit in a sorted map: CTRL1001
    // comes before MATH1002, and OPTN1001 after it.
    const std::vector<Case> cases = {
        {"settings controller registered", true, true, {QStringLiteral("CTRL1001"), QStringLiteral("MATH1002")}},
        {"only the shared record \"option\"", false, true, {QStringLiteral("MATH1002"), QStringLiteral("OPTN1001")}},
        {"neither", false, false, {QStringLiteral("MATH1001"), QStringLiteral("MATH1002")}},
    };
    for (const Case& c : cases) {
        // Declared inside the loop so that its registration ends with the pass; an optional lets
        // the last case run without any record.
        std::optional<RegisteredOption> shared;
        if (c.sharedRecord) {
            shared.emplace(sharedRows);
        }
        if (c.controller) {
            Locator::put(std::make_unique<OptionController>(controllerRecord), OptionController::locatorTag);
        }
        Scholar s;
        s._applyFetchResult(r);
        EXPECT_EQ(s.grades.keys(), c.keys) << c.what;
        await(s.recalculateGpa());
        EXPECT_EQ(s.grades.keys(), c.keys) << c.what << " (recalculated)";
        // The controller has no scope object to remove it. If it stayed, the next pass would read
        // CTRL1001 instead of the shared record's OPTN1001.
        Locator::remove<OptionController>(OptionController::locatorTag);
    }
}

// When the timetable fails, what did arrive is merged with what was held: no old semester is lost,
// namesakes become one, and the result is sorted again.
TEST(ScholarApply, FailedTimetableMergesSemestersNewestFirst)
{
    // Both a failure and a timetable still pending count as failed.
    for (const QString& text : {QStringLiteral("课表查询出错：接口返回空响应"), QStringLiteral("课表查询进行中")}) {
        Scholar s;
        s.semesters = {makeSemester(QStringLiteral("2024-2025秋冬"), 1), makeSemester(QStringLiteral("夏季短学期")),
                       makeSemester(QStringLiteral("2023-2024秋冬"))};
        // The text sits at index 1, the timetable's place, and its presence is what selects
        // merging over replacing.
        RefreshResult r = resultWith({std::nullopt, text, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                      std::nullopt});
        // Delivered out of order, with one semester that is already held. That one brings two
        // sessions against the stored one, and the result is two rather than three because the
        // shared session is recognised.
        r.item3 = {makeSemester(QStringLiteral("2023-2024春夏")), makeSemester(QStringLiteral("2024-2025秋冬"), 2),
                   makeSemester(QStringLiteral("2024-2025春夏"))};
        s._applyFetchResult(r);

        // Spring-summer follows autumn-winter within a school year, so it comes first; a name
        // outside the pattern goes last.
        EXPECT_EQ(namesOf(s.semesters),
                  (QStringList{QStringLiteral("2024-2025春夏"), QStringLiteral("2024-2025秋冬"),
                               QStringLiteral("2023-2024春夏"), QStringLiteral("2023-2024秋冬"),
                               QStringLiteral("夏季短学期")}))
            << text.toStdString();
        EXPECT_EQ(s.semesters.at(1).sessions.size(), 2) << "merged into the namesake, without duplicates";
    }
}

// A successful timetable is taken as the full list, so a semester missing from it goes away. The
// exception is a delivered semester without sessions whose namesake had some: it takes over the
// old sessions, and a warning is logged.
TEST(ScholarApply, SuccessfulTimetableReplacesSemestersAndCarriesOverAnEmptyOne)
{
    ScratchDir dir;
    TestLog log(dir.path());
    Scholar s;
    s.semesters = {makeSemester(QStringLiteral("2024-2025秋冬"), 3), makeSemester(QStringLiteral("2023-2024春夏"))};

    RefreshResult r = resultWith();
    // It has a grade but no sessions, so the carry-over has to go by the sessions and not by
    // whether the semester is empty altogether.
    Semester empty(QStringLiteral("2024-2025秋冬"));
    empty.addGradeWithSemester(makeGrade(QStringLiteral("(2024-2025-1)-MATH1001-0001-1"), 80),
                               QStringLiteral("2024-2025秋冬"));
    r.item3 = {empty};
    s._applyFetchResult(r);

    // The 2023-2024 semester was not delivered and is gone; a merge would have kept it.
    EXPECT_EQ(namesOf(s.semesters), QStringList{QStringLiteral("2024-2025秋冬")});
    EXPECT_EQ(s.semesters.at(0).sessions.size(), 3);
    const auto lines = log.find(QStringLiteral("课表"), QStringLiteral("cacheFallback"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].value("level"), QStringLiteral("warning"));
    EXPECT_EQ(lines[0].value("cacheUsed"), QStringLiteral("true"));
    EXPECT_EQ(lines[0].value("message"), QStringLiteral("教务本次返回空课表，已沿用上一次的课程安排：2024-2025秋冬"));
}

// A failure text keeps the old data of its module, while a degraded text marks cached data that is
// still to be applied. The table checks homework and major figures independently of the special
// dates, which are taken in every case.
TEST(ScholarApply, ModulesKeepOrTakeTheirDataByTheirTexts)
{
    // The helper marks the text as degraded; the plain homework failure in the second case has no
    // such mark and blocks the data.
    const QString degradedHomework = degradedRefreshText(QStringLiteral("作业使用缓存"));
    struct Case {
        const char* what;
        QList<FailureText> texts;
        bool homeworkTaken;
        bool majorTaken;
    };
    const std::vector<Case> cases = {
        {"all succeeded", QList<FailureText>(7, std::nullopt), true, true},
        {"homework and major failed",
         {std::nullopt, std::nullopt, std::nullopt, std::nullopt, QStringLiteral("主修查询出错：x"),
          QStringLiteral("作业查询出错：x"), std::nullopt},
         false, false},
        {"homework degraded", {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, degradedHomework,
                               std::nullopt},
         true, true},
    };
    for (const Case& c : cases) {
        Scholar s;
        Todo old;
        old.id = QStringLiteral("old");
        // One old item makes the outcome visible: the delivered homework list is empty, so an
        // empty list afterwards means that it was taken.
        s.todos = {old};
        s.majorGpaAndCredit = {1.0, 2.0};
        s.specialDates.insert(DateTime::local(2024, 1, 1), QStringLiteral("元旦"));

        RefreshResult r = resultWith(c.texts);
        r.item5 = {4.5, 100.0};
        r.item6.insert(QDate(2024, 10, 1), QStringLiteral("国庆节"));
        s._applyFetchResult(r);  // homework delivered as an empty list

        EXPECT_EQ(s.todos.isEmpty(), c.homeworkTaken) << c.what;
        EXPECT_EQ(s.majorGpaAndCredit == (QList<double>{4.5, 100.0}), c.majorTaken) << c.what;
        // One entry, not two: the delivered dates replace the old ones instead of being added to
        // them. The plain date of the result becomes local midnight in the record.
        ASSERT_EQ(s.specialDates.size(), 1) << c.what;
        EXPECT_EQ(s.specialDates.firstKey(), DateTime::local(2024, 10, 1)) << c.what;
    }

    // Empty special dates and an empty major list leave what was there.
    Scholar s;
    // Here the modules succeed but bring nothing. Unlike homework, where an empty list is a valid
    // answer and clears the old one, these two keep their earlier values.
    s.majorGpaAndCredit = {1.0, 2.0};
    s.specialDates.insert(DateTime::local(2024, 1, 1), QStringLiteral("元旦"));
    s._applyFetchResult(resultWith());
    EXPECT_EQ(s.majorGpaAndCredit, (QList<double>{1.0, 2.0}));
    EXPECT_EQ(s.specialDates.size(), 1);
}

// Practice credits do not come from the fetch result but from the snapshot that the provider
// holds, and they are copied only for an undergraduate and only in the final application.
TEST(ScholarApply, PracticeCreditsOnlyFromAFinalUndergraduateResult)
{
    PracticeScoreSummary summary;
    // The three credit values differ from each other, so a mix-up between them would show: pt2 has
    // to receive this 2.5.
    summary.dektJf = 2.5;
    summary.dsktJf = 1.0;
    summary.dsiktJf = 0.5;
    summary.myPassed = true;
    summary.source = PracticeSummarySource::networkMyInfo;
    summary.updatedAt = DateTime::local(2024, 5, 1);
    auto spider = std::make_shared<ScriptedSpider>();
    spider->practice = PracticeScoreSnapshot::sztz({}, PracticeDataSource::sztzLive, false, DateTime::local(2024, 5, 1))
                           .resolve(summary, std::nullopt);

    struct Case {
        const char* what;
        QString username;
        bool partial;
        bool taken;
    };
    for (const Case& c : {Case{"undergraduate, final", QStringLiteral("3200000001"), false, true},
                          Case{"undergraduate, partial", QStringLiteral("3200000001"), true, false},
                          Case{"graduate, final", QStringLiteral("22300001"), false, false}}) {
        Scholar s;
        s.username = c.username;
        // All three cases share one provider with a complete snapshot, so a refusal can come only
        // from the user name or the partial flag.
        s.spider = spider;
        // The second argument marks an application in the middle of a refresh, when practice data
        // may not be final yet.
        s._applyFetchResult(resultWith(), c.partial);
        EXPECT_EQ(s.isPracticeScoresGet, c.taken) << c.what;
        EXPECT_DOUBLE_EQ(s.pt2, c.taken ? 2.5 : 0.0) << c.what;
        EXPECT_EQ(s.practiceSummarySource,
                  c.taken ? PracticeSummarySource::networkMyInfo : PracticeSummarySource::unavailable)
            << c.what;
        EXPECT_EQ(s.practiceDataSource, c.taken ? PracticeDataSource::sztzLive : PracticeDataSource::unavailable)
            << c.what;
    }
}
