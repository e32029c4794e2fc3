/*
 * Runs the update check in the background: wait, check a copy of the shared record, write the
 * result back, then show a dialog if there is a release to offer. The options are process-wide and
 * are read when a run begins, so setOptions() has to come before checkUpdateOnStart().
 */
#include "platform/update_check_hook.h"

#include "database/database_helper.h"
#include "design/navigator.h"
#include "http/http_client.h"
#include "model/shared_values.h"
#include "platform/update_prompt.h"
#include "utils/locator.h"
#include "utils/run_detached.h"

#include <QPointer>

namespace {

int g_starts = 0;

UpdateCheckHook::Options& options()
{
    static UpdateCheckHook::Options o;
    return o;
}

QCoro::Task<void> storeFuse(Fuse fuse)
{
    if (DatabaseHelper* db = Locator::tryFind<DatabaseHelper>(SharedTags::db)) {
        co_await db->setFuse(std::move(fuse));
    }
}

}  // namespace

namespace UpdateCheckHook {

void checkUpdateOnStart()
{
    ++g_starts;
    runDetached([] { return runOnStart(); }, QStringLiteral("[update]"));
}

int startCount()
{
    return g_starts;
}

void setOptions(Options o)
{
    options() = std::move(o);
}

QCoro::Task<void> runOnStart()
{
    // Copied because the coroutine suspends below, and a later setOptions() must not change a run
    // under way.
    const Options settings = options();
    // A window closed within the pause ends the check there.
    co_await pauseDetached(settings.delay);

    // The holder may be destroyed during the network check; QPointer then turns null, which is
    // tested again before writing back.
    QPointer<FuseHolder> holder = Locator::tryFind<FuseHolder>(SharedTags::fuse);
    if (!holder) {
        co_return;
    }
    // The check works on a copy: the shared record takes its result when it is done.
    Fuse fuse = holder->value();
    HttpClient client;
    FuseUpdate::CheckOptions check;
    check.sources = settings.sources.isEmpty() ? FuseUpdate::updateSources() : settings.sources;
    check.store = [](Fuse f) { return storeFuse(std::move(f)); };
    const std::optional<UpdateInfo> info = co_await FuseUpdate::checkUpdate(&fuse, &client, check);
    if (holder) {
        holder->value() = fuse;
        holder->refresh();
    }
    // Without a navigator stack there is no screen to show the dialog over.
    if (!info || !Navigator::instance()->hasStack()) {
        co_return;
    }
    if (settings.prompt) {
        co_await settings.prompt(*info);
    } else {
        co_await UpdatePrompt::show(*info);
    }
}

}  // namespace UpdateCheckHook
