#pragma once

#include "mod/sync/webdav_sync.h"
#include "utils/date_time.h"
#include "utils/holder.h"

#include <QMetaObject>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class DatabaseHelper;
class TimerHandle;
class WebDavClient;
class WebDavFiles;

// The one owner of WebDAV sync runs in the process: at most one run at a time, on demand
// (syncNow), 8 s after the last change of the task list or of other synced data (scheduleSync,
// also reached through data_change::notifyDataChanged), and every 180 s while automatic sync
// is on. Each run builds the local bundle and its revision, hands the run to WebDavSync, merges
// what comes back through the merge queue, moves attachment files when file sync is on, and
// records the outcome in WebDavConfig.
//
// A failure whose message names status 503 or "限流" starts a back-off of 30 minutes in which
// neither scheduled nor periodic runs start; syncNow still does, and a successful run ends it.
//
// Timers come from TimerSource and "now" from Clock. Runs started by a timer or a listener go
// through runDetached, so nothing they throw can end the process.
class WebDavSyncService {
public:
    static constexpr std::chrono::milliseconds kDebounce{8000};
    static constexpr std::chrono::milliseconds kPeriod{180000};
    static constexpr std::chrono::seconds kBackoff{1800};
    // The name under which the service's scheduler is registered with data_change.
    static inline const QString kSchedulerName = QStringLiteral("webdav");

    static WebDavSyncService& instance();
    // Advances when a run starts and ends (also when it fails) and when sync is switched on or
    // off; screens showing the sync state rebuild on it.
    static Holder<int>& revision();

    bool running() const { return m_running; }
    const std::optional<DateTime>& backoffUntil() const { return m_backoffUntil; }
    bool autoSyncActive() const;

    // Schedules a run after `delay` unless sync is off, not configured or backing off; a later
    // call restarts the wait.
    void scheduleSync(std::chrono::milliseconds delay = kDebounce);
    // Starts a run or joins the one in progress; none when no account is configured. Neither the
    // switch nor the back-off is consulted. A run in progress for an account that has been
    // replaced or forgotten since is not joined: its end is awaited, and the result given is
    // that of a run of the account set up now (a replaced account's run records no outcome).
    QCoro::Task<std::optional<WebDavSyncResult>> syncNow();
    // syncNow for callers that do not wait for it.
    void requestSync();

    void startAutoSync();
    void stopAutoSync();
    void cancelScheduled();
    QCoro::Task<void> setEnabled(bool value);

    // Registers scheduleSync with data_change under kSchedulerName (after the LAN client's).
    void registerChangeSignal();

    // The one-line status of the settings entry.
    static QString describeLastSync();

    // Tests only: timers, subscription, back-off and run state back to the start.
    void resetForTests();

    struct PendingRun;

private:
    WebDavSyncService() = default;

    QCoro::Task<void> runOnce(std::shared_ptr<PendingRun> pending, std::shared_ptr<WebDavClient> client);
    QCoro::Task<WebDavSyncResult> runSteps(WebDavClient& client, quint64 account);
    QCoro::Task<QString> syncFiles(WebDavClient& client, DatabaseHelper& db, std::function<bool()> stillCurrent);
    void noteFailure(const QString& message);
    bool backoffAllows() const;
    void finish();

    bool m_running = false;
    std::shared_ptr<PendingRun> m_current;
    std::unique_ptr<TimerHandle> m_debounceTimer;
    std::unique_ptr<TimerHandle> m_periodicTimer;
    std::optional<DateTime> m_backoffUntil;
    std::optional<QMetaObject::Connection> m_taskListSubscription;
};
