/*
 * Runs the flows that copy the timetable into the system calendar and turns each outcome into an
 * alert for the screen. The three public run methods differ only in what they pass to runFlow,
 * which awaits permission, an optional semester look-up, clearing and the sync step in that order,
 * then reads the counts for syncAlert. The start-up check is a separate path that reads the
 * permission flag and may update the synced flag. Managers share one piece of state, the installed
 * dialog function; the calendar id, event ids and counts belong to each manager.
 */
#include "mod/sync/calendar_to_system_manager.h"

#include "model/scholar.h"
#include "utils/clock.h"

#include <exception>

const QString CalendarToSystemManager::kCalendarName = QStringLiteral("Miravet课表");
const QString CalendarToSystemManager::kEarlierCalendarName = QStringLiteral("Velkaro课表");

namespace {

// The function-local static is built on the first call, so installing a dialog works at any point
// of start-up. It begins as an empty function, which showCalendarSyncDialog tests for.
CalendarToSystemManager::SyncDialog& syncDialog()
{
    static CalendarToSystemManager::SyncDialog dialog;
    return dialog;
}

// The pointer must hold an exception, since rethrowing a null one is undefined; runFlow calls this
// only after its handler has filled it.
QString systemCalendarFailureText(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        // Reached by thrown values that don't derive from std::exception and so carry no text to
        // show.
        return QStringLiteral("未知错误");
    }
}

}  // namespace

// The scholar is kept as a pointer, not copied, so semester look-ups see the model as it is at the
// time of each call.
CalendarToSystemManager::CalendarToSystemManager(const Scholar& scholar, std::shared_ptr<SystemCalendarService> service)
    : m_calendarPlugin(service ? std::move(service) : std::make_shared<DesktopSystemCalendarService>()),
      m_scholar(&scholar)
{
}

QCoro::Task<void> CalendarToSystemManager::checkInitialCalendarSyncStatus()
{
    try {
        const bool permitted = co_await checkPermissions();
        Q_UNUSED(permitted);
        // The flag decides here, not the answer just awaited: a grant that requestPermissions
        // recorded earlier lets the check go on although checkPermissions answers false.
        if (!hasPermission.value()) {
            synced.set(false);
            co_return;
        }
        const SystemCalendarResult<QList<SystemCalendar>> calendars = co_await m_calendarPlugin->retrieveCalendars();
        // A failed listing tells nothing about earlier syncs, so the synced flag stays as it was,
        // unlike the missing permission above, which sets it to false.
        if (!calendars.isSuccess) {
            co_return;
        }
        const SystemCalendar* own = nullptr;
        for (const SystemCalendar& calendar : calendars.data) {
            // Either name counts, and the first match in the service's order wins, even when
            // calendars of both names exist.
            if (calendar.name == kCalendarName || calendar.name == kEarlierCalendarName) {
                own = &calendar;
                break;
            }
        }
        if (!own) {
            co_return;
        }
        // One reading of the clock serves both ends of the window: on 31 March it runs from 1
        // March to 30 April.
        const DateTime now = Clock::now();
        const QString id = own->id;
        const DateTime from = now.addDays(-30);
        const DateTime to = now.addDays(30);
        const SystemCalendarResult<QList<SystemCalendarEvent>> events =
            co_await m_calendarPlugin->retrieveEvents(id, from, to);
        // Finding no events doesn't reset the flag; this check sets it to false only when
        // permission is missing.
        if (events.isSuccess && !events.data.isEmpty()) {
            synced.set(true);
        }
    } catch (...) {
        // The flag keeps its value.
    }
}

QCoro::Task<bool> CalendarToSystemManager::checkPermissions()
{
    co_return false;
}

QCoro::Task<bool> CalendarToSystemManager::requestPermissions()
{
    try {
        const SystemCalendarResult<bool> has = co_await m_calendarPlugin->hasPermissions();
        // Both the call's success and its data must be true. A failed query counts as not
        // permitted and goes on to the request below, so one that is already permitted never asks
        // again.
        if (has.isSuccess && has.data) {
            hasPermission.set(true);
            co_return true;
        }
        const SystemCalendarResult<bool> asked = co_await m_calendarPlugin->requestPermissions();
        const bool granted = asked.isSuccess && asked.data;
        hasPermission.set(granted);
        co_return granted;
    } catch (...) {
        hasPermission.set(false);
        co_return false;
    }
}

QCoro::Task<bool> CalendarToSystemManager::clearSyncedEvents()
{
    if (!m_calendarId) {
        co_return true;
    }
    try {
        // A copy in the coroutine's frame keeps listing and deleting on the same calendar, even if
        // the member changes while a call is awaited.
        const QString id = *m_calendarId;
        const DateTime now = Clock::now();
        const DateTime from = now.addDays(-365);
        const DateTime to = now.addDays(365);
        const SystemCalendarResult<QList<SystemCalendarEvent>> events =
            co_await m_calendarPlugin->retrieveEvents(id, from, to);
        // Leaving before the loop keeps the event ids and counts, as nothing has been deleted yet.
        if (!events.isSuccess) {
            co_return false;
        }
        for (const SystemCalendarEvent& event : events.data) {
            // The inner try confines an exception to its own event; without it, one throwing
            // delete would reach the outer handler and leave the remaining events untried.
            try {
                // An event without an id can't be named to deleteEvent.
                if (!event.eventId) {
                    continue;
                }
                const QString eventId = *event.eventId;
                const SystemCalendarResult<bool> deleted = co_await m_calendarPlugin->deleteEvent(id, eventId);
                Q_UNUSED(deleted);
            } catch (...) {
                // The next event is tried.
            }
        }
        m_syncedEventIds.clear();
        m_syncedCourseCount = 0;
        m_syncedEventCount = 0;
        co_return true;
    } catch (...) {
        co_return false;
    }
}

// The two arguments tell the flows apart: resync passes no semester and false, specificSemester a
// semester and false, allSemesters no semester and true.
QCoro::Task<bool> CalendarToSystemManager::syncScholarToSystemCalendar(std::optional<Semester> semester,
                                                                       bool syncAllSemesters)
{
    // Nothing is written on this desktop.
    Q_UNUSED(semester);
    Q_UNUSED(syncAllSemesters);
    co_return false;
}

CalendarSyncStats CalendarToSystemManager::getSyncStats() const
{
    return CalendarSyncStats{m_syncedCourseCount, m_syncedEventCount, m_calendarId, kCalendarName};
}

QStringList CalendarToSystemManager::getAvailableSemesters() const
{
    QStringList names;
    for (const Semester& semester : m_scholar->semesters) {
        names.append(semester.name);
    }
    return names;
}

// Compares names exactly, case included, and hands back a copy, so the result doesn't depend on
// the scholar's list staying unchanged.
std::optional<Semester> CalendarToSystemManager::getSemesterByName(const QString& name) const
{
    for (const Semester& semester : m_scholar->semesters) {
        if (semester.name == name) {
            return semester;
        }
    }
    return std::nullopt;
}

QCoro::Task<CalendarSyncAlert> CalendarToSystemManager::runResync()
{
    const CalendarSyncAlert alert = co_await runFlow(CalendarSyncFlow::resync, std::nullopt);
    co_return alert;
}

// The name is taken by value so that the coroutine owns it while suspended; a reference could
// outlive the caller's string.
QCoro::Task<CalendarSyncAlert> CalendarToSystemManager::runSpecificSemester(QString name)
{
    const CalendarSyncAlert alert = co_await runFlow(CalendarSyncFlow::specificSemester, name);
    co_return alert;
}

QCoro::Task<CalendarSyncAlert> CalendarToSystemManager::runAllSemesters()
{
    const CalendarSyncAlert alert = co_await runFlow(CalendarSyncFlow::allSemesters, std::nullopt);
    co_return alert;
}

QCoro::Task<CalendarSyncAlert> CalendarToSystemManager::runFlow(CalendarSyncFlow flow, std::optional<QString> name)
{
    // The flows without a name get empty text here, which their alerts don't use.
    const QString semesterName = name.value_or(QString());
    std::exception_ptr failure;
    try {
        const bool permitted = co_await requestPermissions();
        if (!permitted) {
            co_return permissionRefusedAlert();
        }
        std::optional<Semester> semester;
        // The look-up comes before clearing, so an unknown name ends the flow with the events of
        // earlier syncs still in place.
        if (flow == CalendarSyncFlow::specificSemester) {
            semester = getSemesterByName(semesterName);
            if (!semester) {
                co_return unknownSemesterAlert();
            }
        }
        const bool cleared = co_await clearSyncedEvents();
        // Clearing is best effort: a false answer doesn't stop the sync step.
        Q_UNUSED(cleared);
        const bool all = flow == CalendarSyncFlow::allSemesters;
        const bool answer = co_await syncScholarToSystemCalendar(semester, all);
        const CalendarSyncStats stats = getSyncStats();
        co_return syncAlert(flow, answer, stats.syncedCourseCount, stats.syncedEventCount, semesterName);
    } catch (...) {
        failure = std::current_exception();
    }
    const CalendarSyncStats stats = getSyncStats();
    // No answer selects the error wording, which shows the failure text and leaves the counts out.
    co_return syncAlert(flow, std::nullopt, stats.syncedCourseCount, stats.syncedEventCount, semesterName,
                        systemCalendarFailureText(failure));
}

// The answer has three states: none for an exception, true for success and false for a refused
// sync. For example, resync with true, 5 and 40 gives "已重新同步 5 门课程，共计 40 个日程", while false gives a
// fixed text without counts.
CalendarSyncAlert CalendarToSystemManager::syncAlert(CalendarSyncFlow flow, std::optional<bool> answer, int courses,
                                                     int events, const QString& semesterName, const QString& failure)
{
    const QString c = QString::number(courses);
    const QString e = QString::number(events);
    switch (flow) {
    case CalendarSyncFlow::resync:
        if (!answer) {
            return {QStringLiteral("错误"), QStringLiteral("重新同步时出错: ") + failure};
        }
        if (*answer) {
            return {QStringLiteral("重新同步成功"),
                    QStringLiteral("已重新同步 ") + c + QStringLiteral(" 门课程，共计 ") + e + QStringLiteral(" 个日程")};
        }
        return {QStringLiteral("重新同步失败"), QStringLiteral("无法重新同步课程到系统日历")};
    case CalendarSyncFlow::specificSemester:
        if (!answer) {
            return {QStringLiteral("错误"), QStringLiteral("同步时出错: ") + failure};
        }
        if (*answer) {
            return {QStringLiteral("同步成功"), QStringLiteral("已同步 ") + semesterName + QStringLiteral(" 的 ") + c +
                                                 QStringLiteral(" 门课程，共计 ") + e + QStringLiteral(" 个日程")};
        }
        return {QStringLiteral("同步失败"), QStringLiteral("无法同步 ") + semesterName + QStringLiteral(" 的课程")};
    case CalendarSyncFlow::allSemesters:
        if (!answer) {
            return {QStringLiteral("错误"), QStringLiteral("同步时出错: ") + failure};
        }
        if (*answer) {
            return {QStringLiteral("同步成功"), QStringLiteral("已同步所有学期的 ") + c + QStringLiteral(" 门课程，共计 ") +
                                                 e + QStringLiteral(" 个日程")};
        }
        return {QStringLiteral("同步失败"), QStringLiteral("无法同步所有学期的课程")};
    }
    // Each listed flow returns inside the switch, so only a value outside the enumeration gets
    // this empty alert.
    return {};
}

CalendarSyncAlert CalendarToSystemManager::permissionRefusedAlert()
{
    return {QStringLiteral("权限获取失败"), QStringLiteral("请在系统设置中手动开启日历权限")};
}

CalendarSyncAlert CalendarToSystemManager::unknownSemesterAlert()
{
    return {QStringLiteral("错误"), QStringLiteral("未找到指定的学期")};
}

void CalendarToSystemManager::showCalendarSyncDialog()
{
    // Calling an empty std::function throws, hence the test before the call.
    if (const SyncDialog& dialog = syncDialog()) {
        dialog(*this);
    }
}

void CalendarToSystemManager::setSyncDialog(SyncDialog dialog)
{
    // Replaces the dialog for every manager; passing an empty function makes
    // showCalendarSyncDialog do nothing again.
    syncDialog() = std::move(dialog);
}
