#pragma once

#include "mod/sync/system_calendar_service.h"
#include "model/semester.h"
#include "utils/holder.h"

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class Scholar;

// The three ways the settings page writes the timetable into the system calendar.
enum class CalendarSyncFlow {
    resync,            // the current semester again ("更新当前课表")
    specificSemester,  // one chosen semester
    allSemesters,      // every semester
};

// What a sync flow ends with on screen: an alert with "确定".
struct CalendarSyncAlert {
    QString title;
    QString message;
    friend bool operator==(const CalendarSyncAlert&, const CalendarSyncAlert&) = default;
};

// The counts of the last sync, in this order; calendarName is always "Miravet课表".
struct CalendarSyncStats {
    int syncedCourseCount = 0;
    int syncedEventCount = 0;
    std::optional<QString> calendarId;
    QString calendarName;
};

// Writing the timetable into a calendar of the system's own, named "Miravet课表" ("Velkaro课表"
// of an earlier edition is recognised too), through a SystemCalendarService. The writing step
// itself writes nothing and answers false, and checkPermissions answers false without asking, so
// the start-up check leaves `synced` false and the settings entry that opens the sheet stays
// faint. On this desktop the service is DesktopSystemCalendarService, which fails every call, so
// a flow started anyway ends in "权限获取失败". The iCalendar export is the working way into
// another calendar.
//
// No operation lets a failure escape: the start-up check swallows everything, permission and
// clearing answer false, and the flows end in one of their alerts (syncAlert).
class CalendarToSystemManager {
public:
    static const QString kCalendarName;        // "Miravet课表"
    static const QString kEarlierCalendarName;  // "Velkaro课表"

    // `scholar` must outlive the manager. Without a service the desktop's is used. The time-zone
    // database dated events need is the system's, which Qt reads by itself.
    explicit CalendarToSystemManager(const Scholar& scholar, std::shared_ptr<SystemCalendarService> service = {});

    // Whether the system calendar already holds this program's events.
    Holder<bool> synced{false};
    // The last known answer about calendar permission.
    Holder<bool> hasPermission{false};

    bool calendarSyncEnabled() const { return synced.value(); }

    // Asks for permission and sets `synced` when the own calendar holds events within 30 days of
    // now; never fails (a failure leaves `synced` as it was).
    QCoro::Task<void> checkInitialCalendarSyncStatus();
    // Answers false without asking the service and without touching hasPermission.
    QCoro::Task<bool> checkPermissions();
    QCoro::Task<bool> requestPermissions();
    // Deletes the events of `calendarId` within a year of now and resets the counts; true at
    // once without a calendar id. A failed delete of one event is passed over.
    QCoro::Task<bool> clearSyncedEvents();
    // Writes nothing and answers false.
    QCoro::Task<bool> syncScholarToSystemCalendar(std::optional<Semester> semester = std::nullopt,
                                                  bool syncAllSemesters = false);

    CalendarSyncStats getSyncStats() const;
    // The student's semester names, in the model's order.
    QStringList getAvailableSemesters() const;
    // The first semester of that name.
    std::optional<Semester> getSemesterByName(const QString& name) const;

    // The flows behind the sheet: permission, the semester's look-up (specificSemester only),
    // clearing, the sync step; each answers the alert it ends in.
    QCoro::Task<CalendarSyncAlert> runResync();
    QCoro::Task<CalendarSyncAlert> runSpecificSemester(QString name);
    QCoro::Task<CalendarSyncAlert> runAllSemesters();

    // The alert a flow ends in: `answer` is the sync step's answer, or none when a step failed
    // with `failure`; the counts are the statistics' after the step.
    static CalendarSyncAlert syncAlert(CalendarSyncFlow flow, std::optional<bool> answer, int courses, int events,
                                       const QString& semesterName = {}, const QString& failure = {});
    static CalendarSyncAlert permissionRefusedAlert();
    static CalendarSyncAlert unknownSemesterAlert();

    // Opens the sheet "同步日历选项" through the installed dialog (the settings page installs it
    // with the UI; nothing opens before).
    void showCalendarSyncDialog();
    using SyncDialog = std::function<void(CalendarToSystemManager&)>;
    static void setSyncDialog(SyncDialog dialog);

    // Test hooks: what the sync step has written so far.
    const QSet<QString>& syncedEventIds() const { return m_syncedEventIds; }
    void setCalendarIdForTesting(std::optional<QString> id) { m_calendarId = std::move(id); }

private:
    QCoro::Task<CalendarSyncAlert> runFlow(CalendarSyncFlow flow, std::optional<QString> name);

    std::shared_ptr<SystemCalendarService> m_calendarPlugin;
    QSet<QString> m_syncedEventIds;
    int m_syncedCourseCount = 0;
    int m_syncedEventCount = 0;
    std::optional<QString> m_calendarId;
    const Scholar* m_scholar;
};
