/*
 * Checks the text, order and lookups behind the course pages on data built in memory. Plain TESTs
 * call formatting, sorting and matching functions on hand-made courses, while the CoursePageRecord
 * fixture registers a ScholarHolder, so that pages and controllers find a student record. Those
 * tests change the record, mostly through setSemesters, and look at what the pages and controllers
 * then report. The anchor tests cover lifetime: a newer controller takes the older one's place in
 * the Locator, and the older lives until its own anchor goes.
 */
#include "course_test_env.h"
#include "model/scholar.h"
#include "model/semester_position.h"
#include "model/shared_values.h"
#include "page/scholar/course_detail/course_detail_page.h"
#include "page/scholar/course_list/course_brief_format.h"
#include "page/scholar/course_list/course_list_controller.h"
#include "page/scholar/course_list/course_list_controller_anchor.h"
#include "page/search/search_page_controller.h"
#include "page/search/search_page_controller_anchor.h"
#include "utils/locator.h"

#include <QPointer>

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;

namespace {

// Makes a session held in both odd and even weeks, so its time text has no week prefix: 周四第1, 2节
// and not 双 - 周四第1, 2节. An empty period list is allowed and serves the edge cases.
SessionPtr sessionOn(int day, QList<int> periods)
{
    Session s;
    s.name = QStringLiteral("课");
    s.day = day;
    s.time = std::move(periods);
    s.oddWeek = true;
    s.evenWeek = true;
    return makeSession(s);
}

CoursePtr courseNamed(const QString& name, const QString& id)
{
    auto course = std::make_shared<Course>();
    course->name = name;
    course->id = id;
    return course;
}

// Keys each course by semester name plus course name, so one course object can sit in two
// semesters under different keys. Within one semester the names must differ for the keys to
// differ.
Semester semesterWith(const QString& name, const QList<CoursePtr>& courses)
{
    Semester semester(name);
    for (const CoursePtr& c : courses) {
        semester.courses.insert(name + c->name, c);
    }
    return semester;
}

QStringList namesOf(const QList<CoursePtr>& courses)
{
    QStringList names;
    for (const CoursePtr& c : courses) {
        names.append(c->name);
    }
    return names;
}

// Registers a student record for the lookups and the controllers; removes it at the end.
class CoursePageRecord : public ::testing::Test {
protected:
    void SetUp() override { m_holder = Locator::put(std::make_unique<ScholarHolder>(), SharedTags::scholar); }
    void TearDown() override { CourseTestEnv().tearDown(); }

    // Replaces the semesters first and refreshes second, so whoever reacts to refresh() reads the
    // new list. A list controller that already exists counts each call as one revision.
    void setSemesters(QList<Semester> semesters)
    {
        m_holder->value().semesters = std::move(semesters);
        m_holder->refresh();
    }
    // Borrowed: the Locator takes over the object in SetUp, so this pointer is good only until
    // TearDown.
    ScholarHolder* m_holder = nullptr;
};

}  // namespace

// ---- the brief card ----

TEST(CourseBriefFormat, LinesFollowTheCourse)
{
    struct Case {
        const char* tag;
        double credit;
        std::optional<QString> teacher;
        std::optional<std::pair<QString, double>> grade;  // original, fivePoint (hundredPoint 95)
        bool online;
        std::optional<QString> type;
        QString creditText, teacherText, gradeText;
        bool fourthLine;
    };
    // Credits of 0 and -1 both read 待更新, while positive ones show one decimal, as 2 becomes 2.0.
    // The two leading spaces are part of the expected text.
    const QList<Case> cases = {
        {"credit known", 3.5, QStringLiteral("张老师"), std::nullopt, false, std::nullopt, "  3.5 学分", "张老师", "", false},
        {"credit 0", 0, QStringLiteral("张老师"), std::nullopt, false, std::nullopt, "  待更新", "张老师", "", false},
        {"credit -1", -1, QStringLiteral("张老师"), std::nullopt, false, std::nullopt, "  待更新", "张老师", "", false},
        {"no teacher", 2, std::nullopt, std::nullopt, false, std::nullopt, "  2.0 学分", "未知", "", false},
        {"hundred-point grade", 2, QStringLiteral("李"), std::pair{QString(), 4.8}, false, std::nullopt, "  2.0 学分", "李",
         "95  / 100", false},
        {"grade text", 2, QStringLiteral("李"), std::pair{QStringLiteral("优秀"), 4.5}, false, std::nullopt, "  2.0 学分", "李",
         "优秀  / 4.5", false},
        {"online only", 1, QStringLiteral("李"), std::nullopt, true, std::nullopt, "  1.0 学分", "李", "", true},
        {"type only", 1, QStringLiteral("李"), std::nullopt, false, QStringLiteral("通识"), "  1.0 学分", "李", "", true},
        {"online and typed", 1, QStringLiteral("李"), std::nullopt, true, QStringLiteral("通识"), "  1.0 学分", "李", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        Course course;
        course.name = QStringLiteral("线性代数");
        course.id = QStringLiteral("(2024-2025-2)-061B0020-0099101-1");
        course.credit = c.credit;
        course.teacher = c.teacher;
        // The hundred-point value is 95 in every graded case. With an empty original the text uses
        // it, giving 95  / 100, and the 4.8 does not appear; with 优秀 the text pairs that word with
        // the five-point value 4.5.
        if (c.grade) {
            Grade g;
            g.original = c.grade->first;
            g.fivePoint = c.grade->second;
            g.hundredPoint = 95;
            course.grade = g;
        }
        course.online = c.online;
        course.type = c.type;
        const CourseBriefLines lines = CourseBriefFormat::linesOf(course);
        EXPECT_EQ(lines.name, QStringLiteral("线性代数"));
        EXPECT_EQ(lines.credit, c.creditText);
        EXPECT_EQ(lines.realId, course.realId());
        EXPECT_EQ(lines.teacher, c.teacherText);
        EXPECT_EQ(lines.hasGrade, c.grade.has_value());
        EXPECT_EQ(lines.grade, c.gradeText);
        EXPECT_EQ(lines.online, c.online);
        EXPECT_EQ(lines.type, c.type.value_or(QString()));
        // Either the online flag or a type is enough to call for a fourth line; a course with
        // neither has none.
        EXPECT_EQ(lines.hasFourthLine(), c.fourthLine);
        EXPECT_EQ(CourseBriefFormat::toVariant(course).value(QStringLiteral("id")).toString(), *course.id);
    }
}

// ---- the detail page ----

TEST(CourseDetailEntries, SessionsSortStablyByFirstPeriod)
{
    Course course;
    // First periods are 3, 1, 3 and none, which sort as 0, 1, 3, 3. Monday and Tuesday tie on 3
    // and go in with Monday first, so swapping equal entries would show up here.
    course.sessions = {sessionOn(1, {3, 4, 5}), sessionOn(4, {1, 2}), sessionOn(2, {3}), sessionOn(5, {})};
    const auto entries = CourseDetailPage::sessionEntries(course, nullptr);
    ASSERT_EQ(entries.size(), 4);
    // The session without periods counts as period 0 (red); Thursday 1-2 comes before Monday
    // 3-5, which keeps its place before Tuesday 3.
    EXPECT_EQ(entries[0].time, QStringLiteral("周五第节"));
    EXPECT_EQ(entries[0].color, QColor(0xFFF44336));
    EXPECT_EQ(entries[1].time, QStringLiteral("周四第1, 2节"));
    EXPECT_EQ(entries[2].time, QStringLiteral("周一第3, 4, 5节"));
    EXPECT_EQ(entries[3].time, QStringLiteral("周二第3节"));
    for (const auto& e : entries) {
        EXPECT_FALSE(e.clock.has_value());  // no semester
        EXPECT_EQ(e.location, QStringLiteral("未知"));
    }
}

TEST(CourseDetailEntries, DotColourByFirstPeriod)
{
    // The colour changes at periods 2, 6, 7, 9, 11 and 13, and the rows sit on both sides of each
    // change. Period 6 has a colour of its own, and period 0, used for a session without periods,
    // shares the colour of 1.
    const QList<std::pair<int, QRgb>> table = {
        {0, 0xFFF44336},  {1, 0xFFF44336},  {2, 0xFFFFC107},  {5, 0xFFFFC107},  {6, 0xFFA3E800},
        {7, 0xFF4CAF50},  {8, 0xFF4CAF50},  {9, 0xFF03A9F4},  {10, 0xFF03A9F4}, {11, 0xFF2600FF},
        {12, 0xFF2600FF}, {13, 0xFFC300FF}, {14, 0xFFC300FF},
    };
    for (const auto& [period, rgb] : table) {
        EXPECT_EQ(CourseDetailPage::periodColor(period), QColor::fromRgba(rgb)) << "period " << period;
    }
}

TEST(CourseDetailEntries, ClockLineNeedsASemesterAndBothEnds)
{
    Semester semester(QStringLiteral("2024-2025春夏"));
    // The index is the period number, so slot 0 is an empty filler. Period 3 has an empty entry
    // too, so a session on 2 and 3 has a start but no end.
    semester.sessionToTime = {{}, {8h, 8h + 45min}, {8h + 50min, 9h + 35min}, {}};
    Course course;
    course.sessions = {sessionOn(1, {1, 2}), sessionOn(2, {2, 3}), sessionOn(3, {})};
    course.sessions[0]->location = QStringLiteral("东一教-101");
    const auto entries = CourseDetailPage::sessionEntries(course, &semester);
    ASSERT_EQ(entries.size(), 3);
    EXPECT_FALSE(entries[0].clock.has_value());  // no periods
    // The line runs from the start of the first period to the end of the last: 08:00 from period 1
    // and 09:35 from period 2, with the break between them ignored.
    EXPECT_EQ(entries[1].clock, QStringLiteral("08:00 - 09:35"));
    EXPECT_EQ(entries[1].location, QStringLiteral("东一教-101"));
    EXPECT_FALSE(entries[2].clock.has_value());  // period 3 has no clock time
    EXPECT_FALSE(CourseDetailPage::sessionEntries(course, nullptr)[1].clock.has_value());
}

TEST(CourseDetailEntries, MidtermAndFinal)
{
    auto exam = [](ExamType type, std::optional<QString> location, std::optional<QString> seat, bool timed) {
        auto e = std::make_shared<Exam>();
        e->type = type;
        e->location = std::move(location);
        e->seat = std::move(seat);
        if (timed) {
            e->time = {DateTime::local(2025, 4, 16, 14), DateTime::local(2025, 4, 16, 16)};
        }
        return e;
    };
    Course course;
    course.exams = {exam(ExamType::midterm, QStringLiteral("西一教-105"), QStringLiteral("16"), true),
                    exam(ExamType::finalExam, std::nullopt, std::nullopt, true),
                    exam(ExamType::finalExam, std::nullopt, std::nullopt, false)};
    const auto entries = CourseDetailPage::examEntries(course);
    ASSERT_EQ(entries.size(), 3);
    EXPECT_TRUE(entries[0].midterm);
    // Compared with the exam's own text; the non-empty check that follows keeps two empty strings
    // from passing as equal.
    EXPECT_EQ(entries[0].time, course.exams[0]->chineseTime());
    EXPECT_FALSE(entries[0].time.isEmpty());
    EXPECT_EQ(entries[0].location, QStringLiteral("西一教-105"));
    EXPECT_EQ(entries[0].seat, QStringLiteral("16"));
    EXPECT_FALSE(entries[1].midterm);
    EXPECT_EQ(entries[1].location, QStringLiteral("未知"));
    EXPECT_EQ(entries[1].seat, QStringLiteral("未知"));
    EXPECT_EQ(entries[2].time, QString());  // damaged: no times
}

TEST_F(CoursePageRecord, LookupsWalkTheSemestersInOrder)
{
    setSemesters(CourseTestEnv::demoSemesters(3));
    const QString id = QStringLiteral("(2024-2025-2)-211G0280-0099160-1");
    const CoursePtr course = CourseDetailPage::_findCourse(id);
    ASSERT_TRUE(course);
    // Every copy holds the id: the first semester's course and that semester.
    EXPECT_EQ(course.get(), m_holder->value().semesters[0].courses.values()[0].get());
    const auto semester = CourseDetailPage::_findSemester(id);
    ASSERT_TRUE(semester.has_value());
    EXPECT_EQ(semester->name, CourseTestEnv::semesterName(0));

    // Only a later semester holds it.
    m_holder->value().semesters[0].courses = CourseMap();
    // There was no refresh() after the change: the lookups read the record at the time of the
    // call, so it shows at once.
    EXPECT_EQ(CourseDetailPage::_findSemester(id)->name, CourseTestEnv::semesterName(1));
    EXPECT_EQ(CourseDetailPage::_findCourse(id).get(), m_holder->value().semesters[1].courses.values()[0].get());

    // A missing id, a null string and an id that no semester holds must all find nothing. The page
    // then reports an empty course id, even in the third case, where it was given one.
    for (const std::optional<QString>& none : {std::optional<QString>(), std::optional<QString>(QString()),
                                               std::optional<QString>(QStringLiteral("(2024-2025-2)-000"))}) {
        EXPECT_FALSE(CourseDetailPage::_findCourse(none));
        EXPECT_FALSE(CourseDetailPage::_findSemester(none).has_value());
        const CourseDetailPage page(none);
        EXPECT_FALSE(page.found());
        EXPECT_TRUE(page.sessionCards().isEmpty());
        EXPECT_EQ(page.courseId(), QString());
    }
    const CourseDetailPage page(id);
    EXPECT_TRUE(page.found());
    EXPECT_EQ(page.courseId(), id);
    EXPECT_EQ(page.semester()->name, CourseTestEnv::semesterName(1));
    // The demo course: even-week 1-3 above odd-week 2-3, both with clock lines.
    const QVariantList sessions = page.sessionCards();
    ASSERT_EQ(sessions.size(), 2);
    EXPECT_EQ(sessions[0].toMap().value(QStringLiteral("time")).toString(), QStringLiteral("双 - 周四第1, 2, 3节"));
    EXPECT_EQ(sessions[1].toMap().value(QStringLiteral("time")).toString(), QStringLiteral("单 - 周四第2, 3节"));
    for (const QVariant& s : sessions) {
        EXPECT_FALSE(s.toMap().value(QStringLiteral("clock")).toString().isEmpty());
    }
}

// ---- the course list ----

TEST(SemesterPosition, OutOfRangeSelectsNothing)
{
    // The list is const, so indexing it does not detach the QList, and the address of list[1] can
    // be compared with the pointer at() returns.
    const QList<Semester> list = {Semester(QStringLiteral("2024-2025秋冬")), Semester(QStringLiteral("2023-2024春夏"))};
    EXPECT_EQ(SemesterPosition::indexOf(list, QStringLiteral("2023-2024春夏")), 1);
    EXPECT_EQ(SemesterPosition::indexOf(list, QStringLiteral("未刷新")), -1);
    EXPECT_EQ(SemesterPosition::at(list, 1), &list[1]);
    // -1 is what indexOf gives for an unknown name, and 2 is the first index past this two-entry
    // list. Both give a null pointer, so the result of indexOf can go straight into at().
    for (int index : {-1, 2, 100}) {
        EXPECT_EQ(SemesterPosition::at(list, index), nullptr) << index;
    }
}

TEST_F(CoursePageRecord, ListFollowsItsPositionThroughRefreshes)
{
    setSemesters(CourseTestEnv::demoSemesters(3));
    CourseListController unknown(QStringLiteral("1999-2000秋冬"));
    EXPECT_EQ(unknown.semesterIndex(), -1);
    EXPECT_EQ(unknown.semester(), nullptr);
    EXPECT_TRUE(unknown.courseCards().isEmpty());

    CourseListController list(CourseTestEnv::semesterName(2));
    EXPECT_EQ(list.semesterIndex(), 2);
    const int courses = static_cast<int>(list.courses().size());
    EXPECT_GT(courses, 0);
    setSemesters(CourseTestEnv::demoSemesters(1));  // a refresh returns fewer semesters
    // The controller keeps its index and does not fall back to another semester. Index 2 is past
    // the end of a one-entry list, so the semester is null until the list grows again.
    EXPECT_EQ(list.semesterIndex(), 2);
    EXPECT_EQ(list.semester(), nullptr);
    EXPECT_TRUE(list.courses().isEmpty());
    setSemesters(CourseTestEnv::demoSemesters(3));  // and they come back
    EXPECT_EQ(list.courses().size(), courses);
    // Counts the two refreshes since this controller was made; the setSemesters call before its
    // construction does not count.
    EXPECT_EQ(list.revision(), 2);
}

TEST_F(CoursePageRecord, EachListPageRegistersItsOwnController)
{
    setSemesters(CourseTestEnv::demoSemesters(2));
    auto first = std::make_unique<CourseListControllerAnchor>();
    // The name is set before componentComplete(), the order QML itself follows: properties first,
    // completion after.
    first->setSemesterName(CourseTestEnv::semesterName(1));
    first->componentComplete();
    // A QPointer turns null when its object is destroyed, so the test can watch the controller
    // without keeping it alive.
    QPointer<CourseListController> firstController = first->controller();
    EXPECT_EQ(Locator::tryFind<CourseListController>(), firstController.data());

    CourseListControllerAnchor second;
    second.setSemesterName(CourseTestEnv::semesterName(0));
    second.componentComplete();
    // The lookup now gives the newer page's controller. The older one is replaced as the
    // registered instance but not destroyed.
    EXPECT_EQ(Locator::tryFind<CourseListController>(), second.controller());
    // The first page still has its controller, at its own semester.
    ASSERT_TRUE(firstController);
    EXPECT_EQ(firstController->semesterIndex(), 1);
    first.reset();
    EXPECT_FALSE(firstController);
}

// ---- the search ----

TEST(SearchMatch, ExactSubstringInCollectionOrder)
{
    // One object placed in two semesters, to show that matches are not merged: the collection has
    // 3 + 2 + 1 entries, and a search that hits this course lists it twice.
    const CoursePtr calculus = courseNamed(QStringLiteral("高等数学 A"), QStringLiteral("c1"));
    const QList<Semester> semesters = {
        semesterWith(QStringLiteral("2025-2026秋冬"), {calculus, courseNamed(QStringLiteral("线性代数"), QStringLiteral("c2")),
                                                        courseNamed(QStringLiteral("C程序设计基础"), QStringLiteral("c3"))}),
        semesterWith(QStringLiteral("2024-2025春夏"), {courseNamed(QStringLiteral("数学分析"), QStringLiteral("c4")), calculus}),
        semesterWith(QStringLiteral("2024-2025秋冬"), {courseNamed(QStringLiteral("离散数学"), QStringLiteral("c5"))}),
    };
    const QList<CoursePtr> all = SearchPageController::collectCourses(semesters);
    EXPECT_EQ(all.size(), 6);
    // Empty text finds nothing, but a single space is a real search and hits both entries of 高等数学
    // A. The text is neither trimmed nor folded in case: 线性 with a space before or after it fails,
    // and c程序 misses C程序设计基础.
    const QList<std::pair<QString, QStringList>> table = {
        {QString(), {}},
        {QStringLiteral(" "), {QStringLiteral("高等数学 A"), QStringLiteral("高等数学 A")}},
        {QStringLiteral("数学"),
         {QStringLiteral("高等数学 A"), QStringLiteral("数学分析"), QStringLiteral("高等数学 A"), QStringLiteral("离散数学")}},
        {QStringLiteral("c程序"), {}},
        {QStringLiteral("C程序"), {QStringLiteral("C程序设计基础")}},
        {QStringLiteral("线性 "), {}},
        {QStringLiteral(" 线性"), {}},
    };
    for (const auto& [text, expected] : table) {
        EXPECT_EQ(namesOf(SearchPageController::match(all, text)), expected) << text.toStdString();
    }
    EXPECT_TRUE(SearchPageController::match(SearchPageController::collectCourses({}), QStringLiteral("数学")).isEmpty());
}

TEST_F(CoursePageRecord, SearchFollowsRefreshesAndIsReplacedByTheNextPage)
{
    auto first = std::make_unique<SearchPageControllerAnchor>();
    first->componentComplete();
    QPointer<SearchPageController> controller = first->controller();
    // Set once, before there is data. The later hits must come from the refresh in setSemesters,
    // as the text is not set again.
    controller->setSearchText(QStringLiteral("线性"));
    EXPECT_TRUE(controller->courseResult().isEmpty());  // no semesters
    setSemesters(CourseTestEnv::demoSemesters(2));
    EXPECT_EQ(namesOf(controller->courseResult()), QStringList({QStringLiteral("线性代数"), QStringLiteral("线性代数")}));
    EXPECT_EQ(controller->resultCards().size(), 2);

    // A second search page starts with empty text and no results, although semesters exist by now,
    // so nothing typed in the first page carries over.
    SearchPageControllerAnchor second;
    second.componentComplete();
    EXPECT_EQ(Locator::tryFind<SearchPageController>(), second.controller());
    EXPECT_EQ(second.controller()->searchText(), QString());
    EXPECT_TRUE(second.controller()->courseResult().isEmpty());
    ASSERT_TRUE(controller);  // its page is still open
    first.reset();
    EXPECT_FALSE(controller);
}
