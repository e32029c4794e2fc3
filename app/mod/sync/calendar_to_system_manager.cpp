#include "mod/sync/calendar_to_system_manager.h"

namespace {

CalendarToSystemManager::SyncDialog& syncDialog()
{
    static CalendarToSystemManager::SyncDialog dialog;
    return dialog;
}

}  // namespace

QCoro::Task<void> CalendarToSystemManager::checkInitialCalendarSyncStatus()
{
    // No system calendar service on this desktop: nothing to find, the flag stays as it is.
    co_return;
}

void CalendarToSystemManager::showCalendarSyncDialog()
{
    if (const SyncDialog& dialog = syncDialog()) {
        dialog(*m_scholar);
    }
}

void CalendarToSystemManager::setSyncDialog(SyncDialog dialog)
{
    syncDialog() = std::move(dialog);
}
