#pragma once

#include "desktop_notifier.h"

#include "engine/channel_registry.h"

#include <memory>

// The channel "miravet/desktop_notifications":
//   "initialize" {appName, policy: "requireCreate" | "ignore"}  → success, or failure "setup"
//   "show" {id, title, body, silent, [replaces], [activatable]}
//                                                               → {serverId}, or failure "show"
//   "close" {serverId}                                          → success, or failure "close"
// A failure's message says what went wrong. What the service reports about shown toasts is
// handed to the app by calling "activated" or "closed" {serverId} on
// "miravet/desktop_notifications/events" (where the app answers it; nothing happens otherwise).
namespace NotificationsChannel {

inline const QString kName = QStringLiteral("miravet/desktop_notifications");
inline const QString kEventsName = QStringLiteral("miravet/desktop_notifications/events");

// With `events`, the notifier's reports go to its events channel.
ChannelRegistry::Handler handler(std::shared_ptr<DesktopNotifier> notifier, ChannelRegistry* events = nullptr);

}  // namespace NotificationsChannel
