/*
 * Awaits the optional sync to its end before touching the task list, so the update time and
 * refresh come after it.
 */
#include "mod/task/task_pull_refresh.h"

#include "mod/sync/webdav_config.h"
#include "mod/task/task_controller.h"
#include "utils/dev_log.h"
#include "utils/locator.h"

#include <exception>

namespace TaskPullRefresh {

namespace {

SyncNow& hook()
{
    static SyncNow syncNow;
    return syncNow;
}

}  // namespace

void setSyncNow(SyncNow syncNow)
{
    hook() = std::move(syncNow);
}

bool syncWanted()
{
    return hook() && WebDavConfig::enabled() && WebDavConfig::isConfigured();
}

QCoro::Task<void> run()
{
    if (syncWanted()) {
        try {
            // The local copy keeps the callable, and any captures its coroutine still reads, alive
            // if setSyncNow() replaces the hook while the sync is suspended.
            SyncNow syncNow = hook();
            QCoro::Task<void> sync = syncNow();
            co_await std::move(sync);
        } catch (const std::exception& e) {
            devLog(QStringLiteral("[Miravet]"), QStringLiteral("下拉同步失败：%1").arg(QString::fromUtf8(e.what())));
        } catch (...) {
            devLog(QStringLiteral("[Miravet]"), QStringLiteral("下拉同步失败"));
        }
    }
    try {
        // Looked up only after the wait, since the controller may be registered or removed while
        // the sync runs.
        if (TaskController* controller = Locator::tryFind<TaskController>()) {
            controller->updateDeadlineListTime();
            controller->list().refresh();
        }
    } catch (...) {
    }
}

}  // namespace TaskPullRefresh
