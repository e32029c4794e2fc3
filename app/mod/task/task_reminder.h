#pragma once

#include "mod/task/scheduled_notifications.h"
#include "model/shared_values.h"
#include "model/sub_task.h"
#include "model/task.h"
#include "utils/date_time.h"

#include <QCoroTask>
#include <QHash>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

// Keeps the scheduled notifications in step with the task list: one per task whose reminder is
// due in the future, one per step with a time of its own. The upkeep runs a pass every second,
// so a pass works by difference: every task and step is reduced to a signature text, and only
// an item whose signature differs from the one recorded at its last successful handling is
// touched. A failed item keeps its old record and is tried again by the next pass. Whether the
// moment is ahead counts too, one way: an item only cancelled because its moment had passed is
// handled again when a clock set back brings the moment ahead. A reminder the service has shown
// is never scheduled again for the same moment, and a past copy reminds of nothing.
//
// The live task holds only the present occurrence of a repeating activity, while a long lead (a
// weekly activity reminded 8 days ahead) falls before the upkeep rolls the activity on to the
// occurrence it is for: such reminders of later occurrences, of the task and of its steps, are
// items of their own, keyed by the task's or step's key, "@" and the occurrence's start.
//
// A pass first reduces the list to a snapshot (keys, signatures and what a notification needs),
// without waiting; the calls to the service come after, so tasks that leave the list while the
// pass waits cannot pull anything from under it. The next pass redoes what is left undone.
// Between passes each item's key, id and signature are remembered with what they were built
// from, so a quiet list builds no texts; records of keys the latest snapshot no longer holds are
// cancelled at the end of a pass. A service that cannot schedule at all (a desktop without a
// notification service) gets no pass: nothing would be recorded, so nothing is built or
// remembered per item.
//
// The same static service carries the focus timer's single rest notice and the one-time
// preparation at start-up. Nothing here is persisted: the first pass after every start handles
// every item again, and since ids are a fixed function of the key that replaces whatever an
// earlier run scheduled for the same keys. What came due while the program was not running is
// shown by that first pass, once (MissedReminders keeps what that takes across runs).
class TaskReminder {
public:
    TaskReminder() = delete;

    // The fixed id of the focus rest notice.
    static constexpr int kFocusRestId = 389317;

    // 0 = notification mode, 1 = alarm mode (the in-app alarm centre acts). syncTaskReminders
    // sets it to 0 before every pass.
    static inline int mode = 0;
    // Key (task uid, or "sub:" + task uid + ":" + step uid) → signature last handled with success.
    static inline QHash<QString, QString> _synced;
    // Key → the moment that replaces the task's due time.
    static inline QHash<QString, DateTime> _snoozed;

    // One pass over the list; completes when every item has been tried. Never fails.
    static QCoro::Task<void> syncAll(const std::vector<Task>& list);
    // Prepares the service once and asks for exact alarms once; every failure is swallowed.
    static QCoro::Task<void> ensureReminderPermission();
    // Schedules (or, when the moment is not ahead, shows) the focus rest notice; swallows failures.
    static QCoro::Task<void> scheduleFocusRestNotice(DateTime moment, QString label);
    static QCoro::Task<void> cancelFocusRestNotice();

    // ---- the parts of a pass ----
    static QString _signatureOf(const Task& task, const DateTime& fireTime);
    static QString _signatureOf(const Task& task);
    static QString _subSignatureOf(const Task& task, const SubTask& subtask, std::int64_t defaultLead);
    static QString _subKey(const Task& task, const SubTask& subtask);
    // The notification id of a key: its one-at-a-time hash over the UTF-16 code units, below 2^30,
    // never 0. Stable across runs.
    static int _idOf(const QString& key);
    static DateTime _fireTimeOf(const Task& task);
    static bool _shouldSchedule(const Task& task, const DateTime& now);
    static std::optional<DateTime> _subFireTimeOf(const Task& task, const SubTask& subtask,
                                                  std::int64_t defaultLead, const DateTime& now);
    // The reminder lead of the settings (30 when the store "db" is not registered or unreadable).
    static std::int64_t _defaultLeadMinutes();
    // "25 分钟", "2 小时"; "一段时间" when the store cannot say.
    static QString _focusWorkLabel();
    static const NotificationChannel& _details();
    // The title and text of a task's reminder ("截止于 " and its end), and of a step's (its title,
    // else the task's; the task's summary, the step's time and place).
    static std::pair<QString, QString> _taskNotice(const QString& summary, const DateTime& end);
    static std::pair<QString, QString> _stepNotice(const QString& title, const QString& taskSummary,
                                                   const std::optional<DateTime>& at, const QString& location);

    // ---- the service ----
    // The service every call goes to: the one installed (the program's, or a test's), else the
    // stand-in that answers "unavailable".
    static ScheduledNotifications& _plugin();
    // nullptr restores the desktop side. The caller keeps ownership. The service tells the
    // reminders of every notification it shows (noteShown).
    static void setService(ScheduledNotifications* service);
    // A notification of the payload, scheduled for the moment, has been shown: no pass schedules
    // that payload at that moment again.
    static void noteShown(const QString& payload, const DateTime& moment);
    // The one initialisation, shared by every caller. A failed one is tried again next time.
    static QCoro::Task<NotifyResult> _ensureInit();
    static QCoro::Task<void> _requestExactAlarmOnce();
    static bool exactAlarmRequested();
    static bool isInitialized();

    // Forgets everything above (tests only).
    static void reset();
};

// Starts a pass over the live list without waiting for it. Throws Locator::NotFound when the
// store "db" is not registered (a caller's mistake). Sets the reminder mode to 0 first.
void syncTaskReminders(const TaskList& list);
