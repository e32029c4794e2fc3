/*
 * Gives the course pages a made-up set of semesters by filling the shared ScholarHolder in the
 * Locator, and lets a test change that set while a page is open. Each change edits the holder's
 * value first and then calls refresh() on it. Call setUp() first: without a holder the changing
 * calls do nothing and courseId() returns an empty string.
 */
#include "course_test_env.h"
#include "screen_render.h"

#include "http/mock_spider.h"
#include "model/scholar.h"
#include "model/shared_values.h"
#include "page/scholar/course_list/course_list_controller.h"
#include "page/search/search_page_controller.h"
#include "utils/json.h"
#include "utils/locator.h"

#include <QCoreApplication>
#include <QDir>

#include <memory>

// Counts back from the newest, two positions to a year: 0 gives 2025-2026秋冬, 1 gives 2024-2025春夏,
// 2 gives 2024-2025秋冬.
QString CourseTestEnv::semesterName(int position)
{
    const int year = 2025 - position / 2;
    return position % 2 == 0 ? QStringLiteral("%1-%2秋冬").arg(year).arg(year + 1)
                             : QStringLiteral("%1-%2春夏").arg(year - 1).arg(year);
}

QList<Semester> CourseTestEnv::demoSemesters(int count)
{
    const RefreshResult sample = MockSpider::sampleResult();
    // One sample semester is copied through JSON and only its name changes, so all semesters list
    // the same courses. An empty semester stands in if the sample has none.
    const Json stored = sample.item3.value(0, Semester(QStringLiteral("样例"))).toJson();
    QList<Semester> list;
    for (int i = 0; i < count; ++i) {
        Json copy = stored;
        copy["name"] = toStdString(semesterName(i));
        list.append(Semester::fromJson(copy));
    }
    return list;
}

// Reuses a registered holder and replaces only its semesters, leaving its other values as they
// are.
void CourseTestEnv::setUp(int semesters)
{
    auto* holder = Locator::tryFind<ScholarHolder>(SharedTags::scholar);
    if (!holder) {
        holder = Locator::put(std::make_unique<ScholarHolder>(), SharedTags::scholar);
    }
    holder->value().semesters = demoSemesters(semesters);
    holder->refresh();
}

void CourseTestEnv::tearDown()
{
    Locator::remove<CourseListController>();
    Locator::remove<SearchPageController>();
    Locator::remove<ScholarHolder>(SharedTags::scholar);
}

// Shrinking cuts from the end and keeps earlier edits. Growing rebuilds the whole list, so courses
// taken out by removeCourse() return. `count` must not be negative.
void CourseTestEnv::setSemesterCount(int count)
{
    auto* holder = Locator::tryFind<ScholarHolder>(SharedTags::scholar);
    if (!holder) {
        return;
    }
    QList<Semester>& list = holder->value().semesters;
    if (count <= list.size()) {
        list.erase(list.begin() + count, list.end());
    } else {
        list = demoSemesters(count);
    }
    holder->refresh();
}

// A negative position means all semesters; one past the end matches none. Courses are matched by
// name, so several with the same name go together.
void CourseTestEnv::removeCourse(const QString& name, int position)
{
    auto* holder = Locator::tryFind<ScholarHolder>(SharedTags::scholar);
    if (!holder) {
        return;
    }
    QList<Semester>& semesters = holder->value().semesters;
    for (qsizetype i = 0; i < semesters.size(); ++i) {
        if (position >= 0 && i != position) {
            continue;
        }
        Semester& semester = semesters[i];
        CourseMap kept;
        for (const QString& key : semester.courses.keys()) {
            const CoursePtr course = semester.courses.value(key);
            if (course->name != name) {
                kept.insert(key, course);
            }
        }
        semester.courses = kept;
    }
    holder->refresh();
}

// Looks only in the first semester. No match and a course without an id both give an empty string.
QString CourseTestEnv::courseId(const QString& name) const
{
    const auto* holder = Locator::tryFind<ScholarHolder>(SharedTags::scholar);
    if (!holder || holder->value().semesters.isEmpty()) {
        return {};
    }
    for (const CoursePtr& course : holder->value().semesters.first().courses.values()) {
        if (course->name == name) {
            return course->id.value_or(QString());
        }
    }
    return {};
}

QString CourseTestEnv::screensFolder() const
{
    const QString folder =
        screenshotDir() + QStringLiteral("/course_pages");
    QDir().mkpath(folder);
    return QDir::cleanPath(folder);
}

// The meta-object code, compiled with this file rather than in a separate unit of its own.
#include "moc_course_test_env.cpp"
