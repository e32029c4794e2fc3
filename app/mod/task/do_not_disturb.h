#pragma once

#include <QCoroTask>

class DatabaseHelper;

// Lets the focus timer switch the device to alarms-only while a working phase runs and put the
// previous setting back afterwards, also after a crash. Exactly one saved filter waits in the
// option "dndSavedFilter", written only when this program itself switched to alarms-only.
// Never fails to its callers; without the store ("db") nothing happens.
class DoNotDisturb {
public:
    DoNotDisturb() = delete;

    // The store registered as "db", or none.
    static DatabaseHelper* _db();
    static QCoro::Task<int> currentFilter();
    static QCoro::Task<bool> _setFilter(int filter);

    // Whether alarms-only is now in force; saves the previous filter when it switched.
    static QCoro::Task<bool> enableForFocus();
    // Puts a saved filter back and forgets it, whether or not the device took it.
    static QCoro::Task<void> restore();
    // At start-up: puts a saved filter back and forgets it only when the device took it.
    static QCoro::Task<void> restoreIfStale();
    // The "focusDndEnabled" preference; true without a store or a truth value.
    static bool autoEnabled();
};
