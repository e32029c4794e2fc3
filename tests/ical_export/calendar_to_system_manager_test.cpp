// The system-calendar manager over a scripted calendar service: the start-up check, permission,
// clearing, the three flows and the table of their alerts; and over the desktop's service, where
// every flow ends in "权限获取失败".
#include "mod/sync/calendar_to_system_manager.h"
#include "model/scholar.h"
#include "model/semester.h"
#include "utils/clock.h"

#include <QCoroTask>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Answers as scripted and writes down every call.
class FakeCalendarService final : public SystemCalendarService {
public:
    // Both answers start as a successful "no", so a test that sets nothing runs with permission
    // refused.
    SystemCalendarResult<bool> has = SystemCalendarResult<bool>::success(false);
    SystemCalendarResult<bool> request = SystemCalendarResult<bool>::success(false);
    SystemCalendarResult<QList<SystemCalendar>> calendars = SystemCalendarResult<QList<SystemCalendar>>::success({});
    SystemCalendarResult<QList<SystemCalendarEvent>> events =
        SystemCalendarResult<QList<SystemCalendarEvent>>::success({});
    // Event ids listed here make deleteEvent throw instead of answering with a failure.
    QStringList failingDeletes;
    // Tested before calendars is read, so it wins over any answer set there.
    bool throwOnCalendars = false;

    // One entry per call, written before the answer or the throw, so calls that fail are listed
    // too. An entry is the bare word or the word with its ids, as in "events c2" and "delete own
    // a".
    QStringList calls;
    QList<std::pair<DateTime, DateTime>> windows;

    QCoro::Task<SystemCalendarResult<bool>> hasPermissions() override
    {
        calls << QStringLiteral("has");
        const SystemCalendarResult<bool> copy = has;  // a member would be moved out
        co_return copy;
    }
    QCoro::Task<SystemCalendarResult<bool>> requestPermissions() override
    {
        calls << QStringLiteral("request");
        const SystemCalendarResult<bool> copy = request;  // a member would be moved out
        co_return copy;
    }
    QCoro::Task<SystemCalendarResult<QList<SystemCalendar>>> retrieveCalendars() override
    {
        calls << QStringLiteral("calendars");
        if (throwOnCalendars) {
            // Thrown inside the coroutine, so the task stores it and it comes out where the
            // manager awaits the task, not at the call.
            throw std::runtime_error("calendar service gone");
        }
        const SystemCalendarResult<QList<SystemCalendar>> copy = calendars;  // a member would be moved out
        co_return copy;
    }
    QCoro::Task<SystemCalendarResult<QList<SystemCalendarEvent>>> retrieveEvents(QString calendarId, DateTime start,
                                                                                 DateTime end) override
    {
        calls << QStringLiteral("events ") + calendarId;
        windows.append({start, end});
        const SystemCalendarResult<QList<SystemCalendarEvent>> copy = events;  // a member would be moved out
        co_return copy;
    }
    QCoro::Task<SystemCalendarResult<bool>> deleteEvent(QString calendarId, QString eventId) override
    {
        calls << QStringLiteral("delete ") + calendarId + u' ' + eventId;
        if (failingDeletes.contains(eventId)) {
            throw std::runtime_error("delete refused");
        }
        co_return SystemCalendarResult<bool>::success(true);
    }
};

SystemCalendar calendarNamed(const QString& id, const QString& name)
{
    SystemCalendar calendar;
    calendar.id = id;
    calendar.name = name;
    return calendar;
}

class CalendarToSystemManagerTest : public ::testing::Test {
protected:
    // Each test starts with a new service and a signed-in scholar with three semesters, the first
    // two of one name. credits has to be set before the list is built, because the list holds
    // copies.
    void SetUp() override
    {
        Clock::install(&clock);
        Semester first(QStringLiteral("2024-2025春夏"));
        Semester same(QStringLiteral("2024-2025春夏"));
        same.credits = 99;  // tells the second of the two same-named semesters apart
        scholar.isLoggedIn = true;
        scholar.semesters = {first, same, Semester(QStringLiteral("2024-2025秋冬"))};
        service = std::make_shared<FakeCalendarService>();
    }
    void TearDown() override { Clock::install(nullptr); }

    // The windows below count from this moment: 30 days either way run from 8 February to 9 April,
    // 365 days from 10 March 2024 to 10 March 2026.
    ManualClock clock{DateTime::local(2025, 3, 10, 9, 0)};
    Scholar scholar;
    std::shared_ptr<FakeCalendarService> service;
};

}  // namespace

TEST_F(CalendarToSystemManagerTest, StartUpCheck)
{
    // No permission: false, and the service is not asked for calendars.
    {
        CalendarToSystemManager manager(scholar, service);
        // Set to true first, so that the false below can only come from the check.
        manager.synced.set(true);
        QCoro::waitFor(manager.checkInitialCalendarSyncStatus());
        EXPECT_FALSE(manager.calendarSyncEnabled());
        // Not even "has" is asked: the check goes by the permission the manager already knows of,
        // and a new manager knows of none.
        EXPECT_TRUE(service->calls.isEmpty());
    }
    // Permission granted earlier, the earlier edition's calendar with an event within 30 days.
    service->has = SystemCalendarResult<bool>::success(true);
    service->calendars = SystemCalendarResult<QList<SystemCalendar>>::success(
        {calendarNamed(QStringLiteral("c1"), QStringLiteral("工作")),
         calendarNamed(QStringLiteral("c2"), QStringLiteral("Velkaro课表")),
         calendarNamed(QStringLiteral("c3"), QStringLiteral("Miravet课表"))});
    service->events = SystemCalendarResult<QList<SystemCalendarEvent>>::success({SystemCalendarEvent{QStringLiteral("e1")}});
    {
        CalendarToSystemManager manager(scholar, service);
        // A permission the service already grants counts only once requestPermissions() has stored
        // it in the manager. The calls are then cleared, so the list below holds just what the
        // check itself does.
        EXPECT_TRUE(QCoro::waitFor(manager.requestPermissions()));
        service->calls.clear();
        QCoro::waitFor(manager.checkInitialCalendarSyncStatus());
        EXPECT_TRUE(manager.calendarSyncEnabled());
        // c1 has an unrelated name and is passed over. c2 comes before c3 in the listing and is
        // the only one asked for events.
        EXPECT_EQ(service->calls, (QStringList{QStringLiteral("calendars"), QStringLiteral("events c2")}));
        EXPECT_EQ(service->windows.last().first, clock.current().addDays(-30));
        EXPECT_EQ(service->windows.last().second, clock.current().addDays(30));
        // The calendar's id is not kept.
        EXPECT_EQ(manager.getSyncStats().calendarId, std::nullopt);
    }
    // A calendar without events in the window, a failed listing and a throwing service keep the flag.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        CalendarToSystemManager manager(scholar, service);
        QCoro::waitFor(manager.requestPermissions());
        const bool before = round == 1;
        manager.synced.set(before);
        if (round == 0) {
            service->events = SystemCalendarResult<QList<SystemCalendarEvent>>::success({});
        } else if (round == 1) {
            service->calendars = SystemCalendarResult<QList<SystemCalendar>>::failure(QStringLiteral("busy"));
        } else {
            service->throwOnCalendars = true;
        }
        // The exception of round 2 must end inside the manager; waitFor would pass it on and fail
        // the test.
        QCoro::waitFor(manager.checkInitialCalendarSyncStatus());
        EXPECT_EQ(manager.calendarSyncEnabled(), before);
    }
}

TEST_F(CalendarToSystemManagerTest, PermissionAndClearing)
{
    CalendarToSystemManager manager(scholar, service);
    // checkPermissions() answers from the manager's own state and does not turn to the service.
    EXPECT_FALSE(QCoro::waitFor(manager.checkPermissions()));
    EXPECT_TRUE(service->calls.isEmpty());

    // Not yet: asked, then refused; a failed request counts as refused.
    EXPECT_FALSE(QCoro::waitFor(manager.requestPermissions()));
    // "request" follows because "has" answered no. When "has" answers yes, as in StartUpCheck,
    // that is enough, even with request still set to no.
    EXPECT_EQ(service->calls, (QStringList{QStringLiteral("has"), QStringLiteral("request")}));
    service->request = SystemCalendarResult<bool>::success(true);
    EXPECT_TRUE(QCoro::waitFor(manager.requestPermissions()));
    EXPECT_TRUE(manager.hasPermission.value());
    service->has = SystemCalendarResult<bool>::failure(QStringLiteral("x"));
    service->request = SystemCalendarResult<bool>::failure(QStringLiteral("x"));
    // Both answers fail here, and the permission granted a step earlier is taken back.
    EXPECT_FALSE(QCoro::waitFor(manager.requestPermissions()));
    EXPECT_FALSE(manager.hasPermission.value());

    // Without a calendar id nothing is asked.
    service->calls.clear();
    // An unset calendar id means there is nothing to clear, which counts as success.
    EXPECT_TRUE(QCoro::waitFor(manager.clearSyncedEvents()));
    EXPECT_TRUE(service->calls.isEmpty());

    // A failed delete and an event without id are passed over.
    manager.setCalendarIdForTesting(QStringLiteral("own"));
    service->events = SystemCalendarResult<QList<SystemCalendarEvent>>::success(
        {SystemCalendarEvent{QStringLiteral("a")}, SystemCalendarEvent{std::nullopt}, SystemCalendarEvent{QStringLiteral("b")},
         SystemCalendarEvent{QStringLiteral("c")}});
    service->failingDeletes = {QStringLiteral("b")};
    // hasPermission is false at this point and the service is called all the same. Clearing does
    // not test the permission, so that is left to its callers.
    EXPECT_TRUE(QCoro::waitFor(manager.clearSyncedEvents()));
    EXPECT_EQ(service->calls, (QStringList{QStringLiteral("events own"), QStringLiteral("delete own a"),
                                           QStringLiteral("delete own b"), QStringLiteral("delete own c")}));
    EXPECT_EQ(service->windows.last().first, clock.current().addDays(-365));
    EXPECT_EQ(service->windows.last().second, clock.current().addDays(365));
    EXPECT_EQ(manager.getSyncStats().syncedEventCount, 0);

    // An unsuccessful listing answers false.
    service->events = SystemCalendarResult<QList<SystemCalendarEvent>>::failure(QStringLiteral("gone"));
    // A refused delete still ended in true above; a listing that fails does not.
    EXPECT_FALSE(QCoro::waitFor(manager.clearSyncedEvents()));

    const CalendarSyncStats stats = manager.getSyncStats();
    EXPECT_EQ(stats.calendarName, QStringLiteral("Miravet课表"));
    // The failed clearing leaves the calendar id in place.
    EXPECT_EQ(stats.calendarId, QStringLiteral("own"));
}

TEST_F(CalendarToSystemManagerTest, SemestersByName)
{
    CalendarToSystemManager manager(scholar, service);
    EXPECT_EQ(manager.getAvailableSemesters(),
              (QStringList{QStringLiteral("2024-2025春夏"), QStringLiteral("2024-2025春夏"), QStringLiteral("2024-2025秋冬")}));
    const std::optional<Semester> found = manager.getSemesterByName(QStringLiteral("2024-2025春夏"));
    ASSERT_TRUE(found);
    // 99 is the mark SetUp put on the second one, so the lookup has to stop at the first match.
    EXPECT_NE(found->credits, 99);
    EXPECT_FALSE(manager.getSemesterByName(QStringLiteral("2030-2031秋冬")));
}

TEST_F(CalendarToSystemManagerTest, Flows)
{
    const CalendarSyncAlert refused{QStringLiteral("权限获取失败"), QStringLiteral("请在系统设置中手动开启日历权限")};
    {
        CalendarToSystemManager manager(scholar, service);
        EXPECT_EQ(QCoro::waitFor(manager.runResync()), refused);
        // The scholar has no semester of this name, yet the answer is the refusal: permission is
        // settled before the name is looked up.
        EXPECT_EQ(QCoro::waitFor(manager.runSpecificSemester(QStringLiteral("nope"))), refused);
        EXPECT_EQ(QCoro::waitFor(manager.runAllSemesters()), refused);
    }
    // Granted: an unknown name stops before clearing; the sync step answers false, so every
    // flow ends in its false column.
    service->request = SystemCalendarResult<bool>::success(true);
    CalendarToSystemManager manager(scholar, service);
    manager.setCalendarIdForTesting(QStringLiteral("own"));
    service->calls.clear();
    EXPECT_EQ(QCoro::waitFor(manager.runSpecificSemester(QStringLiteral("2030-2031秋冬"))),
              (CalendarSyncAlert{QStringLiteral("错误"), QStringLiteral("未找到指定的学期")}));
    EXPECT_FALSE(service->calls.contains(QStringLiteral("events own")));

    EXPECT_EQ(QCoro::waitFor(manager.runResync()),
              (CalendarSyncAlert{QStringLiteral("重新同步失败"), QStringLiteral("无法重新同步课程到系统日历")}));
    // The entry was missing after the unknown name, so it comes from runResync(). Clearing has
    // been carried out even though the flow ends in a failure alert.
    EXPECT_TRUE(service->calls.contains(QStringLiteral("events own")));
    EXPECT_EQ(QCoro::waitFor(manager.runSpecificSemester(QStringLiteral("2024-2025春夏"))),
              (CalendarSyncAlert{QStringLiteral("同步失败"), QStringLiteral("无法同步 2024-2025春夏 的课程")}));
    EXPECT_EQ(QCoro::waitFor(manager.runAllSemesters()),
              (CalendarSyncAlert{QStringLiteral("同步失败"), QStringLiteral("无法同步所有学期的课程")}));
}

TEST_F(CalendarToSystemManagerTest, DesktopServiceRefusesEveryFlow)
{
    CalendarToSystemManager manager(scholar);
    QCoro::waitFor(manager.checkInitialCalendarSyncStatus());
    EXPECT_FALSE(manager.calendarSyncEnabled());
    const CalendarSyncAlert refused = CalendarToSystemManager::permissionRefusedAlert();
    EXPECT_EQ(QCoro::waitFor(manager.runResync()), refused);
    // This semester exists, so the refusal cannot be due to its name.
    EXPECT_EQ(QCoro::waitFor(manager.runSpecificSemester(QStringLiteral("2024-2025秋冬"))), refused);
    EXPECT_EQ(QCoro::waitFor(manager.runAllSemesters()), refused);
    EXPECT_FALSE(manager.hasPermission.value());
}

TEST(CalendarSyncAlert, TheNineCells)
{
    using F = CalendarSyncFlow;
    struct Case {
        F flow;
        // true for a sync that succeeded, false for one that did not, no value for an error, whose
        // text is then shown.
        std::optional<bool> answer;
        QString title, message;
    };
    const QString name = QStringLiteral("2024-2025秋冬");
    const QString why = QStringLiteral("日历已锁定");
    const QList<Case> cases{
        {F::resync, true, QStringLiteral("重新同步成功"), QStringLiteral("已重新同步 12 门课程，共计 345 个日程")},
        {F::resync, false, QStringLiteral("重新同步失败"), QStringLiteral("无法重新同步课程到系统日历")},
        {F::resync, std::nullopt, QStringLiteral("错误"), QStringLiteral("重新同步时出错: 日历已锁定")},
        {F::specificSemester, true, QStringLiteral("同步成功"),
         QStringLiteral("已同步 2024-2025秋冬 的 12 门课程，共计 345 个日程")},
        {F::specificSemester, false, QStringLiteral("同步失败"), QStringLiteral("无法同步 2024-2025秋冬 的课程")},
        {F::specificSemester, std::nullopt, QStringLiteral("错误"), QStringLiteral("同步时出错: 日历已锁定")},
        {F::allSemesters, true, QStringLiteral("同步成功"), QStringLiteral("已同步所有学期的 12 门课程，共计 345 个日程")},
        {F::allSemesters, false, QStringLiteral("同步失败"), QStringLiteral("无法同步所有学期的课程")},
        {F::allSemesters, std::nullopt, QStringLiteral("错误"), QStringLiteral("同步时出错: 日历已锁定")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.title + u' ' + c.message).toStdString());
        // Every cell gets all the arguments and uses its own: the counts 12 and 345 appear only on
        // success, the name only for a single semester without an error, and the reason only in
        // the error column.
        EXPECT_EQ(CalendarToSystemManager::syncAlert(c.flow, c.answer, 12, 345, name, why),
                  (CalendarSyncAlert{c.title, c.message}));
    }
}
