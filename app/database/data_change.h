#pragma once

#include <QString>

#include <functional>

// The signal that synced data changed (focus sessions, course mounts, homework tasks): each sync
// service registered here schedules its own debounced sync. The LAN sync client registers first
// and the WebDAV sync service second, so they are asked in that order.
namespace data_change {

// Asks every registered sync service to schedule a sync; returns at once and never fails: a
// service that throws is skipped, and with no service registered nothing happens.
void notifyDataChanged();

// Registers (or replaces) the scheduler of a sync service under its name.
void registerSyncScheduler(const QString& name, std::function<void()> schedule);
void unregisterSyncScheduler(const QString& name);

}  // namespace data_change
