#pragma once

#include <QCoroTask>

#include <functional>

// The to-do page's pull-to-refresh: when WebDAV sync is switched on and set up, one sync runs
// (or the running one is joined) first; then the list's update time is set and the list is
// stored and refreshed, whatever the sync did.
//
// The sync is reached through a hook that the WebDAV sync service installs; until it is
// installed a refresh syncs nothing, as if WebDAV were not set up.
namespace TaskPullRefresh {

using SyncNow = std::function<QCoro::Task<void>()>;
// nullptr removes the hook.
void setSyncNow(SyncNow syncNow);
// Switched on ("webdav_enabled"), set up (WebDavConfig::isConfigured) and a sync installed.
bool syncWanted();

// The refresh; completes when the indicator may go. Never fails: a failing sync is logged and
// the list is stored all the same.
QCoro::Task<void> run();

}  // namespace TaskPullRefresh
