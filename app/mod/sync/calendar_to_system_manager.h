#pragma once

#include "utils/holder.h"

#include <QCoroTask>

#include <functional>

class Scholar;

// Writing the timetable into the system calendar. This desktop has no system calendar service:
// the check finds no calendar of ours, so `calendarSyncEnabled` stays false and the settings row
// that opens the semester choice stays inert.
class CalendarToSystemManager {
public:
    // `scholar` is the student whose timetable would be written; it must outlive the manager.
    explicit CalendarToSystemManager(const Scholar& scholar) : m_scholar(&scholar) {}

    // True only while the app's own calendar exists and holds events within 30 days of now.
    Holder<bool> calendarSyncEnabled{false};

    // Asks for calendar access and looks for the app's calendar; never fails. Here the service
    // is missing, so the flag is left false.
    QCoro::Task<void> checkInitialCalendarSyncStatus();

    // Opens the semester choice for writing the timetable into the system calendar, through the
    // installed dialog (none on this desktop, so nothing opens).
    void showCalendarSyncDialog();

    using SyncDialog = std::function<void(const Scholar&)>;
    static void setSyncDialog(SyncDialog dialog);

private:
    const Scholar* m_scholar;
};
