/*
 * Puts prepared student records into the service locator for the timetable and exam list tests,
 * and takes them out again. The set-up functions get the shared holder, created on first use,
 * change its record and finish with refresh(), which is what makes existing controllers notice.
 * Delays can be put under the test's control: stepTimers() installs a manual timer source and
 * advanceTimers() moves it. tearDown() undoes both parts, so it belongs at the end of each test
 * that used them.
 */
#include "schedule_test_env.h"
#include "screen_render.h"

#include "../../bench/schedule/dense_week.h"
#include "course_test_env.h"
#include "http/mock_spider.h"
#include "model/scholar.h"
#include "model/shared_values.h"
#include "page/scholar/course_schedule/course_schedule_controller.h"
#include "page/scholar/exam_list/exam_list_controller.h"
#include "utils/clock.h"
#include "utils/locator.h"

#include <QCoreApplication>
#include <QDir>

#include <memory>

namespace {

// Builds a two-hour exam whose id is its name, so names should differ within one semester.
// Location and seat stay unset unless given, which lets tests reach the texts shown for missing
// values.
ExamPtr exam(const QString& name, DateTime start, std::optional<QString> label = std::nullopt,
             ExamType type = ExamType::finalExam, std::optional<QString> location = std::nullopt,
             std::optional<QString> seat = std::nullopt)
{
    auto e = std::make_shared<Exam>();
    e->id = name;
    e->name = name;
    e->type = type;
    e->time = {start, start + std::chrono::hours(2)};
    e->dateLabel = std::move(label);
    e->location = std::move(location);
    e->seat = std::move(seat);
    return e;
}

// Finds the registered record or registers an empty one. The locator keeps ownership, so the
// pointer must not be used after tearDown().
ScholarHolder* holder()
{
    auto* found = Locator::tryFind<ScholarHolder>(SharedTags::scholar);
    return found ? found : Locator::put(std::make_unique<ScholarHolder>(), SharedTags::scholar);
}

}  // namespace

Semester ScheduleTestEnv::examWeekSemester(const QString& name)
{
    Semester s(name);
    // The order is deliberately not by time, so that sorting shows. The two placeholder exams have
    // different dates but one label, and the last exam by time shares its date with two others but
    // has its own label; grouping by date alone would get both cases wrong.
    s.exams = {
        exam(QStringLiteral("线性代数（甲）"), DateTime::local(2025, 6, 20, 8, 0), std::nullopt, ExamType::finalExam,
             QStringLiteral("东二教-101"), QStringLiteral("13")),
        exam(QStringLiteral("大学物理（甲）Ⅰ"), DateTime::local(2025, 4, 15, 10, 30), std::nullopt, ExamType::midterm,
             QStringLiteral("西一教-105")),
        exam(QStringLiteral("微积分（甲）Ⅰ"), DateTime::local(1970, 1, 1, 14, 0), QStringLiteral("考试周第2天"),
             ExamType::finalExam, QStringLiteral("紫金港东三-115"), QStringLiteral("42")),
        exam(QStringLiteral("体育Ⅲ"), DateTime::local(2025, 6, 20, 14, 0), QStringLiteral("6月20日下午"),
             ExamType::finalExam, QStringLiteral("体育馆-1")),
        exam(QStringLiteral("程序设计基础"), DateTime::local(1970, 1, 2, 8, 0), QStringLiteral("考试周第2天"),
             ExamType::finalExam, QStringLiteral("东一教-201"), QStringLiteral("7")),
        exam(QStringLiteral("中国近现代史纲要"), DateTime::local(2025, 6, 20, 10, 30), std::nullopt,
             ExamType::finalExam, QStringLiteral("东四教-110"), QStringLiteral("25")),
    };
    return s;
}

// Replaces the whole list, so references to earlier semesters or their exams end here. The refresh
// comes last so that listeners see the new list.
void ScheduleTestEnv::setSemesters(QList<Semester> semesters)
{
    ScholarHolder* h = holder();
    h->value().semesters = std::move(semesters);
    h->refresh();
}

void ScheduleTestEnv::setUpDemo(int semesters)
{
    setSemesters(CourseTestEnv::demoSemesters(semesters));
}

void ScheduleTestEnv::setUpDenseWeek()
{
    QList<Semester> list = {dense_week::semester()};
    list.append(CourseTestEnv::demoSemesters(1).first());
    list.last().name = QStringLiteral("2024-2025春夏");
    setSemesters(list);
}

void ScheduleTestEnv::setUpExamWeek()
{
    // Position 0 gives four day blocks, position 1 is the demo semester under a fixed name and
    // position 2 has no exams.
    QList<Semester> list = {examWeekSemester(QStringLiteral("2024-2025秋冬"))};
    list.append(CourseTestEnv::demoSemesters(1).first());
    list.last().name = QStringLiteral("2024-2025春夏");
    list.append(Semester(QStringLiteral("2023-2024秋冬")));
    setSemesters(list);
}

void ScheduleTestEnv::giveDemoData()
{
    ScholarHolder* h = holder();
    Scholar& student = h->value();
    student.isLoggedIn = true;
    student.username = MockSpider::demoUsername();
    student._applyFetchResult(MockSpider::sampleResult());
    // One reading of the clock serves all three times, so they are equal.
    student.lastUpdateTimeGrade = student.lastUpdateTimeCourse = student.lastUpdateTimeHomework = Clock::now();
    h->refresh();
}

// Can only shorten the list: with three semesters, a count of 1 drops positions 1 and 2, while a
// count of 3 or more keeps all. The refresh happens either way. The count must not be negative, as
// it is the offset where erasing starts.
void ScheduleTestEnv::setSemesterCount(int count)
{
    ScholarHolder* h = holder();
    QList<Semester>& list = h->value().semesters;
    if (count < list.size()) {
        list.erase(list.begin() + count, list.end());
    }
    h->refresh();
}

void ScheduleTestEnv::tearDown()
{
    if (m_timers) {
        // The source is uninstalled before it is destroyed, so the program never holds a pointer
        // to a dead one, and the clock goes last because the source was built on it.
        TimerSource::install(nullptr);
        m_timers.reset();
        m_timerClock.reset();
    }
    // The controllers leave before the record they read.
    Locator::remove<CourseScheduleController>();
    Locator::remove<ExamListController>();
    Locator::remove<ScholarHolder>(SharedTags::scholar);
}

// Only the timer source is replaced. The manual clock drives it but is not installed as the
// program's clock, so advancing the timers does not change Clock::now().
void ScheduleTestEnv::stepTimers()
{
    m_timerClock = std::make_unique<ManualClock>();
    m_timers = std::make_unique<ManualTimerSource>(*m_timerClock);
    TimerSource::install(m_timers.get());
}

void ScheduleTestEnv::advanceTimers(int ms)
{
    // Without stepTimers() there is nothing to advance and the call does nothing.
    if (m_timers) {
        m_timers->advance(std::chrono::milliseconds(ms));
    }
}

QString ScheduleTestEnv::semesterNameAt(int position) const
{
    return CourseTestEnv::semesterName(position);
}

bool ScheduleTestEnv::isRegisteredSchedule(QObject* controller) const
{
    // The null check matters: with nothing registered, tryFind also gives null, and a null
    // argument would otherwise count as registered.
    return controller && Locator::tryFind<CourseScheduleController>() == controller;
}

bool ScheduleTestEnv::isRegisteredExamList(QObject* controller) const
{
    return controller && Locator::tryFind<ExamListController>() == controller;
}

bool ScheduleTestEnv::examListRegistered() const
{
    return Locator::isRegistered<ExamListController>();
}

// Unlike the set-up functions this never creates a record. A missing record or a position out of
// range gives an empty list. Because the exam list sorts in place, the order returned tells
// whether that sort has run.
QStringList ScheduleTestEnv::storedExamNames(int position) const
{
    QStringList names;
    const auto* h = Locator::tryFind<ScholarHolder>(SharedTags::scholar);
    if (h && position >= 0 && position < h->value().semesters.size()) {
        for (const ExamPtr& e : h->value().semesters.at(position).exams) {
            names.append(e->name);
        }
    }
    return names;
}

QString ScheduleTestEnv::screensFolder() const
{
    const QString folder =
        screenshotDir() + QStringLiteral("/schedule_pages");
    QDir().mkpath(folder);
    return QDir::cleanPath(folder);
}

// The meta-object code, compiled with this file rather than in a separate unit of its own.
#include "moc_schedule_test_env.cpp"
