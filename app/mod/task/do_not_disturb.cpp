/*
 * Switches the device's interruption filter to alarms-only and later back, keeping the previous
 * value in the database so that it outlives the process. enableForFocus reads the filter, switches
 * and then saves; restore and restoreIfStale read the saved value and set it again. Exceptions
 * from the filter or the store end in a fallback value or in no action.
 */
#include "mod/task/do_not_disturb.h"

#include "database/database_helper.h"
#include "mod/database_mod_ext.h"
#include "mod/task/interruption_filter.h"
#include "model/shared_values.h"
#include "utils/locator.h"

using namespace DatabaseModExt;

DatabaseHelper* DoNotDisturb::_db()
{
    return Locator::tryFind<DatabaseHelper>(SharedTags::db);
}

QCoro::Task<int> DoNotDisturb::currentFilter()
{
    try {
        const int filter = co_await InterruptionFilter::instance().current();
        co_return filter;
    } catch (...) {
        // A filter that cannot be read counts as kAll, so enableForFocus then saves kAll as the
        // value to go back to.
        co_return InterruptionFilter::kAll;
    }
}

QCoro::Task<bool> DoNotDisturb::_setFilter(int filter)
{
    try {
        const bool ok = co_await InterruptionFilter::instance().set(filter);
        co_return ok;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<bool> DoNotDisturb::enableForFocus()
{
    DatabaseHelper* db = _db();
    if (!db) {
        co_return false;
    }
    try {
        const int previous = co_await currentFilter();
        // Nothing is saved here: saving alarms-only would overwrite an earlier saved filter, and
        // restore would then leave the device silenced.
        if (previous == InterruptionFilter::kAlarmsOnly) {
            co_return true;
        }
        const bool ok = co_await _setFilter(InterruptionFilter::kAlarmsOnly);
        if (ok) {
            co_await setDndSavedFilter(*db, previous);
        }
        co_return ok;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<void> DoNotDisturb::restore()
{
    DatabaseHelper* db = _db();
    if (!db) {
        co_return;
    }
    try {
        const std::optional<std::int64_t> saved = getDndSavedFilter(*db);
        if (!saved) {
            co_return;
        }
        co_await _setFilter(static_cast<int>(*saved));
        co_await clearDndSavedFilter(*db);
    } catch (...) {
    }
}

QCoro::Task<void> DoNotDisturb::restoreIfStale()
{
    DatabaseHelper* db = _db();
    if (!db) {
        co_return;
    }
    try {
        const std::optional<std::int64_t> saved = getDndSavedFilter(*db);
        if (!saved) {
            co_return;
        }
        const bool ok = co_await _setFilter(static_cast<int>(*saved));
        // A refused filter stays saved, so a later call can try again.
        if (ok) {
            co_await clearDndSavedFilter(*db);
        }
    } catch (...) {
    }
}

bool DoNotDisturb::autoEnabled()
{
    DatabaseHelper* db = _db();
    return db ? getFocusDndEnabled(*db) : true;
}
