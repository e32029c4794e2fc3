/*
 * Builds a small, self-contained world for the calendar tests: setUp installs a manual clock,
 * starts a store and registers the shared objects in Locator, and tearDown undoes it. Between the
 * two, a test moves the clock and adds periods and tasks, whose times are counted from the clock
 * at that moment. Periods stay in a member list while tasks go into the registered TaskList;
 * items() joins both at the clock's current time. Clock and Locator are reached through static
 * calls, so one environment at a time can be set up.
 */
#include "calendar_faces_env.h"
#include "screen_render.h"

#include "../../bench/schedule/dense_week.h"
#include "course_test_env.h"
#include "mod/task/task_controller.h"
#include "model/scholar.h"
#include "model/shared_values.h"
#include "model/upcoming.h"
#include "page/calendar/calendar_controller.h"
#include "page/calendar/upcoming_items.h"
#include "utils/locator.h"

#include <QCoreApplication>
#include <QDir>

CalendarFacesEnv::CalendarFacesEnv(QObject* parent) : QObject(parent) {}

CalendarFacesEnv::~CalendarFacesEnv()
{
    // The installed clock is a member of this object, so it must be uninstalled before the members
    // are destroyed.
    tearDown();
}

void CalendarFacesEnv::setUp(const QString& record)
{
    // Lets a test call setUp again without its own tearDown; periods and tasks of the previous
    // case don't carry over.
    tearDown();
    Clock::install(&m_clock);
    const Semester demo = CourseTestEnv::demoSemesters(1).first();
    m_origin = demo.firstDay().date();
    m_clock.set(DateTime::fromDateAndTime(m_origin, QTime(10, 0)));

    DatabaseHelper& db = m_run.start();
    m_dbUp = true;
    // The deleter does nothing because m_run hands out a reference and ends the store itself in
    // stop(); an ordinary shared_ptr would delete an object it doesn't own.
    Locator::put(std::shared_ptr<DatabaseHelper>(&db, [](DatabaseHelper*) {}), SharedTags::db);
    Locator::put(std::make_unique<TaskList>(), SharedTags::taskList);
    Locator::put(std::make_unique<DateTimeHolder>(), SharedTags::taskListLastUpdate);
    Locator::put(std::make_unique<TaskController>());

    auto scholar = std::make_unique<ScholarHolder>();
    if (record == QStringLiteral("demo")) {
        scholar->value().semesters = {demo};
    } else if (record == QStringLiteral("dense")) {
        Semester dense = dense_week::semester();
        // With the demo's day and session tables, the dense week falls on the same dates that
        // setDay counts from m_origin.
        dense.dayOfWeekToDays = demo.dayOfWeekToDays;
        dense.sessionToTime = demo.sessionToTime;
        scholar->value().semesters = {dense};
    }
    // Only "none" is logged out; an unrecognised record name is logged in but gets no semester.
    scholar->value().isLoggedIn = record != QStringLiteral("none");
    Locator::put(std::move(scholar), SharedTags::scholar);
    m_controller = std::make_unique<CalendarController>();
}

void CalendarFacesEnv::tearDown()
{
    // Reverse order of setUp: the controller goes first, then the registered objects, then the
    // store that Locator pointed to, and the clock last.
    m_controller.reset();
    m_periods.clear();
    Locator::reset();
    // tearDown also runs before the first setUp and again from the destructor, so stop() is called
    // only for a run that was started.
    if (m_dbUp) {
        m_run.stop();
        m_dbUp = false;
    }
    Clock::install(nullptr);
}

QObject* CalendarFacesEnv::controller() const
{
    return m_controller.get();
}

void CalendarFacesEnv::setDay(int days, int hour, int minute)
{
    // Counts from the semester's first day, not from the current time: setDay(2, 8, 30) gives
    // 08:30 two days after m_origin, whatever the clock showed before.
    m_clock.set(DateTime::fromDateAndTime(m_origin.addDays(days), QTime(hour, minute)));
}

void CalendarFacesEnv::advanceMinutes(int minutes)
{
    m_clock.advance(std::chrono::minutes(minutes));
}

QString CalendarFacesEnv::now() const
{
    return m_clock.current().toQDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

void CalendarFacesEnv::addPeriod(const QString& kind, const QString& uid, const QString& summary, int startMinutes,
                                 int endMinutes, const QString& location, const QString& description)
{
    // Offsets are fixed to absolute times here, so a later clock move brings the period nearer. At
    // 10:00, offsets -30 and 60 give 09:30 to 11:00.
    const DateTime now = m_clock.current();
    Period p;
    p.uid = uid;
    p.type = kind == QStringLiteral("exam") ? PeriodType::test : PeriodType::classes;
    p.summary = summary;
    p.description = description;
    p.location = location;
    p.startTime = now + std::chrono::minutes(startMinutes);
    p.endTime = now + std::chrono::minutes(endMinutes);
    const QString id = courseId(summary);
    // The summary doubles as the course name. A match sets fromUid for exams and classes alike,
    // but sourceUid for classes only.
    p.fromUid = id.isEmpty() ? std::nullopt : std::optional<QString>(id);
    if (p.type == PeriodType::classes && !id.isEmpty()) {
        p.sourceUid = id;
    }
    m_periods.append(p);
}

void CalendarFacesEnv::addTask(const QString& kind, const QString& uid, const QString& summary, int startMinutes,
                               int endMinutes, const QString& location, const QString& description)
{
    const DateTime now = m_clock.current();
    const DateTime start = now + std::chrono::minutes(startMinutes);
    // endMinutes counts only for an activity. For other kinds the end equals the start: a deadline
    // with startMinutes 90, added at 10:00, has 11:30 for both.
    const DateTime end = kind == QStringLiteral("activity") ? now + std::chrono::minutes(endMinutes) : start;
    Task t(end, end, start);
    t.uid = uid;
    t.summary = summary;
    t.location = location;
    t.description = description;
    t.type = kind == QStringLiteral("activity") ? TaskType::fixed
             : kind == QStringLiteral("remind") ? TaskType::remind
                                                : TaskType::deadline;
    t.status = TaskStatus::running;
    t.createdAt = now - std::chrono::hours(24);
    Locator::find<TaskList>(SharedTags::taskList).add(t);
}

void CalendarFacesEnv::removeTask(const QString& uid)
{
    TaskList& list = Locator::find<TaskList>(SharedTags::taskList);
    // Erases every task with this uid directly from the list's own container; refresh() follows
    // even when none matched.
    std::erase_if(list.items(), [&uid](const Task& t) { return t.uid == uid; });
    list.refresh();
}

QVariant CalendarFacesEnv::items() const
{
    // tryFind allows a call outside setUp and tearDown, when no list is registered; the tasks then
    // count as empty.
    const auto* list = Locator::tryFind<TaskList>(SharedTags::taskList);
    const std::vector<Task> none;
    return UpcomingItems::wrap(buildUpcoming(m_clock.current(), m_periods, list ? list->items() : none));
}

QString CalendarFacesEnv::taskSummary(const QString& uid) const
{
    if (const auto* list = Locator::tryFind<TaskList>(SharedTags::taskList)) {
        for (const Task& t : list->items()) {
            if (t.uid == uid) {
                return t.summary;
            }
        }
    }
    return {};
}

int CalendarFacesEnv::taskCount() const
{
    const auto* list = Locator::tryFind<TaskList>(SharedTags::taskList);
    return list ? int(list->items().size()) : 0;
}

QString CalendarFacesEnv::courseId(const QString& name) const
{
    // Searches the demo semester whatever record was set up. The name must match exactly, and a
    // course without an id gives the same empty string as no match.
    for (const CoursePtr& course : CourseTestEnv::demoSemesters(1).first().courses.values()) {
        if (course->name == name) {
            return course->id.value_or(QString());
        }
    }
    return {};
}

QString CalendarFacesEnv::screensFolder() const
{
    const QString folder =
        screenshotDir() + QStringLiteral("/calendar_faces");
    QDir().mkpath(folder);
    return QDir::cleanPath(folder);
}

// The meta-object code, compiled with this file rather than in a separate unit of its own.
#include "moc_calendar_faces_env.cpp"
